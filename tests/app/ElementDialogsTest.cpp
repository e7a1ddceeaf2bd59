// Texts and markers drawn through their dialogs and every kind of element edited through its
// dialog, with Undo, driven through the real main window.
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstring>

#include "AppFixture.h"
#include "AttachPoints.h"
#include "ElementBuilder.h"
#include "ElementDialogs.h"
#include "Geometry.h"
#include "Modes.h"
#include "Numbers.h"
#include "Selection.h"

namespace {

// Commands and editSelectedElementByDialog() open the dialogs, and the callback in
// appDialogsAnswers.modal fills them in and supplies their result. Elements are mostly added and
// selected by direct calls, not by mouse, so each test controls record numbers and values exactly.
// Results are read from the shared drawing state and from the recorded messages.
class ElementDialogsTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        frame().resize(1000, 700);
        QTest::qWait(0);
        // Starts with no element under way, so a command meets the same state in each test.
        setDrawState(DrawState::idle);
    }
    void TearDown() override {
        // The callback is shared state and may hold references to locals of the finished test, so
        // it is dropped before anything else is torn down.
        appDialogsAnswers.modal = nullptr;
        AppTest::TearDown();
    }
    // Wraps a step for one dialog class. If a different dialog opens, the check fails and the step
    // is skipped. The step is held by value, so it lives as long as the callback; the returned
    // result is Accepted only if the step closed the dialog that way.
    template <class D> void answer(std::function<void(D&)> step) {
        appDialogsAnswers.modal = [step](QDialog& d) {
            auto* dialog = dynamic_cast<D*>(&d);
            EXPECT_NE(dialog, nullptr) << "another dialog opened";
            if (dialog) step(*dialog);
            return d.result();
        };
    }
    // Presses OK the way the button does: the dialog closes only when OK takes the fields.
    template <class D> static void ok(D& d) {
        // OnOK() returns false when it refuses a field. The dialog then keeps its result, so the
        // caller of the dialog sees no acceptance.
        if (d.OnOK()) d.accept();
    }
    elemento& element(int32_t k) { return drawing.elementList.element(static_cast<size_t>(k)); }
    const elemento& last() { return element(drawing.elementCount); }
    // The old selection goes first, then the element is selected with the kind that fits its type.
    // The summary comes last because it is drawn from the selection just made.
    void select(int32_t k) {
        clearSelection();
        selectElement(k, selectionKindOfType(element(k).type()));
        updateSelectionSummary();
    }
    point2 world(double x, double y) {
        point2 w;
        sheetPointToWorld(x, y, w.x, w.y);
        return w;
    }
    // The record without its selected flag (Undo gives back the record as it was kept, selected).
    static elemento unselected(elemento e) {
        // Works on its own copy, so the record in the drawing keeps its flag.
        e.setSelected(0);
        return e;
    }
    // The text field of a record as its 41 stored bytes.
    static std::string textBytes(const elemento& e) {
        // The length is given explicitly, so the zeros after the text are part of the result and a
        // leftover byte behind the text would show up.
        return std::string(reinterpret_cast<const char*>(e.bytes.data() + off::text), off::textSize);
    }
};

TEST_F(ElementDialogsTest, DrawTextEntersATextAtTheCurrentPointInCodePage1252) {
    interaction.currentPoint = {1000, 2000, 5};
    drawing.currentColor = 3;
    const int before = drawing.elementCount;
    answer<CImmissTestiDlg>([](CImmissTestiDlg& d) {
        EXPECT_EQ(d.titleLabel->text(), "Enter");
        // The layout code 100 of a new text, shown as the drawing's angles are.
        const double code = 100;
        // The angle is stored as a code and shown in the drawing's own angle terms, so the
        // expected field value is computed with the same conversion.
        EXPECT_EQ(d.angleEdit->text().toDouble(), convertAngleForDisplay(&code));
        d.textEdit->setText(QString::fromUtf8("Quota \u20ac 12.5 \u00e8"));
        d.angleEdit->setText("45");
        ok(d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    choose(cmd::drawText);
    ASSERT_EQ(drawing.elementCount, before + 1);
    const elemento& t = last();
    EXPECT_EQ(t.type(), typeText);
    EXPECT_EQ(t.anchorX(), 1000);
    EXPECT_EQ(t.anchorY(), 2000);
    const double typed = 45;
    // The typed angle is converted back and rounded to a whole number, as the record stores no
    // fraction.
    EXPECT_EQ(t.textAngle(), std::lround(convertAngleFromDisplay(&typed)));
    EXPECT_EQ(t.textColor(), 3);
    // In code page 1252 the euro sign is the byte 80 and the e with grave accent E8, both
    // hexadecimal. The text takes 14 bytes and 27 zeros fill the field up to 41.
    EXPECT_EQ(textBytes(t), std::string("Quota \x80 12.5 \xe8", 14) + std::string(27, '\0'));
    EXPECT_GT(t.i16(off::extentCx), 0);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);
    choose(cmd::editUndo);
    EXPECT_EQ(drawing.elementCount, before);
}

TEST_F(ElementDialogsTest, TextRefusesCharactersOutsideCodePage1252AndEmptyTextsAndKeepsTheDialogOpen) {
    const int before = drawing.elementCount;
    // All four refusals happen in one opening of the dialog, which shows that it can go on after
    // each. The callback never accepts, so the command ends without adding a text.
    answer<CImmissTestiDlg>([this, before](CImmissTestiDlg& d) {
        d.textEdit->setText(QString::fromUtf8("\u65e5\u672c"));
        EXPECT_FALSE(d.OnOK());
        d.textEdit->setText("");
        EXPECT_FALSE(d.OnOK());
        d.textEdit->setText("ok");
        d.angleEdit->setText("45,5");
        EXPECT_FALSE(d.OnOK());
        d.angleEdit->setText("99999");
        EXPECT_FALSE(d.OnOK());
        EXPECT_EQ(drawing.elementCount, before);
    });
    choose(cmd::drawText);
    ASSERT_EQ(messages().messages.size(), 4u);
    // Two characters cannot be stored, but the message names just the first. The messages stand in
    // the order of the refusals above.
    EXPECT_EQ(messages().messages[0].text,
              "Text: the character \"\u65e5\" (U+65e5) cannot be stored in a drawing.");
    EXPECT_EQ(messages().messages[1].text, "Text: a text is needed.");
    // rfind with start position 0 finds a match only at the beginning, so this checks how the
    // message starts and leaves its ending open.
    EXPECT_EQ(messages().messages[2].text.rfind("Angle: \"45,5\" is not a number", 0), 0u);
    EXPECT_EQ(messages().messages[3].text, "Angle: 99999 lies outside the angles a text can take.");
}

TEST_F(ElementDialogsTest, TextModifyCutsTo40CharactersRemeasuresAndUndoes) {
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeText, 0, 500, 500, 0, 0, 0, 0, 0, 1, 100, "short");
    const int32_t k = drawing.elementCount;
    // Copied before the selection is made, so its selected flag is off; the comparison after Undo
    // therefore clears the flag of the restored record.
    const elemento old = element(k);
    // With a text selected the same command changes that text instead of adding one, which the
    // title "Modify" confirms.
    select(k);
    answer<CImmissTestiDlg>([](CImmissTestiDlg& d) {
        EXPECT_EQ(d.titleLabel->text(), "Modify");
        EXPECT_EQ(d.textEdit->text(), "short");
        d.textEdit->setMaxLength(100); // as if pasted past the field's limit
        d.textEdit->setText(QString(45, QLatin1Char('x')));
        d.angleEdit->setText("200");
        ok(d);
    });
    choose(cmd::drawText);
    // Of the 45 characters 40 are kept: the field has 41 bytes and the last is left for the
    // closing zero.
    EXPECT_EQ(element(k).text(), std::string(40, 'x'));
    const double typed = 200;
    EXPECT_EQ(element(k).textAngle(), std::lround(convertAngleFromDisplay(&typed)));
    EXPECT_GT(element(k).i16(off::extentCx), old.i16(off::extentCx));
    EXPECT_EQ(drawing.undoKind, UndoKind::modifyElement);
    choose(cmd::editUndo);
    EXPECT_EQ(unselected(element(k)), old);
}

TEST_F(ElementDialogsTest, DrawMarkerAndMarkerTypeAndUndoOfOneMarker) {
    interaction.currentPoint = {1200, 800, 2.5};
    drawing.currentMarkerType = 1;
    drawing.currentColor = 4;
    choose(cmd::drawMarker);
    const int32_t k = drawing.elementCount;
    // This reference is used only until the next element is added. After that the record is
    // fetched anew by its number, since the list may have moved its contents.
    const elemento& m = element(k);
    ASSERT_EQ(m.type(), typeMarker);
    EXPECT_EQ(m.x(), 1200);
    EXPECT_EQ(m.y(), 800);
    EXPECT_EQ(m.z(), drawing.currentZ); // a marker placed without typing takes the current Z
    EXPECT_EQ(m.u16(off::markerType), 1);
    EXPECT_EQ(m.u16(off::markerColor), 4);
    EXPECT_EQ(drawing.undoKind, UndoKind::add);

    // With a segment selected only the current type changes.
    drawSegment(100);
    select(drawing.elementCount);
    answer<CSceltaMarkerDlg>([](CSceltaMarkerDlg& d) {
        EXPECT_TRUE(d.types[1]->isChecked());
        // Clicking a type closes the dialog with Accepted at once; no OK is needed.
        d.types[3]->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    choose(cmd::drawMarkerType);
    EXPECT_EQ(drawing.currentMarkerType, 3);
    // The marker drawn earlier is not selected, so it keeps type 1 while the type for new markers
    // becomes 3.
    EXPECT_EQ(element(k).u16(off::markerType), 1);

    // The one selected marker takes the type, and Undo gives the old one back.
    select(k);
    answer<CSceltaMarkerDlg>([](CSceltaMarkerDlg& d) { d.types[4]->click(); });
    choose(cmd::drawMarkerType);
    EXPECT_EQ(element(k).u16(off::markerType), 4);
    EXPECT_EQ(drawing.undoKind, UndoKind::modifyElement);
    choose(cmd::editUndo);
    EXPECT_EQ(element(k).u16(off::markerType), 1);
}

// Each kind of element through its dialog from the selection, then Undo.
TEST_F(ElementDialogsTest, EveryElementKindIsEditedThroughItsDialogAndUndone) {
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeSegment, 0, 100, 100, 0, 300, 300, 1, 1, 0, 0);
    addElement(typeMarker, 0, 400, 400, 2, 0, 0, 0, 1, 0, 0);
    addElement(typeCircle, 0, 1000, 1000, 50, 0, 0, 0, 1, 0, 0);
    addElement(typeArc, 0, 2000, 2000, 80, 30, 90, 0, 1, 0, 0);
    addElement(typePolygonHeader, 0, 10, 10, 0, 0, 0, 0, 1, 0, 0);
    addElement(typePolygonVertex, 0, 20, 10, 0, 0, 0, 0, 1, 0, 0);
    addElement(typePolygonVertex, 0, 20, 20, 0, 0, 0, 0, 1, 0, 0);
    // Two records come with a new drawing, so the added ones start at 3. The polygon takes 7 for
    // its header with the first corner, then 8 and 9 for its vertices.
    const int32_t seg = 3, marker = 4, circle = 5, arc = 6, polygon = 7;
    ASSERT_EQ(element(arc).type(), typeArc);
    const double u = drawing.worldUnitsPerSheetUnit;

    // `element` is the record to select and `point` the one of its points to edit. For the
    // polygon, point 2 means that record 7 is selected but record 9 is changed.
    struct Case {
        const char* name;
        int32_t element;
        int point;
        int32_t changed; // the record the edit changes
        std::function<void(QDialog&)> type;
        std::function<void(const elemento&)> check;
    };
    const Case cases[] = {
        {"segment end", seg, 1, seg,
         [](QDialog& d) {
             auto& c = dynamic_cast<CModificaCoordinateDlg&>(d);
             c.xEdit->setText("7");
             c.yEdit->setText("8");
             c.zEdit->setText("9");
             ok(c);
         },
         [&](const elemento& e) {
             EXPECT_NEAR(world(e.x2(), e.y2()).x, 7, 1e-9);
             EXPECT_NEAR(world(e.x2(), e.y2()).y, 8, 1e-9);
             // Z is stored as typed, whereas x and y go through the conversion between world and
             // sheet.
             EXPECT_EQ(e.z2(), 9);
             EXPECT_EQ(e.x(), 100); // the start stays
         }},
        {"marker", marker, 0, marker,
         [](QDialog& d) {
             auto& c = dynamic_cast<CModificaCoordinateDlg&>(d);
             c.zEdit->setText("-3.25");
             ok(c);
         },
         [](const elemento& e) {
             EXPECT_NEAR(e.x(), 400, 1e-6); // shown with three decimals and read back
             EXPECT_EQ(e.z(), -3.25);
         }},
        {"polygon vertex 2", polygon, 2, polygon + 2,
         [](QDialog& d) {
             auto& c = dynamic_cast<CModificaCoordinateDlg&>(d);
             c.xEdit->setText("1");
             ok(c);
         },
         [&](const elemento& e) { EXPECT_NEAR(world(e.x(), e.y()).x, 1, 1e-9); }},
        {"circle", circle, 0, circle,
         [&](QDialog& d) {
             auto& c = dynamic_cast<CModificaCerchioDlg&>(d);
             // The stored radius of 50 sheet units is shown in world units with three decimals, so
             // the field must read 50 * u in that form.
             EXPECT_EQ(c.radiusEdit->text().toStdString(), cnum::fixed(50 * u, 3));
             c.radiusEdit->setText("2");
             ok(c);
         },
         [&](const elemento& e) { EXPECT_NEAR(e.radius(), 2 / u, 1e-9); }},
        {"arc", arc, 0, arc,
         [](QDialog& d) {
             auto& c = dynamic_cast<CModificaArcoDlg&>(d);
             // The field expects the drawing's angle unit, so 45 degrees are converted first. The
             // record keeps degrees, which is why the check below compares with 45 itself.
             c.sweepEdit->setText(
                 QString::fromStdString(cnum::fixed(convertDegreesToAngle(45, drawing.angleUnit), 6)));
             ok(c);
         },
         [](const elemento& e) {
             EXPECT_NEAR(e.f64(off::sweepAngle), 45, 1e-6);
             EXPECT_NEAR(e.f64(off::startAngle), 30, 1e-3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before select(), so the flag is off in this copy and has to be cleared on the
        // record before the two are compared.
        const elemento before = element(c.changed);
        select(c.element);
        appDialogsAnswers.modal = [&](QDialog& d) {
            c.type(d);
            return d.result();
        };
        EXPECT_TRUE(editSelectedElementByDialog(c.point));
        c.check(element(c.changed));
        EXPECT_EQ(drawing.undoKind, UndoKind::modifyElement);
        choose(cmd::editUndo);
        EXPECT_EQ(unselected(element(c.changed)), before);
        // Cancel changes nothing and records nothing.
        appDialogsAnswers.modal = [](QDialog&) { return int(QDialog::Rejected); };
        // The return value tells whether an edit took place: true after OK above, false after
        // Cancel.
        EXPECT_FALSE(editSelectedElementByDialog(c.point));
        EXPECT_EQ(unselected(element(c.changed)), before);
    }
}

TEST_F(ElementDialogsTest, RefusedCurveAndZEntriesKeepTheDialogOpenAndChangeNothing) {
    drawing.countBeforeAdd = drawing.elementCount;
    addElement(typeArc, 0, 2000, 2000, 80, 30, 90, 0, 1, 0, 0);
    const int32_t k = drawing.elementCount;
    const elemento before = element(k);
    select(k);
    answer<CModificaArcoDlg>([](CModificaArcoDlg& d) {
        d.radiusEdit->setText("-1");
        EXPECT_FALSE(d.OnOK());
        // The radius is made valid again, so that the next two refusals can only come from the
        // sweep.
        d.radiusEdit->setText("1");
        d.sweepEdit->setText("1e999");
        EXPECT_FALSE(d.OnOK());
        d.sweepEdit->setText("12abc");
        EXPECT_FALSE(d.OnOK());
        // Closes the dialog as rejected, which makes the edit return false and leaves the arc as
        // it was.
        d.reject();
    });
    EXPECT_FALSE(editSelectedElementByDialog());
    EXPECT_EQ(unselected(element(k)), before);
    ASSERT_EQ(messages().messages.size(), 3u);
    EXPECT_EQ(messages().messages[0].text.rfind("Radius: -1 lies outside 0 .. ", 0), 0u);
    EXPECT_EQ(messages().messages[1].text, "Arc Width: \"1e999\" is not a finite number.");
    EXPECT_EQ(messages().messages[2].text, "Arc Width: \"12abc\" is not a number.");

    // Z: OK refuses what is no number; Cancel, too, takes a valid number.
    drawing.currentZ = 1;
    answer<CSceltaZDlg>([](CSceltaZDlg& d) {
        EXPECT_EQ(d.zEdit->text(), "1.00");
        d.zEdit->setText("abc");
        EXPECT_FALSE(d.OnOK());
        d.zEdit->setText("4.5");
        d.OnCancel();
    });
    choose(cmd::drawZCoordinate);
    EXPECT_EQ(drawing.currentZ, 4.5);
    // Cancel with an entry that is no number still closes the dialog, but the Z of 4.5 taken
    // before stays.
    answer<CSceltaZDlg>([](CSceltaZDlg& d) {
        d.zEdit->setText("nonsense");
        d.OnCancel();
    });
    choose(cmd::drawZCoordinate);
    EXPECT_EQ(drawing.currentZ, 4.5);
}

} // namespace
