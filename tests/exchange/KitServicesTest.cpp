// Kit start-up nesting, errors, the stepped progress meter and the host-services callbacks.
#include <gtest/gtest.h>

#include "KitError.h"
#include "KitFiles.h"
#include "KitHost.h"
#include "KitServices.h"

using namespace kit;

namespace {

// Runs a new meter for the given number of steps and returns the positions passed to moveBar, in
// order. The callback is set before setLimit, so a move made by setLimit itself would be in the
// list too.
std::vector<int> barMoves(int32_t limit, int steps) {
    SteppedProgressMeter m;
    std::vector<int> moves;
    m.moveBar = [&](int p) { moves.push_back(p); };
    m.setLimit(limit);
    for (int i = 0; i < steps; ++i)
        m.meterProgress();
    return moves;
}

TEST(KitProgress, LimitOf200MovesEverySecondStep) {
    SteppedProgressMeter m;
    std::vector<int> movedAt;
    int step = 0;
    // The callback takes step by reference, and the loop below counts in that same variable. A
    // loop with a counter of its own would leave 0 in every entry.
    m.moveBar = [&](int) { movedAt.push_back(step); };
    m.setLimit(200);
    for (step = 1; step <= 200; ++step)
        m.meterProgress();
    // With a limit of 200 a step is worth half a point, so a whole point is gathered on steps 2,
    // 4, 6 and so on: 100 moves, all on even steps.
    ASSERT_EQ(movedAt.size(), 100u);
    for (int s : movedAt)
        EXPECT_EQ(s % 2, 0);
    EXPECT_EQ(m.barPosition, 100);
}

TEST(KitProgress, LimitOf100MovesEveryStep) {
    const auto moves = barMoves(100, 100);
    ASSERT_EQ(moves.size(), 100u);
    // Entry i belongs to step i + 1, whose exact percentage is i + 1. The tolerance of 1 allows
    // for truncation.
    for (std::size_t i = 0; i < moves.size(); ++i)
        EXPECT_NEAR(moves[i], static_cast<int>(i) + 1, 1);
    // The percentage is worked out in doubles and truncated: 29 / 100 * 100 is just below 29.
    EXPECT_EQ(moves[28], 28);
    // The shortfall at step 29 is not carried on: step 30 shows 30.
    EXPECT_EQ(moves[29], 30);
    EXPECT_EQ(moves.back(), 100);
}

TEST(KitProgress, ThresholdAndOddLimits) {
    struct Case {
        int32_t limit;
        int steps;
        std::size_t moves;
        // The last position passed to moveBar, or -1 where no move is expected. With a limit of
        // 1000 the last move comes before the final step, and what is left is too little for
        // another, so the bar rests at 99 and not at 100.
        int last;
    } cases[] = {
        {0, 50, 0, -1}, // no finite percentage: the bar never moves
        {1, 1, 1, 100},        {3, 3, 3, 100},
        {1000, 1000, 133, 99}, // 0.1 points a step: seven or eight steps pass the threshold
        {-5, 10, 0, -1},
    };
    for (const auto& c : cases) {
        const auto moves = barMoves(c.limit, c.steps);
        EXPECT_EQ(moves.size(), c.moves) << c.limit;
        // A wrong count above does not end the test, so the list may be empty here even where a
        // position is expected, and back() needs an element.
        if (c.last >= 0 && !moves.empty()) {
            EXPECT_EQ(moves.back(), c.last) << c.limit;
        }
    }
    // setLimit starts over.
    SteppedProgressMeter m;
    m.setLimit(10);
    m.meterProgress();
    // One step has been counted by now, so the zeros below come from this second call and not from
    // a meter that was never used.
    m.setLimit(50);
    EXPECT_EQ(m.meterCurrent, 0);
    EXPECT_EQ(m.meterShown, 0);
}

// Starts are counted: the services and the registered modules stay until the stop that matches the
// first start.
TEST(KitStartup, PairsNest) {
    HostServices services;
    // The count outlives a single test, so a start left open elsewhere would spoil the checks
    // below; the test ends here in that case.
    ASSERT_FALSE(isInitialized());
    odInitialize(&services);
    odrxInitStaticModuleMap({{"ModelerGeometry"},
                             {"WinBitmap.txv"},
                             {"RasterProcessor"},
                             {"RecomputeDimBlock"},
                             {"ExFieldEvaluator"}});
    odInitialize(&services); // the export's own pair
    // The count goes from 2 to 1, so the kit still runs with the same services and all five
    // modules.
    odUninitialize();
    EXPECT_TRUE(isInitialized());
    EXPECT_EQ(hostServices(), &services);
    EXPECT_EQ(staticModules().size(), 5u);
    odUninitialize();
    EXPECT_FALSE(isInitialized());
    EXPECT_EQ(hostServices(), nullptr);
    odUninitialize(); // an extra stop does not go below zero
    EXPECT_EQ(initializationCount(), 0);
}

// The text of what() is the description, then ": " and the detail. Without a detail it is the
// description alone, with no colon left hanging.
TEST(KitErrors, CodeDescriptionAndDetail) {
    const KitError e(ErrorCode::CantOpenFile, "/x.dxf");
    EXPECT_EQ(e.code(), ErrorCode::CantOpenFile);
    EXPECT_EQ(e.description(), "Can't open file");
    EXPECT_STREQ(e.what(), "Can't open file: /x.dxf");
    EXPECT_STREQ(KitError(ErrorCode::DwgNotSupported).what(), errorDescription(ErrorCode::DwgNotSupported));
    // 999 is outside the known codes, and the lookup must still return a text for it.
    EXPECT_STREQ(errorDescription(static_cast<ErrorCode>(999)), "Unknown error");
    HostServices services;
    EXPECT_EQ(services.getErrorDescription(ErrorCode::TruncatedFile), "Unexpected end of file");
}

// Host services that record the meter's life.
class RecordingHost : public HostServices {
  public:
    // The host owns the meter and lends out its address, so the counts can still be read after the
    // kit has released it.
    SteppedProgressMeter meter;
    int created = 0, released = 0;
    ProgressMeter* newProgressMeter() override {
        ++created;
        return &meter;
    }
    // Only counts: the meter is a member and must not be deleted here. The pointer that comes back
    // has to be the one that was lent.
    void releaseProgressMeter(ProgressMeter* m) override {
        EXPECT_EQ(m, &meter);
        ++released;
    }
};

// Builds a drawing of n lines in model space, each with a different end point.
std::unique_ptr<Database> manyLines(int n) {
    auto db = Database::createDatabase();
    for (int i = 0; i < n; ++i) {
        auto l = std::make_unique<Line>();
        l->end = {static_cast<double>(i), 1, 0};
        db->append(std::move(l));
    }
    return db;
}

TEST(KitProgress, ReadingAndWritingDriveTheHostsMeter) {
    RecordingHost host;
    const std::string text = writeDxf(*manyLines(20000), DxfVersion::R2000, 16, &host);
    EXPECT_EQ(host.created, 1);
    EXPECT_EQ(host.released, 1);
    // The limit is 100 for 20000 lines, so the writer reports its progress in hundredths of the
    // work and not one step per entity.
    EXPECT_EQ(host.meter.meterLimit, 100);
    EXPECT_EQ(host.meter.meterCurrent, 100);

    RecordingHost reader;
    auto db = readDxf(text, &reader);
    EXPECT_EQ(db->modelSpace().entities.size(), 20000u);
    EXPECT_EQ(reader.created, 1);
    EXPECT_EQ(reader.released, 1);
    EXPECT_EQ(reader.meter.meterCurrent, 100);
    EXPECT_EQ(reader.meter.barPosition, 100);

    // A failing read releases its meter too.
    RecordingHost failing;
    // Half of the text breaks off inside the drawing. The two counts are compared with each other,
    // so the check holds however far the read got before it threw.
    EXPECT_THROW(readDxf(text.substr(0, text.size() / 2), &failing), KitError);
    EXPECT_EQ(failing.created, failing.released);
}

} // namespace

namespace {

// A bar that records its calls. create() and destroy() switch alive, which exists() reports, so
// the services see a bar that comes and goes as a real one would.
class RecordingBar : public ProgressBarView {
  public:
    bool alive = false;
    int creates = 0, destroys = 0, shows = 0;
    std::vector<int> positions;
    void create() override {
        alive = true;
        ++creates;
    }
    void setPosition(int p) override { positions.push_back(p); }
    void destroy() override {
        alive = false;
        ++destroys;
    }
    bool exists() const override { return alive; }
    void show() override { ++shows; }
};

TEST(KitHost, TheServicesDriveTheBottomBar) {
    RecordingBar bar;
    // Declared after the bar, so the connection ends first and does not outlive the bar it points
    // to.
    const platform::ScopedSeam<ProgressBarView> connected(kitProgressBar(), &bar);
    MyServices services;
    services.releaseProgressMeter(&services); // never created: nothing happens
    EXPECT_EQ(bar.destroys, 0);

    kit::ProgressMeter* meter = services.newProgressMeter();
    // The services are their own meter: what they hand out is their ProgressMeter base, and the
    // cast gives the address to compare with.
    EXPECT_EQ(meter, static_cast<kit::ProgressMeter*>(&services));
    EXPECT_EQ(bar.creates, 1);
    meter->setLimit(200);
    for (int i = 0; i < 200; ++i)
        meter->meterProgress();
    // 200 steps of half a point each reach the bar as 100 positions.
    EXPECT_EQ(bar.positions.size(), 100u);
    meter->stop();
    EXPECT_TRUE(bar.alive); // the bar stays until released
    services.ShowProgressBar();
    EXPECT_EQ(bar.shows, 1);
    services.releaseProgressMeter(meter);
    EXPECT_EQ(bar.destroys, 1);
    services.ShowProgressBar(); // gone: nothing to show
    EXPECT_EQ(bar.shows, 1);
}

TEST(KitHost, ReadingAFileThroughTheProgramsServices) {
    RecordingBar bar;
    const platform::ScopedSeam<ProgressBarView> connected(kitProgressBar(), &bar);
    MyServices services;
    auto db = Database::createDatabase();
    for (int i = 0; i < 5000; ++i)
        db->append(std::make_unique<Line>());
    const std::string text = writeDxf(*db, DxfVersion::R12);
    // Leaves only the positions set by the read. The count of creates is kept, so the 1 expected
    // below also shows that writing without a host made no bar.
    bar.positions.clear();
    auto back = readDxf(text, &services);
    EXPECT_EQ(bar.creates, 1);
    EXPECT_EQ(bar.destroys, 1);
    ASSERT_FALSE(bar.positions.empty());
    EXPECT_EQ(bar.positions.back(), 100);
}

TEST(KitHost, StartAndStopWithTheProgram) {
    initDwgKit();
    EXPECT_TRUE(isInitialized());
    EXPECT_EQ(hostServices(), static_cast<HostServices*>(&myServices()));
    EXPECT_EQ(staticModules().front().name, "ModelerGeometry");
    // Gives the stop a database to let go of; without it the null check at the end would prove
    // nothing.
    kitDatabase = Database::createDatabase();
    uninitDwgKit();
    EXPECT_FALSE(isInitialized());
    EXPECT_EQ(kitDatabase, nullptr);
}

} // namespace
