#include "controls/vexo_message_box.h"
#include "controls/skin_manager.h"
#include "support/child_process.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <iostream>
#include "support/widget_input.h"

namespace {

class MessageBoxTest : public vexo::test::PrivateHomeTest {};

struct WidthCase {
    unsigned type;
    int width;
    std::vector<int> buttonX;
    std::vector<int> results;
};

// A short one-line text: the text rectangle is at least 200 wide (right 221) and at least the
// type's button row; buttons are 73 wide, 83 apart, right-aligned 21 from the edge (one button
// centred).
class MessageBoxWidths : public MessageBoxTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(MessageBoxWidths, BoxWidthAndButtonRowFollowTheType)
{
    const WidthCase& c = GetParam();
    CVexoMessageBox box(QStringLiteral("Hi"), c.type, nullptr, QString(), 0);
    box.InitDialog();
    EXPECT_EQ(box.width(), c.width);
    ASSERT_EQ(box.ButtonCount(), static_cast<int>(c.buttonX.size()));
    for (int k = 0; k < box.ButtonCount(); ++k) {
        EXPECT_EQ(box.Button(k)->x(), c.buttonX[static_cast<size_t>(k)]) << k;
        EXPECT_EQ(box.Button(k)->size(), QSize(73, 25));
        EXPECT_EQ(box.Button(k)->controlId(), 10001 + k);
    }
    // No icon, one line: text from y 40, 50 high; buttons 15 below; the box 15 below them.
    EXPECT_EQ(box.TextRect().topLeft(), QPoint(21, 40));
    EXPECT_EQ(box.Button(0)->y(), 105);
    EXPECT_EQ(box.height(), 145);
}

INSTANTIATE_TEST_SUITE_P(Types, MessageBoxWidths,
                         ::testing::Values(WidthCase{VMB_OK, 242, {84}, {IDOK}},
                                           WidthCase{VMB_OKCANCEL, 242, {65, 148}, {}},
                                           WidthCase{VMB_YESNOCANCEL, 281, {21, 104, 187}, {}},
                                           WidthCase{VMB_YESNO, 242, {65, 148}, {}},
                                           WidthCase{VMB_YESYESALLNONOALL, 364, {21, 104, 187, 270}, {}},
                                           WidthCase{VMB_YESYESALLNO, 281, {21, 104, 187}, {}},
                                           WidthCase{VMB_YESNONOALL, 281, {21, 104, 187}, {}},
                                           WidthCase{9, 242, {84}, {}}, WidthCase{15, 242, {84}, {}}));

TEST_F(MessageBoxTest, CheckBoxWidensTheBoxAndPushesTheButtonsDown)
{
    CVexoMessageBox box(QStringLiteral("Hi"), VMB_YESNO | VMB_DONTSHOWAGAIN, nullptr, QString(), 0);
    box.InitDialog();
    EXPECT_EQ(box.width(), 292);
    ASSERT_TRUE(box.CheckBox()->isVisibleTo(&box));
    EXPECT_EQ(box.CheckBox()->geometry(), QRect(21, 115, 250, 21));
    EXPECT_EQ(box.Button(0)->y(), 146);
    EXPECT_EQ(box.height(), 186);
}

TEST_F(MessageBoxTest, IconMovesTheTextRightAndShiftsOneLineDown)
{
    CVexoMessageBox box(QStringLiteral("Hi"), VMB_YESNO | VMB_ICONQUESTION, nullptr, QString(), 1);
    box.InitDialog();
    const QRect text = box.TextRect();
    EXPECT_EQ(text.left(), 45 + 31);
    EXPECT_EQ(text.width(), 200);
    EXPECT_GT(text.top(), 40);
    EXPECT_EQ(box.width(), 76 + 200 + 21);
    EXPECT_EQ(box.Button(1)->x(), 297 - 21 - 73);
    EXPECT_EQ(box.Button(0)->x(), 297 - 21 - 73 - 83);
    EXPECT_TRUE(box.Button(1)->IsDefault());
    EXPECT_FALSE(box.Button(0)->IsDefault());
    // The icon is drawn at (21, 40) from part 109.
    const QImage shot = box.grab().toImage();
    const QImage icon = GetSkinManager()->GetPart(109)->image();
    EXPECT_EQ(shot.pixel(21 + 22, 40 + 22) | 0xFF000000u, icon.pixel(22, 22) | 0xFF000000u);
    // Its key-coloured corner shows the background, never magenta.
    ASSERT_EQ(icon.pixel(0, 0) | 0xFF000000u, 0xFFFF00FFu);
    EXPECT_NE(shot.pixel(21, 40) | 0xFF000000u, 0xFFFF00FFu);
}

TEST(MessageBoxWrap, LinesBreakBetweenWordsAndAtLineBreaks)
{
    // Every character 1 wide, lines at most 10.
    const auto one = [](QChar) { return 1; };
    struct Case {
        const char* name;
        const char* text;
        QStringList lines;
    };
    const Case cases[] = {
        {"fits", "short one", {"short one"}},
        {"word goes down whole", "damaged channel_c1", {"damaged", "channel_c1"}},
        {"blank at the edge is not drawn", "0123456789 next", {"0123456789", "next"}},
        {"word longer than a line", "a 0123456789abc", {"a", "0123456789", "abc"}},
        {"line feed and carriage return", "ab\n cd\r\nef", {"ab", "cd", "ef"}},
        {"empty", "", {""}},
        // A wrap gives no empty line and draws no blank at either side of the break.
        {"two blanks at the edge",
         "first line  secondwordlong end",
         {"first line", "secondword", "long end"}},
        {"blanks before the word that goes down", "ab   cdefghij", {"ab", "cdefghij"}},
        {"blank that fits at the edge", "abcdefghi  next", {"abcdefghi", "next"}},
        {"blank last on a full line", "abcdefghi x", {"abcdefghi", "x"}},
        {"blanks after the edge, then the end", "0123456789    ", {"0123456789"}},
        {"blanks after the edge, then a line break", "0123456789   \r\nnext", {"0123456789", "next"}},
        {"blanks only before a long word", "  abcdefghijk", {"  abcdefgh", "ijk"}},
        {"blanks before a line break", "ab  \r\ncd", {"ab", "cd"}},
        // Line breaks of the text keep their lines, and only one blank after a break is dropped.
        {"empty line written in the text", "ab\r\n\r\ncd", {"ab", "", "cd"}},
        {"two blanks after a break", "ab\r\n  cd", {"ab", " cd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        QStringList lines;
        for (const msgbox::TextLine& line : msgbox::WrapText(text, 10, one)) {
            QString drawn;
            for (int at : line.chars)
                drawn += text.at(at);
            EXPECT_EQ(line.width, drawn.size());
            lines << drawn;
        }
        EXPECT_EQ(lines.join(u'|').toStdString(), c.lines.join(u'|').toStdString());
    }
}

TEST_F(MessageBoxTest, CarriageReturnLineFeedStartsLinesAndDropsTheBlankAfterIt)
{
    CVexoMessageBox box(QStringLiteral("ab\r\n cd\r\nef"), VMB_OK, nullptr, QString(), 0);
    box.InitDialog();
    ASSERT_EQ(box.LineCount(), 3);
    const QList<CVexoMessageBox::Glyph> glyphs = box.LayoutCharacters();
    QString drawn;
    for (const auto& g : glyphs)
        drawn += g.ch;
    EXPECT_EQ(drawn, QStringLiteral("abcdef"));
    const int left = box.TextRect().left();
    const int top = box.TextRect().top();
    const int step = glyphs[2].at.y() - top;
    EXPECT_GT(step, 2);
    EXPECT_EQ(glyphs[0].at, QPoint(left, top));
    EXPECT_EQ(glyphs[2].at, QPoint(left, top + step));  // 'c' starts line 2: the blank is not drawn
    EXPECT_EQ(glyphs[4].at, QPoint(left, top + 2 * step));
    // Three lines: two extra line spacings of 2 pixels, then at least 50 high.
    EXPECT_GE(box.TextRect().height(), 50);
}

struct KeyCase {
    const char* name;
    unsigned type;
    int defaultButton;
    Qt::Key key;
    int result;  // -1: the box stays open
};

class MessageBoxKeys : public MessageBoxTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MessageBoxKeys, KeyGivesTheResult)
{
    const KeyCase& c = GetParam();
    CVexoMessageBox box(QStringLiteral("Question?"), c.type, nullptr, QString(), c.defaultButton);
    box.InitDialog();
    box.show();
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &box;
    widget_input::Key(focus, c.key, widget_input::LetterText(c.key));
    if (c.result < 0) {
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(box.Result(), 0);
    } else {
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.Result(), c.result);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxKeys,
    ::testing::Values(
        KeyCase{"ok_enter", VMB_OK, 0, Qt::Key_Return, IDOK}, KeyCase{"ok_o", VMB_OK, 0, Qt::Key_O, IDOK},
        KeyCase{"ok_c_nothing", VMB_OK, 0, Qt::Key_C, -1},
        KeyCase{"okcancel_c", VMB_OKCANCEL, 0, Qt::Key_C, IDCANCEL},
        KeyCase{"okcancel_o", VMB_OKCANCEL, 0, Qt::Key_O, IDOK},
        KeyCase{"ync_n", VMB_YESNOCANCEL, 0, Qt::Key_N, IDNO},
        KeyCase{"ync_enter_third", VMB_YESNOCANCEL, 2, Qt::Key_Enter, IDCANCEL},
        KeyCase{"yesno_y", VMB_YESNO, 0, Qt::Key_Y, IDYES},
        KeyCase{"yesno_enter_default_no", VMB_YESNO, 1, Qt::Key_Return, IDNO},
        KeyCase{"yesno_default_out_of_range", VMB_YESNO, 7, Qt::Key_Return, IDYES},
        KeyCase{"yesno_escape", VMB_YESNO, 0, Qt::Key_Escape, 0},
        KeyCase{"four_n", VMB_YESYESALLNONOALL, 0, Qt::Key_N, IDNO},
        KeyCase{"four_a", VMB_YESYESALLNONOALL, 0, Qt::Key_A, IDYESALL},
        KeyCase{"four_l", VMB_YESYESALLNONOALL, 0, Qt::Key_L, IDNOALL},
        KeyCase{"yya_n", VMB_YESYESALLNO, 0, Qt::Key_N, IDNO},
        KeyCase{"yya_l_nothing", VMB_YESYESALLNO, 0, Qt::Key_L, -1},
        KeyCase{"ynn_l", VMB_YESNONOALL, 0, Qt::Key_L, IDNOALL},
        KeyCase{"ynn_n", VMB_YESNONOALL, 0, Qt::Key_N, IDNO},
        KeyCase{"type9_enter", 9, 0, Qt::Key_Return, IDOK}, KeyCase{"type9_o_nothing", 9, 0, Qt::Key_O, -1},
        KeyCase{"type9_y_nothing", 9, 0, Qt::Key_Y, -1},
        KeyCase{"unasked_y_nothing", VMB_YESNO | VMB_NOLETTERKEYS, 1, Qt::Key_Y, -1},
        KeyCase{"unasked_n_nothing", VMB_YESNO | VMB_NOLETTERKEYS, 1, Qt::Key_N, -1},
        KeyCase{"unasked_enter_default_no", VMB_YESNO | VMB_NOLETTERKEYS, 1, Qt::Key_Return, IDNO}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Runs `act` on the open box once the modal loop is running.
void WhenOpen(std::function<void(CVexoMessageBox*)> act)
{
    QTimer::singleShot(0, [act] {
        auto* box = dynamic_cast<CVexoMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(box);
    });
}

TEST_F(MessageBoxTest, CheckedStateIsStoredWhenAButtonEndsTheBox)
{
    WhenOpen([](CVexoMessageBox* box) {
        box->CheckBox()->setChecked(true);
        widget_input::HoverClick(box->Button(1), QPoint(10, 10));
    });
    int checked = -1;
    EXPECT_EQ(VexoMessageBoxCheck(QStringLiteral("Delete?"), QStringLiteral("VEXO"), VMB_YESNO, &checked),
              IDNO);
    EXPECT_EQ(checked, 1);
}

TEST_F(MessageBoxTest, EscapeGivesZeroAndDropsTheCheckedState)
{
    WhenOpen([](CVexoMessageBox* box) {
        box->CheckBox()->setChecked(true);
        widget_input::Key(box, Qt::Key_Escape);
    });
    int checked = -1;
    EXPECT_EQ(VexoMessageBoxCheck(QStringLiteral("Delete?"), QStringLiteral("VEXO"), VMB_YESNO, &checked), 0);
    EXPECT_EQ(checked, 0);
}

TEST_F(MessageBoxTest, CaptionCloseButtonGivesZero)
{
    WhenOpen([](CVexoMessageBox* box) { widget_input::HoverClick(box->CloseButton(), QPoint(7, 7)); });
    EXPECT_EQ(VexoMessageBox(QStringLiteral("Saved."), QStringLiteral("VEXO"), VMB_OK | VMB_ICONINFORMATION),
              0);
}

TEST_F(MessageBoxTest, KoreanQuestionPaintsTextIconAndButtons)
{
    CVexoMessageBox box(
        QStringLiteral("구독 목록을 저장하지 못했습니다.\r\n디스크 공간을 확인한 뒤 다시 시도하십시오."),
        VMB_YESNO | VMB_ICONQUESTION, nullptr, QStringLiteral("VEXO 알림"), 0);
    box.InitDialog();
    box.show();
    const QImage shot = box.grab().toImage();
    const QString out = qEnvironmentVariable("VEXO_MSGBOX_PNG");
    if (!out.isEmpty())
        shot.save(out);
    EXPECT_EQ(box.LineCount(), 2);
    // Text ink lies inside the text rectangle: dark pixels on each of the two lines.
    const QRect text = box.TextRect();
    auto darkPixelsIn = [&shot](const QRect& r) {
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        return dark;
    };
    const int lineHeight = QFontMetrics(box.CheckBox()->font()).height();
    EXPECT_GT(darkPixelsIn(QRect(text.left(), text.top(), text.width(), lineHeight)), 20);
    EXPECT_GT(darkPixelsIn(QRect(text.left(), text.top() + lineHeight + 2, text.width(), lineHeight)), 20);
    // The buttons show their skin parts: Yes from part 32, No from part 36.
    CSkinManager* skin = GetSkinManager();
    const QRect yes = box.Button(0)->geometry();
    const QRect no = box.Button(1)->geometry();
    EXPECT_EQ(shot.pixel(yes.left() + 2, yes.top() + 2) | 0xFF000000u,
              skin->GetPart(32)->image().pixel(2, 2) | 0xFF000000u);
    EXPECT_EQ(shot.pixel(no.left() + 2, no.top() + 2) | 0xFF000000u,
              skin->GetPart(36)->image().pixel(2, 2) | 0xFF000000u);
    EXPECT_EQ(no.right() + 1, box.width() - 21);
}

// The post store's message after mending damaged tables: a long first sentence, then a line per
// mended channel naming the table kept aside.
const QString kMendMessage = QStringLiteral(
    "게시물 DB에서 읽을 수 없게 손상된 채널 게시물 표를 다른 이름으로 옮겨 두고(지우지 않습니다) 새로 "
    "만들었습니다. 아직 읽을 수 있는 게시물은 읽음·스크랩 상태와 함께 새 표로 옮겼고, 읽지 못한 게시물은 "
    "피드에 남아 있으면 다음 갱신 때 다시 가져옵니다.\n채널: Alpha (damaged_channel_c1_1781234567): 게시물 "
    "0개를 옮겼고 600개는 읽지 못했습니다.\n채널: Beta (damaged_channel_c2_1781234567): 게시물 598개를 "
    "옮겼고 2개는 읽지 못했습니다.");

// args: the screen width the child's screen must have. Opens the mend message over an owner at the
// screen's left edge and over one near its right edge, and checks the box on the screen and its
// line breaks; prints what is wrong and returns 1, or prints the box's width and returns 0.
VEXO_TEST_CHILD(vexo_message_box_on_screen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const int wanted = args.value(0).toInt();
    if (screen == nullptr || screen->geometry().width() != wanted) {
        std::cerr << "the screen is not " << wanted << " pixels wide\n";
        return 2;
    }
    const QRect area = screen->availableGeometry();
    int failures = 0;
    const auto fail = [&failures](const std::string& what) {
        std::cerr << what << "\n";
        ++failures;
    };
    for (const int ownerX : {0, area.right() - 300}) {
        QWidget owner;
        owner.setGeometry(ownerX, 0, 300, 200);
        owner.show();
        CVexoMessageBox box(kMendMessage, VMB_OK | VMB_ICONINFORMATION, &owner, QString(), 0);
        box.InitDialog();
        box.show();
        const QRect frame = box.frameGeometry();
        std::cout << "owner at " << ownerX << ": box " << frame.width() << " wide at x " << frame.x() << "\n";
        if (!area.contains(frame))
            fail("the box leaves the screen");
        // Every line ends between two words (or at a line break) and inside the text rectangle.
        const QList<CVexoMessageBox::Glyph> glyphs = box.LayoutCharacters();
        const QFontMetrics metrics(box.CheckBox()->font());
        int at = -1;
        int previous = -1;
        for (qsizetype k = 0; k < glyphs.size(); ++k) {
            at = static_cast<int>(kMendMessage.indexOf(glyphs[k].ch, at + 1));
            if (glyphs[k].at.x() + metrics.horizontalAdvance(glyphs[k].ch) > box.TextRect().right() + 1)
                fail("a character lies right of the text");
            if (k > 0 && glyphs[k].at.y() != glyphs[k - 1].at.y()) {
                const QString between = kMendMessage.mid(previous + 1, at - previous - 1);
                if (!between.contains(u' ') && !between.contains(u'\n'))
                    fail("a line breaks inside a word: " +
                         (kMendMessage.mid(previous - 8, 9) + u'|' + kMendMessage.mid(at, 8)).toStdString());
            }
            previous = at;
        }
        if (box.LineCount() < 3)
            fail("the mend message was not given its lines");
    }
    return failures == 0 ? 0 : 1;
}

TEST_F(MessageBoxTest, LongMendMessageFitsTheScreenAndBreaksBetweenWords)
{
    for (const int width : {800, 1280}) {
        SCOPED_TRACE(width);
        const QString config = QDir(home().root()).filePath(QStringLiteral("screen%1.json").arg(width));
        {
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(
                QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": %1, "
                               "\"height\": 720, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                    .arg(width)
                    .toUtf8());
        }
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
        const vexo::test::ChildOutcome outcome =
            vexo::test::RunChild(QStringLiteral("vexo_message_box_on_screen"), {QString::number(width)});
        qputenv("QT_QPA_PLATFORM", platform);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
        std::cout << width << "-pixel screen: " << outcome.standardOutput.toStdString();
    }
}

}  // namespace
