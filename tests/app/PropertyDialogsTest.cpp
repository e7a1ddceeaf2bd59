// Category and set, reference codes, hatching and the font of texts, each reached from its menu
// command in the real main window, on the selection and on the values new elements take.
#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstring>

#include "AppFixture.h"
#include "Conversions.h"
#include "DrawingView.h"
#include "ElementBuilder.h"
#include "Polygons.h"
#include "PropertyDialogs.h"
#include "Selection.h"

namespace {

class PropertyDialogsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
        fill();
    }
    // One of every kind that takes a class or a code, and a text.
    void fill() {
        addElement(typeSegment, 0, 100, 100, 0, 400, 100, 0, 1, 0, 191); // 3
        addElement(typeText, 0, 200, 200, 0, 0, 0, 0, 0, 0, 0, "label"); // 4
        addElement(typePolygonHeader, 0, 100, 300, 0, 0, 0, 0, 1, 0, 0); // 5
        addElement(typePolygonVertex, 0, 300, 300, 0, 0, 0, 0, 1, 0, 0); // 6
        addElement(typePolygonVertex, 0, 300, 500, 0, 0, 0, 0, 1, 0, 0); // 7
        addElement(typeMarker, 0, 50, 50, 0, 0, 0, 0, 1, 0, 0);          // 8
        ASSERT_EQ(drawing.elementCount, 8);
    }
    void TearDown() override {
        appDialogsAnswers.modal = nullptr;
        AppTest::TearDown();
    }
    template <class D> void answer(std::function<void(D&)> step) {
        opened = 0;
        appDialogsAnswers.modal = [this, step](QDialog& d) {
            ++opened;
            auto* dialog = dynamic_cast<D*>(&d);
            EXPECT_NE(dialog, nullptr) << "another dialog opened";
            if (dialog) step(*dialog);
            return d.result();
        };
    }
    template <class D> static void ok(D& d) {
        if (d.OnOK()) d.accept();
    }
    static elemento& element(int32_t k) { return drawing.elementList.element(static_cast<size_t>(k)); }
    void select(const std::vector<int32_t>& ks) {
        clearSelection();
        for (int32_t k : ks)
            selectElement(k, selectionKindOfType(element(k).type()));
        updateSelectionSummary();
    }
    static std::string code(int32_t k) { return element(k).code(); }

    int opened = 0;
};

TEST_F(PropertyDialogsTest, CategoryAndSetGoToTheSelectionOrToNewElements) {
    const struct {
        const char* what;
        int command, mode;
        std::vector<int32_t> selected;
        const char* title;
        const char* kind;
        const char* shown;
        std::vector<int32_t> changed; // records that take 42 (none: the current value does)
    } cases[] = {
        {"nothing, category", cmd::category, 1, {}, "Enter", "", "1", {}},
        {"nothing, set", cmd::set, 2, {}, "Enter", "", "1", {}},
        {"one segment", cmd::category, 1, {3}, "Modify", "Segment", "1", {3}},
        {"one polygon", cmd::set, 2, {5}, "Modify", "Poygon", "1", {5, 6, 7}},
        {"several with a text", cmd::category, 1, {3, 4, 8}, "Modify", "Selected Elem.", "", {3, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        theDocument().OnNewDocument();
        fill();
        select(c.selected);
        const size_t field = c.mode == 1 ? off::category : off::set;
        answer<CCategoriaDlg>([&](CCategoriaDlg& d) {
            EXPECT_EQ(d.titleLabel->text(), c.title);
            EXPECT_EQ(d.captionLabel->text(), c.mode == 1 ? "Category" : "Set");
            EXPECT_EQ(d.kindLabel->text(), c.kind);
            EXPECT_EQ(d.valueEdit->text(), c.shown);
            d.valueEdit->setText("42");
            ok(d);
            EXPECT_EQ(d.result(), QDialog::Accepted);
        });
        choose(c.command);
        EXPECT_EQ(opened, 1);
        const uint16_t current = c.mode == 1 ? drawing.currentCategory : drawing.currentSet;
        EXPECT_EQ(current, c.changed.empty() ? 42 : 1);
        for (int32_t k = 3; k <= 8; ++k) {
            if (element(k).type() == typeText) continue;
            const bool takes = std::find(c.changed.begin(), c.changed.end(), k) != c.changed.end();
            EXPECT_EQ(element(k).u16(field), takes ? 42 : 1) << k;
        }
        EXPECT_TRUE(messages().beeps.empty());
    }
}

TEST_F(PropertyDialogsTest, CategoryRefusesTextsAndEntriesThatAreNoClassNumber) {
    // One text: a beep, no dialog.
    select({4});
    answer<CCategoriaDlg>([](CCategoriaDlg&) {});
    choose(cmd::category);
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(messages().beeps.size(), 1u);

    // Only texts among several: OK beeps and nothing changes.
    addElement(typeText, 0, 600, 200, 0, 0, 0, 0, 0, 0, 0, "other"); // 9
    select({4, 9});
    answer<CCategoriaDlg>([](CCategoriaDlg& d) {
        d.valueEdit->setText("5");
        ok(d);
    });
    choose(cmd::set);
    EXPECT_EQ(messages().beeps.size(), 2u);
    EXPECT_EQ(drawing.currentSet, 1);

    // Entries that are no number in 0..65535 keep the dialog open with a message naming the field.
    select({3});
    for (const char* typed : {"abc", "-1", "65536", "4.5", ""}) {
        messages().messages.clear();
        answer<CCategoriaDlg>([typed](CCategoriaDlg& d) {
            d.valueEdit->setText(typed);
            ok(d);
            EXPECT_NE(d.result(), QDialog::Accepted) << typed;
        });
        choose(cmd::category);
        ASSERT_EQ(messages().messages.size(), 1u) << typed;
        EXPECT_NE(messages().messages[0].text.find("Category"), std::string::npos)
            << messages().messages[0].text;
        EXPECT_EQ(element(3).u16(off::category), 1) << typed;
    }
}

TEST_F(PropertyDialogsTest, CodesAreCutTo13CharactersAndGoToElementsOfTheirKind) {
    // Nothing selected: the default code of new segments, which a new segment takes.
    answer<CCodiciTOLVDlg>([](CCodiciTOLVDlg& d) {
        EXPECT_EQ(d.kindLabel->text(), "SEGMENTI");
        EXPECT_EQ(d.codeEdit->text(), "");
        d.codeEdit->setText("ABCDEFGHIJKLMNOPQRST");
        ok(d);
    });
    choose(cmd::tolvSegments);
    EXPECT_EQ(drawing.defaultCodes[2], "ABCDEFGHIJKLM");
    addElement(typeSegment, 0, 0, 0, 0, 10, 10, 0, 1, 0, 191);
    EXPECT_EQ(code(drawing.elementCount), "ABCDEFGHIJKLM");
    // The stored field keeps its terminating zero.
    EXPECT_EQ(element(drawing.elementCount).bytes[off::code + 13], 0);

    // One polygon: its code is shown and changed; the vertex records keep theirs.
    select({5});
    answer<CCodiciTOLVDlg>([](CCodiciTOLVDlg& d) {
        EXPECT_EQ(d.kindLabel->text(), "POLIGONI");
        d.codeEdit->setText(QString::fromUtf8("P\u00e8-1"));
        ok(d);
    });
    choose(cmd::tolvPolygons);
    EXPECT_EQ(code(5), "P\xe8-1"); // code page 1252
    EXPECT_EQ(code(6), "");

    // Several: only those of the command's kind; none of that kind is a beep.
    select({3, 5, 8});
    answer<CCodiciTOLVDlg>([](CCodiciTOLVDlg& d) {
        EXPECT_EQ(d.codeEdit->text(), "");
        d.codeEdit->setText("M7");
        ok(d);
    });
    choose(cmd::tolvMarkers);
    EXPECT_EQ(code(8), "M7");
    EXPECT_EQ(code(3), "");
    EXPECT_TRUE(messages().beeps.empty());
    choose(cmd::tolvArcs);
    EXPECT_EQ(messages().beeps.size(), 1u);
    EXPECT_EQ(code(3), "");

    // A character the drawing cannot store is refused and the dialog stays open.
    select({3});
    answer<CCodiciTOLVDlg>([](CCodiciTOLVDlg& d) {
        d.codeEdit->setText(QString::fromUtf8("\u4e2d"));
        ok(d);
        EXPECT_NE(d.result(), QDialog::Accepted);
    });
    choose(cmd::tolvSegments);
    EXPECT_EQ(messages().messages.size(), 1u);
    EXPECT_EQ(code(3), "");
}

TEST_F(PropertyDialogsTest, HatchingOfTheSelectedPolygonIsDrawnAndRestoreGivesBackTheFields) {
    // A polygon over the middle of the view, in sheet units of its pixels.
    const point3 a = screenToSheet(200, 150), b = screenToSheet(600, 150), c = screenToSheet(600, 450),
                 d = screenToSheet(200, 450);
    const int32_t header = drawing.elementCount + 1;
    addElement(typePolygonHeader, 0, a.x, a.y, 0, 0, 0, 0, 1, 0, 0);
    addElement(typePolygonVertex, 0, b.x, b.y, 0, 0, 0, 0, 1, 0, 0);
    addElement(typePolygonVertex, 0, c.x, c.y, 0, 0, 0, 0, 1, 0, 0);
    addElement(typePolygonVertex, 0, d.x, d.y, 0, 0, 0, 0, 1, 0, 0);
    drawing.angleUnit = 1; // degrees
    auto darkInside = [] {
        shownView()->redrawNow();
        const QImage& img = shownView()->backBuffer();
        int dark = 0;
        for (int y = 200; y < 400; ++y)
            for (int x = 250; x < 550; ++x)
                dark += qGray(img.pixel(x, y)) < 128;
        return dark;
    };
    ASSERT_EQ(darkInside(), 0);
    select({header});
    answer<CTratteggioDlg>([](CTratteggioDlg& dlg) {
        EXPECT_EQ(dlg.titleLabel->text(), "Modify");
        EXPECT_FALSE(dlg.hatchingCheck->isChecked());
        dlg.crossHatchingCheck->setChecked(true); // cross-hatching alone also hatches
        dlg.angleEdit->setText("45");
        dlg.spacingEdit->setText("1");
        // Restore gives back the values the dialog opened with.
        dlg.findChild<QPushButton*>("restore")->click();
        EXPECT_FALSE(dlg.crossHatchingCheck->isChecked());
        EXPECT_EQ(dlg.angleEdit->text(), "0.000");
        dlg.crossHatchingCheck->setChecked(true);
        dlg.angleEdit->setText("45");
        dlg.spacingEdit->setText("0");
        ok(dlg); // a zero spacing with hatching is refused
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        dlg.spacingEdit->setText("1");
        ok(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    });
    choose(cmd::drawHatching);
    ASSERT_EQ(messages().messages.size(), 1u);
    EXPECT_NE(messages().messages[0].text.find("Hatchmark Spacing cm"), std::string::npos);
    const elemento& h = element(header);
    EXPECT_EQ(h.u32(off::hatched), 1u);
    EXPECT_EQ(h.u32(off::crossHatched), 1u);
    EXPECT_NEAR(h.f64(off::hatchAngle), std::atan(1.0), 1e-9); // the program's pi has ten decimals
    EXPECT_EQ(h.f64(off::hatchSpacing), 1.0);
    EXPECT_GT(darkInside(), 100) << "the hatch lines are drawn inside the polygon";

    // Opened again on it, the dialog shows what it holds; a segment alone takes nothing (a beep).
    answer<CTratteggioDlg>([](CTratteggioDlg& dlg) {
        EXPECT_TRUE(dlg.hatchingCheck->isChecked());
        EXPECT_TRUE(dlg.crossHatchingCheck->isChecked());
        EXPECT_EQ(dlg.angleEdit->text(), "45.000");
        EXPECT_EQ(dlg.spacingEdit->text(), "1.000");
        dlg.reject();
    });
    choose(cmd::drawHatching);
    select({3});
    answer<CTratteggioDlg>([](CTratteggioDlg& dlg) {
        dlg.hatchingCheck->setChecked(true);
        dlg.angleEdit->setText("0");
        dlg.spacingEdit->setText("2");
        ok(dlg);
    });
    choose(cmd::drawHatching);
    EXPECT_EQ(messages().beeps.size(), 1u);
    EXPECT_EQ(element(header).f64(off::hatchSpacing), 1.0);
}

TEST_F(PropertyDialogsTest, FontGoesToNewTextsAndIsAppliedToTheSelectedTexts) {
    const LogFont before = drawing.textFont;
    // Cancel changes nothing.
    select({4});
    const elemento text = element(4);
    answer<QFontDialog>([](QFontDialog& d) { d.setCurrentFont(QFont("Liberation Serif", 20)); });
    choose(cmd::drawFont);
    EXPECT_EQ(element(4), text);
    EXPECT_EQ(std::memcmp(&drawing.textFont, &before, sizeof before), 0);

    // An edit of the text kept for Undo before the font changes: Undo must not take the font back.
    drawing.undoElement = element(4);
    drawing.undoElementIndex = 4;
    setUndoKind(UndoKind::modifyElement);
    answer<QFontDialog>([](QFontDialog& d) {
        QFont f("Liberation Serif", 24); // points: 32 pixels at the screen's 96 dots an inch
        f.setBold(true);
        f.setItalic(true);
        d.setCurrentFont(f);
        d.setResult(QDialog::Accepted);
    });
    choose(cmd::drawFont);
    EXPECT_STREQ(drawing.textFont.faceName, "Liberation Serif");
    EXPECT_EQ(drawing.textFont.height, -32);
    EXPECT_EQ(drawing.textFont.weight, 700);
    EXPECT_EQ(drawing.textFont.italic, 1);
    EXPECT_EQ(drawing.textFont.pitchAndFamily, before.pitchAndFamily); // what the dialog has no say in stays

    const elemento& t = element(4);
    EXPECT_STREQ(t.font().faceName, "Liberation Serif");
    EXPECT_EQ(t.font().height, -32);
    EXPECT_EQ(t.i16(off::fontHeight), -32);
    EXPECT_EQ(t.font().weight, 700);
    // Measured again with the new font: the recording services give 0.5 x 1 of the height a character.
    EXPECT_EQ(t.i16(off::extentCx), 5 * 16);
    EXPECT_EQ(t.i16(off::extentCy), 32);
    frame().updateCommandUi();
    EXPECT_FALSE(frame().action(cmd::editUndo)->isEnabled());
    EXPECT_TRUE(messages().beeps.empty());

    // A selection without a text keeps its elements and beeps; the font is still taken for new texts.
    select({3, 8});
    const elemento segment = element(3);
    answer<QFontDialog>([](QFontDialog& d) {
        QFont f("DejaVu Sans", 9);
        d.setCurrentFont(f);
        d.setResult(QDialog::Accepted);
    });
    choose(cmd::drawFont);
    EXPECT_EQ(messages().beeps.size(), 1u);
    EXPECT_EQ(element(3), segment);
    EXPECT_STREQ(drawing.textFont.faceName, "DejaVu Sans");
}

} // namespace
