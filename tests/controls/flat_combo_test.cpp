/*
 * Drives the combo boxes through typed keys, focus events, direct painting, the profile and a data
 * stream, then checks the text, pixels and stored values that result. The shared fixture applies
 * the Default skin before each test, and the image combo's button pictures are compared with a
 * part of that skin. The round-trip history tests write from one combo and read into a fresh one,
 * so the entries compared have to come back through the profile or the bytes.
 */
#include "controls/flat_combo.h"
#include "controls/skin_manager.h"
#include "core/registry_access.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDataStream>
#include <QLineEdit>
#include <QPainter>
#include "support/widget_input.h"

namespace {

class ComboTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        GetSkinManager()->ApplySkin(false);
    }
};

struct CompleteCase {
    const char* typed;
    const char* shown;
    const char* selected;
};

class AutoComplete : public ComboTest, public ::testing::WithParamInterface<CompleteCase> {};

TEST_P(AutoComplete, CompletesFromTheListAndSelectsTheAddedPart)
{
    const CompleteCase& c = GetParam();
    CImageFlatCombo combo;
    // The order matters: "abc" and "abd" both begin with "ab", and the first table row expects the
    // one added first.
    for (const char* item : {"abc", "abd", "Xylophone", "www.example.org"})
        combo.addItem(QString::fromLatin1(item));
    combo.show();
    combo.lineEdit()->setFocus();
    // QComboBox makes the first item added to an empty list current, so without this the edit
    // would already hold "abc" before the typing starts.
    combo.lineEdit()->clear();
    widget_input::Type(combo.lineEdit(), QString::fromLatin1(c.typed));
    EXPECT_EQ(combo.lineEdit()->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(combo.lineEdit()->selectedText(), QString::fromLatin1(c.selected));
}

// A full match such as "abd" leaves nothing to select, "xy" matches regardless of case and takes
// the capital X from the list, and "q" matches nothing and stays as typed.
INSTANTIATE_TEST_SUITE_P(Typed, AutoComplete,
                         ::testing::Values(CompleteCase{"ab", "abc", "c"}, CompleteCase{"abd", "abd", ""},
                                           CompleteCase{"xy", "Xylophone", "lophone"},
                                           CompleteCase{"www.", "www.example.org", "example.org"},
                                           CompleteCase{"q", "q", ""}));

TEST_F(ComboTest, AutoCompleteOffLeavesTheTextAndTheFlatBaseSwallowsKeys)
{
    CImageFlatCombo combo;
    combo.addItem(QStringLiteral("abc"));
    combo.EnableAutoComplete(false);
    combo.show();
    combo.lineEdit()->clear();
    widget_input::Type(combo.lineEdit(), QStringLiteral("ab"));
    EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("ab"));

    CCJFlatComboBox flat;
    flat.show();
    flat.lineEdit()->clear();
    widget_input::Type(flat.lineEdit(), QStringLiteral("ab"));
    EXPECT_TRUE(flat.lineEdit()->text().isEmpty());
}

TEST_F(ComboTest, ImageComboDrawsTheStateImageFromTheSkin)
{
    CImageFlatCombo combo;
    combo.resize(200, 22);
    combo.show();
    ASSERT_TRUE(combo.HasImages());
    const QImage strip = GetSkinManager()->GetPart(77)->image();
    // The skin's key colour (magenta) leaves the background showing.
    QImage expected[3];
    // Image i starts at x = i * 16, so the three lie at 0, 16 and 32. The conversion is needed
    // because QImage equality also compares the format, and the canvas below is Format_RGB32.
    for (int i = 0; i < 3; ++i) {
        expected[i] = strip.copy(i * 16, 0, 16, 16).convertToFormat(QImage::Format_RGB32);
        // Black stands for the background because buttonOf fills its canvas with black; the two
        // must change together.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (expected[i].pixel(x, y) == qRgb(255, 0, 255))
                    expected[i].setPixel(x, y, qRgb(0, 0, 0));
    }
    // Paints one state on a canvas of the combo's size and cuts out the button: 16 pixels from x =
    // 182, which leaves 2 at the right edge, and from y = 2.
    auto buttonOf = [&](int state) {
        QImage canvas(200, 22, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        combo.DrawCombo(state, painter);
        painter.end();
        return canvas.copy(200 - 18, 2, 16, 16);
    };
    EXPECT_EQ(buttonOf(CCJFlatComboBox::kNormal), expected[0]);
    // The strip's order is normal, pressed, hot, so the hot state is the third image, not the
    // second.
    EXPECT_EQ(buttonOf(CCJFlatComboBox::kHot), expected[2]);
    EXPECT_EQ(buttonOf(CCJFlatComboBox::kPressed), expected[1]);
}

TEST_F(ComboTest, FocusDrawsHotAndLosingItNormal)
{
    CImageFlatCombo combo;
    QLineEdit other;
    combo.show();
    other.show();
    combo.setFocus();
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(&combo, &in);
    EXPECT_EQ(combo.DrawnState(), CCJFlatComboBox::kHot);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&combo, &out);
    EXPECT_EQ(combo.DrawnState(), CCJFlatComboBox::kNormal);
}

TEST_F(ComboTest, HistoryMovesRepeatsToTheTopAndKeepsTheMaximum)
{
    CHistoryCombo combo;
    // Eleven entries meet a maximum of ten. The newest lands at index 0 with its outer spaces
    // removed.
    for (int i = 0; i < 11; ++i)
        combo.AddString(QStringLiteral("  entry %1 ").arg(i));
    EXPECT_EQ(combo.count(), 10);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("entry 10"));
    EXPECT_EQ(combo.itemText(9), QStringLiteral("entry 1"));  // entry 0 dropped
    EXPECT_EQ(combo.AddString(QStringLiteral("entry 5")), 0);
    EXPECT_EQ(combo.count(), 10);
    EXPECT_EQ(combo.Items().count(QStringLiteral("entry 5")), 1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("entry 5"));
    combo.SetMaxHistoryItems(3);
    EXPECT_EQ(combo.Items(), (QStringList{QStringLiteral("entry 5"), QStringLiteral("entry 10"),
                                          QStringLiteral("entry 9")}));
}

TEST_F(ComboTest, HistoryRoundTripsThroughTheProfile)
{
    const QString section = QStringLiteral("Search");
    {
        CHistoryCombo combo;
        // Besides returning an empty text for names never saved, this call gives the combo its
        // section and value name; SaveHistory below is passed neither.
        EXPECT_TRUE(combo.LoadHistory(section, QStringLiteral("h")).isEmpty());
        for (const char* text : {"one", "two", "three"})
            combo.AddString(QString::fromLatin1(text));
        combo.setEditText(QStringLiteral("typed"));
        // With false the edit text is stored under "h" alone and does not join the entries, so
        // "h0" is still "three".
        combo.SaveHistory(false);
    }
    EXPECT_EQ(RegReadString(section, QStringLiteral("h0"), true, true), QStringLiteral("three"));
    EXPECT_EQ(RegReadString(section, QStringLiteral("h"), true, true), QStringLiteral("typed"));
    CHistoryCombo again;
    EXPECT_EQ(again.LoadHistory(section, QStringLiteral("h")), QStringLiteral("typed"));
    EXPECT_EQ(again.Items(),
              (QStringList{QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one")}));
    EXPECT_EQ(again.currentText(), QStringLiteral("typed"));
    // fewer items saved: the stale entries go
    again.ClearHistory(false);
    again.AddString(QStringLiteral("only"));
    again.SaveHistory(false);
    EXPECT_EQ(RegReadString(section, QStringLiteral("h0"), true, true), QStringLiteral("only"));
    EXPECT_TRUE(RegReadString(section, QStringLiteral("h1"), true, true).isEmpty());
    // With true the stored values are erased too, without a SaveHistory call.
    again.ClearHistory(true);
    EXPECT_TRUE(RegReadString(section, QStringLiteral("h0"), true, true).isEmpty());
    EXPECT_EQ(again.count(), 0);
}

TEST_F(ComboTest, HistoryFromSeparatedTextAndSerialized)
{
    CHistoryCombo combo;
    // Each character of the last argument separates entries, and the empty piece between the two
    // semicolons is dropped. Entries keep the order of the text, unlike AddString, which puts the
    // newest first.
    combo.LoadHistory(QStringLiteral("a;b\nc;;d"), QStringLiteral("c"), QStringLiteral(";\n"));
    EXPECT_EQ(combo.Items(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                          QStringLiteral("d")}));
    EXPECT_EQ(combo.currentText(), QStringLiteral("c"));
    EXPECT_EQ(combo.GetHistoryString(false, QStringLiteral(";")), QStringLiteral("a;b;c;d"));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        combo.Serialize(out, true);
    }
    CHistoryCombo back;
    QDataStream in(bytes);
    back.Serialize(in, false);
    EXPECT_EQ(back.Items(), combo.Items());
    EXPECT_EQ(back.currentText(), QStringLiteral("c"));

    // Storing with the typed text first moves it to the top, once.
    CHistoryCombo typed;
    typed.setEditable(true);
    typed.LoadHistory(QStringLiteral("a;b"), QString(), QStringLiteral(";"));
    typed.setEditText(QStringLiteral("b"));
    QByteArray typedBytes;
    {
        QDataStream out(&typedBytes, QIODevice::WriteOnly);
        // The third argument makes the edit text part of what is written: a, b with "b" typed is
        // stored as b, a.
        typed.Serialize(out, true, true);
    }
    CHistoryCombo typedBack;
    typedBack.setEditable(true);
    QDataStream typedIn(typedBytes);
    typedBack.Serialize(typedIn, false);
    EXPECT_EQ(typedBack.Items(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(typedBack.currentText(), QStringLiteral("b"));
}

}  // namespace
