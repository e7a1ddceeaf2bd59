// The spatial index over the element store: the store reports every way a record can be written,
// and the index, following those reports through any mix of edits, finds every element a full
// scan of the records finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "ElementIndex.h"
#include "ElementList.h"

namespace {

// What takeChanges reports: the whole list, or these indexes.
struct Reported {
    bool all = false;
    std::vector<uint32_t> indexes;
};

Reported take(ElementList& list) {
    Reported r;
    r.all = list.takeChanges(r.indexes);
    return r;
}

TEST(ElementListChanges, EveryWayOfWritingARecordIsReported) {
    struct Case {
        const char* name;
        std::function<void(ElementList&)> write;
        bool all;
        std::vector<uint32_t> indexes;
    };
    const Case cases[] = {
        {"reading through const access", [](ElementList& l) { (void)std::as_const(l)[5].type(); }, false, {}},
        {"element by index", [](ElementList& l) { l[5].setX(1); }, false, {5}},
        {"range-checked access", [](ElementList& l) { l.at(7).setX(1); }, false, {7}},
        {"element by number", [](ElementList& l) { l.element(3).setX(1); }, false, {2}},
        {"several, reported once each and ascending",
         [](ElementList& l) { l[9], l[2], l[9]; },
         false,
         {2, 9}},
        {"append", [](ElementList& l) { l.append(elemento{}); }, false, {20}},
        {"growth by resize", [](ElementList& l) { l.resize(23); }, false, {20, 21, 22}},
        {"the raw pointer", [](ElementList& l) { (void)l.data(); }, true, {}},
        {"clear", [](ElementList& l) { l.clear(); }, true, {}},
        {"swap",
         [](ElementList& l) {
             ElementList other;
             l.swap(other);
         },
         true,
         {}},
        {"copy assignment", [](ElementList& l) { l = ElementList(); }, true, {}},
        {"move assignment",
         [](ElementList& l) {
             ElementList other;
             other.resize(4);
             l = std::move(other);
         },
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElementList list;
        list.resize(20);
        list.trackChanges();
        EXPECT_TRUE(take(list).all); // the first report is the whole list
        EXPECT_FALSE(take(list).all);
        c.write(list);
        const Reported r = take(list);
        EXPECT_EQ(r.all, c.all);
        EXPECT_EQ(r.indexes, c.indexes);
        const Reported again = take(list); // reported once, then forgotten
        EXPECT_FALSE(again.all);
        EXPECT_TRUE(again.indexes.empty());
    }
}

// Marks survive the moves of the mapping that growth makes.
TEST(ElementListChanges, MarksSurviveGrowth) {
    ElementList list;
    list.resize(10);
    list.trackChanges();
    (void)take(list);
    list[9].setX(2);
    for (int i = 0; i < 2000; ++i)
        list.append(elemento{});
    Reported r = take(list);
    ASSERT_FALSE(r.all);
    ASSERT_EQ(r.indexes.size(), 2001u);
    EXPECT_EQ(r.indexes.front(), 9u);
    EXPECT_EQ(r.indexes.back(), 2009u);
    list.resize(500000); // a growth this large counts as a change of the whole list
    EXPECT_TRUE(take(list).all);
    list[499999].setX(3);
    r = take(list);
    EXPECT_EQ(r.indexes, std::vector<uint32_t>{499999});
}

// The geometry a full scan sees: the box of every point an element reaches (see ElementIndex.h),
// worked out from the records alone. False for records that are not indexed.
bool scanBox(const ElementList& list, int32_t count, int32_t k, ElementIndex::Box& box, bool& isText) {
    const elemento& e = list[k - 1];
    constexpr double inf = std::numeric_limits<double>::infinity();
    bool finite = true;
    auto point = [&](double x, double y) {
        finite = finite && std::isfinite(x) && std::isfinite(y);
        box.l = std::min(box.l, x), box.r = std::max(box.r, x);
        box.t = std::min(box.t, y), box.b = std::max(box.b, y);
    };
    auto points = [&](std::initializer_list<std::pair<double, double>> ps) {
        box = {inf, inf, -inf, -inf};
        for (auto [x, y] : ps) {
            finite = finite && std::isfinite(x) && std::isfinite(y);
            box.l = std::min(box.l, x), box.r = std::max(box.r, x);
            box.t = std::min(box.t, y), box.b = std::max(box.b, y);
        }
    };
    isText = false;
    switch (e.type()) {
    case typeSegment:
        points({{e.x(), e.y()}, {e.x2(), e.y2()}});
        break;
    case typeMarker:
        points({{e.x(), e.y()}});
        break;
    case typeCircle:
    case typeArc: {
        const double r = std::abs(e.radius());
        points({{e.x() - r, e.y() - r}, {e.x() + r, e.y() + r}});
        break;
    }
    case typePolygonVertex:
        if (k > 3)
            points({{e.x(), e.y()}, {list[k - 2].x(), list[k - 2].y()}});
        else
            points({{e.x(), e.y()}});
        break;
    case typePolygonHeader: {
        points({{e.x(), e.y()}});
        const int32_t last = std::min<int32_t>(count, k + std::max<int>(0, e.vertexCount()));
        for (int32_t v = k + 1; v <= last && list[v - 1].type() == typePolygonVertex; ++v)
            point(list[v - 1].x(), list[v - 1].y());
        break;
    }
    case typeText:
        isText = true;
        points({{e.anchorX(), e.anchorY()}});
        break;
    case typeMetafile:
    case typeBitmap:
        box = {-inf, -inf, inf, inf};
        return true;
    default:
        return false;
    }
    // A coordinate that is no finite number may reach anywhere.
    if (!finite) box = {-inf, -inf, inf, inf};
    return true;
}

// A text's own fields, read from its record as a caller of the index reads them.
ElementIndex::TextLimits fieldsOf(const elemento& e) {
    ElementIndex::TextLimits f;
    f.fontHeight = std::abs(int(e.i16(off::fontHeight)));
    f.extent = std::abs(int(e.i16(off::extentCx))) + std::abs(int(e.i16(off::extentCy)));
    f.length = static_cast<int>(e.text().size());
    f.heightByLength = int64_t(f.fontHeight) * (f.length + 2);
    return f;
}

// Every element whose box, grown by `margin` (a text's by textMargin of its own fields), meets the
// rectangle.
std::vector<int32_t> fullScan(const ElementList& list, int32_t count, double l, double t, double r, double b,
                              double margin, const ElementIndex::TextMargin& textMargin) {
    std::vector<int32_t> out;
    for (int32_t k = 3; k <= count; ++k) {
        ElementIndex::Box box;
        bool isText = false;
        if (!scanBox(list, count, k, box, isText)) continue;
        const double m = isText ? textMargin(fieldsOf(list[k - 1])) : margin;
        if (!(box.r < l - m || box.l > r + m || box.b < t - m || box.t > b + m)) out.push_back(k);
    }
    return out;
}

std::vector<int32_t> fullScan(const ElementList& list, int32_t count, double l, double t, double r, double b,
                              double margin, double textMargin) {
    return fullScan(list, count, l, t, r, b, margin,
                    [textMargin](const ElementIndex::TextLimits&) { return textMargin; });
}

// A text margin as a renderer asks for one: the text's height times its length, and a little more.
double reachOfText(const ElementIndex::TextLimits& limits) {
    return 0.05 * double(limits.heightByLength) + 0.5 * limits.length + 2;
}

void setText(elemento& e, const char* s) {
    char* field = reinterpret_cast<char*>(e.bytes.data() + off::text);
    std::memset(field, 0, off::textSize);
    std::memcpy(field, s, std::min(std::strlen(s), size_t(off::textSize)));
}

// A random record of any kind near (x, y); polygons come as a header and its vertices.
void addRandom(ElementList& list, std::mt19937& rng, double x, double y) {
    std::uniform_real_distribution<double> d(-60, 60);
    std::uniform_int_distribution<int> kind(0, 12);
    elemento e;
    const int k = kind(rng);
    const int32_t types[] = {typeSegment,  typeMarker, typeCircle, typeArc, typeText,
                             typeMetafile, typeBitmap, 3,          99};
    if (k >= 9) {
        const int vertices = 1 + k % 4;
        e.setType(typePolygonHeader);
        e.setX(x);
        e.setY(y);
        e.setVertexCount(static_cast<int16_t>(vertices));
        list.append(e);
        for (int v = 1; v <= vertices; ++v) {
            elemento ve;
            ve.setType(typePolygonVertex);
            ve.setX(x + d(rng));
            ve.setY(y + d(rng));
            ve.setI32(off::vertexNumber, v);
            list.append(ve);
        }
        return;
    }
    e.setType(types[k]);
    e.setX(x);
    e.setY(y);
    e.setF64(off::segX2, x + d(rng));
    e.setF64(off::segY2, y + d(rng));
    if (k == 2 || k == 3) e.setRadius(d(rng));
    if (k == 4) {
        e.setF64(off::anchorX, x);
        e.setF64(off::anchorY, y);
        e.setI16(off::fontHeight, static_cast<int16_t>(-8 - k));
        e.setI16(off::extentCx, 40);
    }
    list.append(e);
}

class ElementIndexEdits : public ::testing::TestWithParam<int> {};

// Random drawings take random edits of every kind, a few at a time; after each round the index
// answers random rectangles exactly as a full scan of the records, without rebuilding itself for
// edits of a few records.
TEST_P(ElementIndexEdits, FindWhatAFullScanFinds) {
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<double> X(0, 4000), Y(0, 3000), d(-80, 80);
    ElementList list;
    list.resize(2);
    while (list.size() < 3000)
        addRandom(list, rng, X(rng), Y(rng));
    int32_t count = static_cast<int32_t>(list.size());
    ElementIndex index;
    index.update(list, count);
    const uint64_t built = index.rebuilds();
    auto anyRecord = [&] { return std::uniform_int_distribution<int32_t>(3, count)(rng); };
    const std::function<void()> edits[] = {
        [&] { // move a record's point (a polygon's vertex moves its header's box)
            elemento& e = list[anyRecord() - 1];
            e.setX(e.x() + d(rng) * 10);
            e.setY(e.y() + d(rng) * 10);
        },
        [&] { list[anyRecord() - 1].setF64(off::segX2, X(rng)); }, // a segment's far end
        [&] { list[anyRecord() - 1].setRadius(d(rng) * 20); },     // a circle's radius
        [&] { list[anyRecord() - 1].setType(typePolygonVertex); }, // joins a run, or an orphan
        [&] { list[anyRecord() - 1].setType(typeSegment); },       // cuts a run
        [&] { list[anyRecord() - 1].setVertexCount(static_cast<int16_t>(rng() % 8)); },
        [&] { list[anyRecord() - 1].setX(std::numeric_limits<double>::quiet_NaN()); },
        [&] { std::swap(list[anyRecord() - 1], list[anyRecord() - 1]); }, // reordering
        [&] { list[anyRecord() - 1].setSelected(rng() % 2); },            // no change of geometry
        [&] { // a text's string, longer or shorter (or a record that is none, given one)
            static const char* strings[] = {"", "A", "Lote 17", "A text that runs on for most of its field"};
            setText(list[anyRecord() - 1], strings[rng() % 4]);
        },
        [&] { list[anyRecord() - 1].setI16(off::fontHeight, static_cast<int16_t>(int(rng() % 1200) - 900)); },
        [&] { list[anyRecord() - 1].setType(typeText); },
        [&] { count = std::max(3, count - static_cast<int32_t>(rng() % 40)); }, // delete: behind the count
        [&] { count = std::min<int32_t>(static_cast<int32_t>(list.size()), count + 25); }, // undo of a delete
        [&] { // paste or join: records appended and counted
            for (int i = 0; i < 5; ++i)
                addRandom(list, rng, X(rng), Y(rng));
            count = static_cast<int32_t>(list.size());
        },
        [&] { // the records behind the count change, then come back
            const int32_t k = count;
            count = std::max(3, count - 3);
            list[k - 1].setX(X(rng));
            count = k;
        },
    };
    const size_t kinds = std::size(edits);
    for (int round = 0; round < 120; ++round) {
        for (int i = 0; i < 3; ++i)
            edits[rng() % kinds]();
        index.update(list, count);
        for (int q = 0; q < 6; ++q) {
            const double l = X(rng), t = Y(rng);
            const double w = q == 5 ? 5000 : std::abs(d(rng)) * 4, h = q == 5 ? 4000 : std::abs(d(rng)) * 3;
            // One margin for every text, or each text's own by its fields.
            const double margin = q % 2 ? 0 : 7;
            const ElementIndex::TextMargin textMargin =
                q % 3 ? ElementIndex::TextMargin(reachOfText)
                      : [](const ElementIndex::TextLimits&) { return 25.0; };
            std::vector<int32_t> found;
            index.query(l, t, l + w, t + h, margin, textMargin, found);
            const std::vector<int32_t> scanned =
                fullScan(list, count, l, t, l + w, t + h, margin, textMargin);
            ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
            ASSERT_TRUE(std::adjacent_find(found.begin(), found.end()) == found.end());
            // Every element the scan finds; anything more only where a stale box may still be wider
            // (a polygon whose run was cut), or a text within the margin of texts up to twice its
            // height times length (those of its class), never outside 3..count.
            ASSERT_TRUE(std::includes(found.begin(), found.end(), scanned.begin(), scanned.end()))
                << "round " << round << " query " << q;
            std::vector<int32_t> extra;
            std::set_difference(found.begin(), found.end(), scanned.begin(), scanned.end(),
                                std::back_inserter(extra));
            for (int32_t k : extra) {
                ASSERT_TRUE(k >= 3 && k <= count) << k;
                if (list[k - 1].type() == typeText) {
                    ElementIndex::TextLimits classLimits = fieldsOf(list[k - 1]);
                    classLimits.heightByLength *= 2;
                    classLimits.length = off::textSize;
                    classLimits.fontHeight = ElementIndex::kMaxGriddedFontHeight;
                    const elemento& e = list[k - 1];
                    const double m = textMargin(classLimits);
                    ASSERT_FALSE(e.anchorX() < l - m || e.anchorX() > l + w + m || e.anchorY() < t - m ||
                                 e.anchorY() > t + h + m)
                        << "text " << k << " round " << round;
                    continue;
                }
                ASSERT_EQ(list[k - 1].type(), typePolygonHeader) << "element " << k << " round " << round;
            }
        }
    }
    EXPECT_LE(index.rebuilds(), built + 4) << "small edits are followed record by record";
}

INSTANTIATE_TEST_SUITE_P(Seeds, ElementIndexEdits, ::testing::Values(1, 2, 3, 4));

// A move or delete of a selection writes the selection flags of many records beside the geometry
// of a few: the records whose boxes stay stay in the grid, so the index neither rebuilds nor keeps
// them among the records it tests one by one, and still finds what a full scan finds.
TEST(ElementIndex, RecordsWrittenWithTheirGeometryUnchangedStayInTheGrid) {
    ElementList list;
    list.resize(2);
    for (int i = 0; i < 200000; ++i) {
        elemento s;
        s.setType(typeSegment);
        s.setX(10.0 * (i % 500));
        s.setY(10.0 * (i / 500));
        s.setF64(off::segX2, 10.0 * (i % 500) + 6);
        s.setF64(off::segY2, 10.0 * (i / 500) + 4);
        list.append(s);
    }
    const int32_t count = static_cast<int32_t>(list.size());
    ElementIndex index;
    index.update(list, count);
    const uint64_t built = index.rebuilds();
    for (int32_t k = 3; k <= count; k += 5)
        list[k - 1].setSelected(1); // a fifth of the drawing
    list[1002].setX(2503);          // and one moves
    index.update(list, count);
    EXPECT_EQ(index.rebuilds(), built);
    for (int32_t k = 3; k <= count; k += 5)
        list[k - 1].setSelected(0);
    index.update(list, count);
    EXPECT_EQ(index.rebuilds(), built);
    for (const auto& [l, t] : {std::pair{2500.0, 20.0}, std::pair{0.0, 0.0}, std::pair{4990.0, 3990.0}}) {
        std::vector<int32_t> found;
        index.query(l, t, l + 30, t + 30, 1, 1, found);
        EXPECT_EQ(found, fullScan(list, count, l, t, l + 30, t + 30, 1, 1)) << l << ", " << t;
    }
}

// Writes through the raw pointer, and a store swapped in whole (a file read), are indexed afresh.
TEST(ElementIndex, AStoreReplacedWholeIsIndexedAfresh) {
    ElementList list;
    list.resize(2);
    for (int i = 0; i < 500; ++i) {
        elemento m;
        m.setType(typeMarker);
        m.setX(100 + i);
        m.setY(100);
        list.append(m);
    }
    ElementIndex index;
    index.update(list, static_cast<int32_t>(list.size()));
    std::vector<int32_t> found;

    list.data()[2].setType(typeMarker);
    list.data()[2].setX(9000);
    list.data()[2].setY(9000);
    index.update(list, static_cast<int32_t>(list.size()));
    index.query(8990, 8990, 9010, 9010, 0, 0, found);
    EXPECT_EQ(found, std::vector<int32_t>{3});

    ElementList read;
    read.resize(2);
    elemento far;
    far.setType(typeSegment);
    far.setX(-5000);
    far.setY(-5000);
    far.setF64(off::segX2, -4990);
    far.setF64(off::segY2, -4990);
    read.append(far);
    list.swap(read);
    index.update(list, 3);
    index.query(-5000, -5000, -4999, -4999, 0, 0, found);
    EXPECT_EQ(found, std::vector<int32_t>{3});
    index.query(8990, 8990, 9010, 9010, 0, 0, found);
    EXPECT_TRUE(found.empty());
}

// A text is found by its anchor grown by the text margin; a text whose fields would ask for a
// larger margin than the grid allows is always a candidate, as is a picture.
TEST(ElementIndex, TextsAreFoundByTheirMarginAndOversizedOnesEverywhere) {
    ElementList list;
    list.resize(2);
    elemento small, huge, picture;
    small.setType(typeText);
    small.setF64(off::anchorX, 100);
    small.setF64(off::anchorY, 100);
    small.setI16(off::fontHeight, -10);
    huge = small;
    huge.setI16(off::fontHeight, -30000);
    picture.setType(typeBitmap);
    list.append(small);
    list.append(huge);
    list.append(picture);
    ElementIndex index;
    index.update(list, 5);
    EXPECT_EQ(index.textLimits().fontHeight, 10);
    std::vector<int32_t> found;
    index.query(130, 100, 140, 110, 50, 20, found); // 30 away: beyond 20
    EXPECT_EQ(found, (std::vector<int32_t>{4, 5}));
    index.query(115, 100, 140, 110, 0, 20, found);
    EXPECT_EQ(found, (std::vector<int32_t>{3, 4, 5}));
}

// Texts are held by classes of their height times length. Every change of a text's fields moves it
// between classes (or out of the grid and back); the index follows each such change without a
// rebuild and finds every text a full scan finds with each text's own margin.
TEST(ElementIndex, TextsAreFoundAfterEveryChangeOfTheirFields) {
    ElementList list;
    list.resize(2);
    // Short texts every 40 units over 2000 x 2000, and a few segments between them.
    for (int i = 0; i < 2500; ++i) {
        elemento e;
        e.setType(i % 5 ? typeText : typeSegment);
        const double x = 40.0 * (i % 50), y = 40.0 * (i / 50);
        e.setX(x);
        e.setY(y);
        e.setF64(off::segX2, x + 10);
        e.setF64(off::segY2, y + 5);
        e.setF64(off::anchorX, x);
        e.setF64(off::anchorY, y);
        e.setI16(off::fontHeight, -8);
        setText(e, "P1");
        list.append(e);
    }
    // The records edited: a segment and, last, a text near the middle.
    elemento e = list[2];
    e.setType(typeSegment);
    list.append(e);
    e.setType(typeText);
    e.setF64(off::anchorX, 1040);
    e.setF64(off::anchorY, 1005);
    list.append(e);
    int32_t count = static_cast<int32_t>(list.size());
    const int32_t edited = count, segment = count - 1;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"string made long", [&] { setText(list[edited - 1], "Parcel boundary as surveyed in 1998"); }},
        {"font height raised", [&] { list[edited - 1].setI16(off::fontHeight, -600); }},
        {"font height positive", [&] { list[edited - 1].setI16(off::fontHeight, 700); }},
        {"turned", [&] { list[edited - 1].setI16(off::textAngle, 50); }},
        {"string made short", [&] { setText(list[edited - 1], "Q"); }},
        {"string emptied", [&] { setText(list[edited - 1], ""); }},
        {"font height lowered", [&] { list[edited - 1].setI16(off::fontHeight, -2); }},
        {"font height beyond the grid's", [&] { list[edited - 1].setI16(off::fontHeight, -20000); }},
        {"font height back within, string long",
         [&] {
             list[edited - 1].setI16(off::fontHeight, -900);
             setText(list[edited - 1], "A text that runs on for most of its field");
         }},
        {"anchor moved", [&] { list[edited - 1].setF64(off::anchorX, 1900); }},
        {"a segment made a long text",
         [&] {
             elemento& e = list[segment - 1];
             e.setType(typeText);
             e.setF64(off::anchorX, 300);
             e.setF64(off::anchorY, 1700);
             e.setI16(off::fontHeight, -400);
             setText(e, "North");
         }},
        {"deleted", [&] { count = edited - 1; }},
        {"delete undone", [&] { count = static_cast<int32_t>(list.size()); }},
        {"the long text made a segment again", [&] { list[segment - 1].setType(typeSegment); }},
        {"swapped with a short text", [&] { std::swap(list[edited - 1], list[10]); }},
    };
    ElementIndex index;
    index.update(list, count);
    const uint64_t built = index.rebuilds();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        index.update(list, count);
        // Rectangles at and around the edited texts, and over the whole sheet.
        const double rects[][4] = {{1035, 995, 1045, 1005},  {1100, 1000, 1110, 1010},
                                   {1300, 1000, 1320, 1020}, {1800, 600, 1810, 610},
                                   {300, 1400, 320, 1420},   {1890, 1000, 1900, 1001},
                                   {-500, -500, 2500, 2500}};
        for (const auto& r : rects) {
            std::vector<int32_t> found;
            index.query(r[0], r[1], r[2], r[3], 3, reachOfText, found);
            const std::vector<int32_t> scanned =
                fullScan(list, count, r[0], r[1], r[2], r[3], 3, reachOfText);
            EXPECT_TRUE(std::includes(found.begin(), found.end(), scanned.begin(), scanned.end()))
                << r[0] << ", " << r[1];
        }
    }
    EXPECT_EQ(index.rebuilds(), built) << "text edits are followed record by record";
}

// One long text of a large font widens the margin of its own class only: a rectangle among small
// texts gets those that reach it and the long one, not every small text within the long one's reach.
TEST(ElementIndex, OneLongTextDoesNotWidenTheMarginOfTheSmallOnes) {
    ElementList list;
    list.resize(2);
    for (int i = 0; i < 10000; ++i) {
        elemento e;
        e.setType(typeText);
        e.setF64(off::anchorX, 10.0 * (i % 100));
        e.setF64(off::anchorY, 10.0 * (i / 100));
        e.setI16(off::fontHeight, -8);
        setText(e, "P1");
        list.append(e);
    }
    elemento title = list[2];
    title.setF64(off::anchorX, 0);
    title.setF64(off::anchorY, 0);
    title.setI16(off::fontHeight, -1000);
    setText(title, "General plan of the parcels, sheet one of three");
    list.append(title);
    const int32_t count = static_cast<int32_t>(list.size());
    for (const bool edited : {false, true}) { // indexed in the rebuild, then as an edit followed
        SCOPED_TRACE(edited);
        ElementIndex index;
        if (edited) {
            list[count - 1].setI16(off::fontHeight, -8);
            index.update(list, count);
            list[count - 1].setI16(off::fontHeight, -1000);
        }
        index.update(list, count);
        std::vector<int32_t> found;
        index.query(500, 500, 505, 505, 0, reachOfText, found);
        const std::vector<int32_t> scanned = fullScan(list, count, 500, 500, 505, 505, 0, reachOfText);
        EXPECT_TRUE(std::count(found.begin(), found.end(), count)) << "the long text reaches the rectangle";
        EXPECT_TRUE(std::includes(found.begin(), found.end(), scanned.begin(), scanned.end()));
        EXPECT_EQ(found.size(), scanned.size());
    }
}

} // namespace

namespace {

// Runs the parts of a rebuild on threads of its own, as the renderer's workers do.
IndexWorkers threadWorkers(int parts) {
    return {parts, [](int count, const std::function<void(int)>& task) {
                std::vector<std::thread> threads;
                for (int i = 1; i < count; ++i)
                    threads.emplace_back(task, i);
                task(0);
                for (std::thread& t : threads)
                    t.join();
            }};
}

// A store large enough to be rebuilt in parts, built on several threads, answers every rectangle as
// the store rebuilt on one thread does and as a full scan does, before and after edits; elements
// across the bands of grid rows that the parts share out are found from each side.
TEST(ElementIndex, ARebuildSharedAmongThreadsFindsWhatOneThreadFinds) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> X(0, 8000), Y(0, 6000), d(-80, 80);
    ElementList list;
    list.resize(2);
    while (list.size() < 60000)
        addRandom(list, rng, X(rng), Y(rng));
    for (int i = 0; i < 200; ++i) { // long segments down the sheet, across every band
        elemento s;
        s.setType(typeSegment);
        s.setX(X(rng));
        s.setY(Y(rng) / 10);
        s.setF64(off::segX2, s.x() + d(rng));
        s.setF64(off::segY2, 6000 - Y(rng) / 10);
        list.append(s);
    }
    int32_t count = static_cast<int32_t>(list.size());
    for (const int parts : {2, 3, 8}) {
        SCOPED_TRACE(parts);
        const IndexWorkers workers = threadWorkers(parts);
        ElementIndex shared;
        shared.update(list, count, &workers);
        for (int round = 0; round < 3; ++round) {
            // The same records indexed afresh on one thread (a list follows one index's changes).
            ElementList copy = list;
            ElementIndex alone;
            alone.update(copy, count);
            for (int q = 0; q < 40; ++q) {
                const double l = X(rng), t = Y(rng);
                const double w = q % 10 == 9 ? 9000 : std::abs(d(rng)) * 5,
                             h = q % 10 == 9 ? 7000 : std::abs(d(rng)) * 4;
                std::vector<int32_t> a, b;
                shared.query(l, t, l + w, t + h, 3, 25, a);
                alone.query(l, t, l + w, t + h, 3, 25, b);
                ASSERT_EQ(a, b) << "round " << round << " query " << q;
                const std::vector<int32_t> scanned = fullScan(list, count, l, t, l + w, t + h, 3, 25);
                ASSERT_TRUE(std::includes(a.begin(), a.end(), scanned.begin(), scanned.end()))
                    << round << " " << q;
            }
            // Enough edits for the next update to rebuild (more than a quarter of the records).
            for (int i = 0; i < count / 3; ++i) {
                elemento& e = list[std::uniform_int_distribution<int32_t>(3, count)(rng) - 1];
                e.setX(e.x() + d(rng));
            }
            count -= 100;
            const uint64_t before = shared.rebuilds();
            shared.update(list, count, &workers);
            ASSERT_EQ(shared.rebuilds(), before + 1);
        }
    }
}

// Boxes are held in single precision: a point that single precision cannot hold, at any distance
// from the origin (even beyond single precision's range), is still found by a rectangle that just
// touches it.
TEST(ElementIndex, PointsSinglePrecisionCannotHoldAreFoundWhereTheyAre) {
    const double points[][2] = {{0.1, 0.7},
                                {16777217, -16777217},
                                {1e7 + 0.3, 1e7 - 0.3},
                                {-1e7 - 0.3, 2.5e-40},
                                {1e-45, -1e-45},
                                {1e39, -1e39},
                                {3.4028235e38, 1.0e-300},
                                {123456.789, 98765.4321},
                                {-0.30000000000000004, 4096.000000000001}};
    ElementList list;
    list.resize(2);
    for (const auto& p : points) {
        elemento m;
        m.setType(typeMarker);
        m.setX(p[0]);
        m.setY(p[1]);
        list.append(m);
    }
    ElementIndex index;
    index.update(list, static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < std::size(points); ++i) {
        const double x = points[i][0], y = points[i][1];
        std::vector<int32_t> found;
        index.query(x, y, x, y, 0, 0, found);
        EXPECT_TRUE(std::count(found.begin(), found.end(), static_cast<int32_t>(i + 3))) << x << ", " << y;
        // A rectangle that ends where the point is, from either side.
        index.query(x - std::abs(x) * 1e-3 - 1, y, x, y, 0, 0, found);
        EXPECT_TRUE(std::count(found.begin(), found.end(), static_cast<int32_t>(i + 3))) << x << ", " << y;
        index.query(x, y, x + std::abs(x) * 1e-3 + 1, y + std::abs(y) * 1e-3 + 1, 0, 0, found);
        EXPECT_TRUE(std::count(found.begin(), found.end(), static_cast<int32_t>(i + 3))) << x << ", " << y;
    }
}

} // namespace
