// The shared small controls, by what they show (pixels of their own painting) and by typing: the
// colour swatch button, the slider with its buddy and the combo box of drawn items.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include "CustomControls.h"

namespace {

// Counts the pixels of `r` whose grey value is below 100. QRect's right() and bottom() are the
// last pixels inside, so both loops include them: QRect(0, 0, 16, 15) covers x 0 to 15 and y 0 to
// 14, 240 pixels.
int darkPixels(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(img.pixel(x, y)) < 100;
    return n;
}

// One fixed format without alpha lets pixels be compared with qRgb() values and whole grabs with
// each other.
QImage grabbed(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(CustomControls, ColourButtonFillsItsColour3PixelsInAndSinksWhilePressed) {
    CColorButton b;
    b.resize(60, 28);
    b.setColorRef(0x000000ff); // COLORREF red
    b.show();
    const QImage raised = grabbed(b);
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_EQ(raised.pixel(30, 14), red);
    // A 3 pixel inset on 60 x 28 leaves x 3 to 56 and y 3 to 24, so these two points are opposite
    // corners of the fill, and (2, 2) and (57, 25) lie just outside it.
    EXPECT_EQ(raised.pixel(3, 3), red);
    EXPECT_EQ(raised.pixel(56, 24), red);
    EXPECT_NE(raised.pixel(2, 2), red) << "the edge is not covered by the colour";
    EXPECT_NE(raised.pixel(57, 25), red);
    // Raised: light at the top left, dark at the bottom right; pressed the other way round.
    EXPECT_GT(qGray(raised.pixel(0, 0)), qGray(raised.pixel(59, 27)));
    // Press and release are sent apart, so that the grab between them catches the button while it
    // is down.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 14));
    ASSERT_TRUE(b.isDown());
    const QImage sunken = grabbed(b);
    EXPECT_LT(qGray(sunken.pixel(0, 0)), qGray(sunken.pixel(59, 27)));
    EXPECT_EQ(sunken.pixel(30, 14), red);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(30, 14));
    EXPECT_EQ(grabbed(b), raised);

    b.setColorRef(0x00ff0000); // blue
    EXPECT_EQ(grabbed(b).pixel(30, 14), qRgb(0, 0, 255));
}

TEST(CustomControls, SliderBuddyShowsTheTenthOfThePosition) {
    CCustomSliderCtrl slider(Qt::Horizontal);
    slider.setRange(-200, 1000);
    QLineEdit edit;
    QLabel label;
    // A tenth of the position with two decimals: 125 gives 12.50 and -35 gives -3.50.
    const struct {
        int position;
        const char* shown;
    } cases[] = {{0, "0.00"}, {1000, "100.00"}, {125, "12.50"}, {-35, "-3.50"}, {7, "0.70"}};
    for (QWidget* buddy : {static_cast<QWidget*>(&edit), static_cast<QWidget*>(&label)}) {
        // Hidden first, so that the check below can only pass if SetBuddy shows it.
        buddy->hide();
        // Starting at 3 makes the first case, 0, a real change of position.
        slider.SetPos(3);
        slider.SetBuddy(buddy);
        EXPECT_FALSE(buddy->isHidden()) << "the buddy is shown";
        for (const auto& c : cases) {
            slider.SetPos(c.position);
            slider.UpdateBuddyText();
            const QString text = buddy == &edit ? edit.text() : label.text();
            EXPECT_EQ(text, c.shown) << c.position;
        }
    }
}

// Ten items, rows 0 to 9, so that there are rows on both sides of the seven that show text. Items
// are painted straight through the delegate, without opening the list.
class IconCombo : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i)
            box.addItem(QStringLiteral("Item %1").arg(i));
        box.resize(140, 24);
    }
    // Item `row` as the list paints it, on white.
    QImage item(int row, QStyle::State state = QStyle::State_Enabled) {
        QImage img(140, 20, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, which darkPixels could otherwise count.
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 140, 20);
        option.state = state;
        // Fixed colours keep the dark pixel counts independent of the desktop's palette.
        option.palette.setColor(QPalette::Base, Qt::white);
        option.palette.setColor(QPalette::Text, Qt::black);
        option.font = QApplication::font();
        box.itemDelegate()->paint(&p, option, box.model()->index(row, 0));
        return img;
    }
    CIconComboBox box;
};

TEST_F(IconCombo, TextOnlyForTheFirstSevenItemsAndAtLeast15PixelsHigh) {
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(darkPixels(item(row), QRect(0, 0, 140, 20)) > 0, row < 7) << row;
    const QStyleOptionViewItem option;
    EXPECT_EQ(box.itemDelegate()->sizeHint(option, box.model()->index(0, 0)).height(), 15);
    box.setItemHeight(22);
    EXPECT_EQ(box.itemDelegate()->sizeHint(option, box.model()->index(0, 0)).height(), 22);

    // The closed box shows the current item the same way.
    box.setCurrentIndex(8);
    // Row 8 is past the rows with text, so clearing its text must leave the picture identical. Row
    // 2 then has to differ, which shows that the comparison can tell a text from none.
    const QImage eighth = grabbed(box);
    box.setItemText(8, QString());
    EXPECT_EQ(grabbed(box), eighth);
    box.setCurrentIndex(2);
    EXPECT_NE(grabbed(box), eighth);
}

TEST_F(IconCombo, ACheckedItemShowsItsPictureCell) {
    // A 32 x 15 strip: white on the left, black on the right (the cell from x 16).
    QPixmap strip(32, 15);
    strip.fill(Qt::white);
    {
        // The inner block ends the painter before the strip is handed to the combo box.
        QPainter p(&strip);
        p.fillRect(16, 0, 16, 15, Qt::black);
    }
    box.setPicture(strip);
    auto* model = qobject_cast<QStandardItemModel*>(box.model());
    ASSERT_NE(model, nullptr);
    // Rows 8 and 9 paint no text, so any dark pixel in them comes from the picture.
    model->item(8)->setData(Qt::Checked, Qt::CheckStateRole);
    const QImage checked = item(8), unchecked = item(9);
    // All 240 pixels are dark only if the strip's right cell, x 16 to 31, is drawn at the item's
    // left edge.
    EXPECT_EQ(darkPixels(checked, QRect(0, 0, 16, 15)), 16 * 15);
    EXPECT_EQ(darkPixels(checked, QRect(16, 0, 124, 20)), 0);
    EXPECT_EQ(darkPixels(unchecked, QRect(0, 0, 140, 20)), 0);
}

} // namespace
