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
    const auto one = [](QStringView) { return 1; };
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
        // A character the reader sees as one is never cut: surrogate pairs, emoji sequences,
        // flags, letters with their marks.
        {"emoji at the edge", "abcdefghi😀😀 x", {"abcdefghi😀", "😀 x"}},
        {"emoji word longer than a line", "😀😀😀😀😀😀😀😀😀😀😀😀", {"😀😀😀😀😀😀😀😀😀😀", "😀😀"}},
        {"family and flag", "abcdefghi👨‍👩‍👧🇰🇷", {"abcdefghi👨‍👩‍👧", "🇰🇷"}},
        {"letter with its mark", "abcdefghie\u0301z", {"abcdefghie\u0301", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        QStringList lines;
        for (const msgbox::TextLine& line : msgbox::WrapText(text, 10, one)) {
            QString drawn;
            for (const msgbox::TextCluster& cluster : line.clusters)
                drawn += text.mid(cluster.start, cluster.length);
            EXPECT_EQ(line.width, line.clusters.size());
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
        drawn += g.text;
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

// The post store's message after it rebuilt a file whose list of free pages was damaged: one
// long sentence, wider than a screen 1280 pixels wide.
const QString kRebuildMessage = QStringLiteral(
    "게시물 DB 파일의 빈 페이지 목록이 손상되어 게시물을 저장할 수 없었습니다. 파일을 다시 만들어 "
    "고쳤습니다. 저장되어 있던 게시물은 읽음·스크랩 상태와 함께 모두 그대로 남아 있고, 저장하지 못한 "
    "게시물은 다음 갱신 때 다시 가져옵니다.");

// A page's alert with emoji among the words and a run of them too long for any line.
const QString kEmojiMessage = QStringLiteral(
                                  "오늘의 소식 😀 새 글이 올라왔습니다 👨‍👩‍👧 가족 사진과 🇰🇷 "
                                  "태극기, "
                                  "그리고 끝없는 웃음: ") +
                              QString(QStringLiteral("😀😂")).repeated(60);

struct ScreenMessage {
    const char* name;
    const QString* text;
    unsigned type;
    int leastLines800, leastLines1280;  // the lines it needs on either screen
};
const ScreenMessage kScreenMessages[] = {
    {"mend", &kMendMessage, VMB_OK | VMB_ICONINFORMATION, 4, 3},
    {"rebuild", &kRebuildMessage, VMB_OK, 2, 1},
    {"emoji", &kEmojiMessage, VMB_OK, 4, 3},
};

// Checks one box as it shows: on the screen, every character whole and inside the text rectangle,
// lines broken between words where the text has blanks, and no ink of the text beside it. Returns
// what is wrong.
QStringList FaultsOfBoxOnScreen(CVexoMessageBox& box, const QString& text, const QRect& area,
                                bool blanksBreak)
{
    QStringList faults;
    if (!area.contains(box.frameGeometry()))
        faults << QStringLiteral("the box leaves the screen");
    const QRect rect = box.TextRect();
    const QList<CVexoMessageBox::Glyph> glyphs = box.LayoutCharacters();
    int at = -1;
    int previous = -1;
    for (qsizetype k = 0; k < glyphs.size(); ++k) {
        const CVexoMessageBox::Glyph& glyph = glyphs[k];
        if (glyph.text.front().isLowSurrogate() || glyph.text.back().isHighSurrogate())
            faults << QStringLiteral("a character is cut in half at %1").arg(k);
        if (glyph.at.x() < rect.left() || glyph.at.x() + glyph.width > rect.right() + 1)
            faults << QStringLiteral("'%1' lies outside the text").arg(glyph.text);
        at = static_cast<int>(text.indexOf(glyph.text, at + 1));
        if (k > 0 && glyph.at.y() != glyphs[k - 1].at.y() && blanksBreak) {
            const QString between = text.mid(previous + 1, at - previous - 1);
            if (!between.contains(u' ') && !between.contains(u'\n'))
                faults << QStringLiteral("a line breaks inside a word: ") + text.mid(previous - 8, 9) + u'|' +
                              text.mid(at, 8);
        }
        previous = at + static_cast<int>(glyph.text.size()) - 1;
    }
    if (at < 0)
        faults << QStringLiteral("the text is not all drawn");
    // Ink beside the text rectangle, on the rows of its lines: the margins stay empty.
    const QImage shot = box.grab().toImage();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x : {rect.left() - 8, rect.left() - 3, rect.right() + 3, rect.right() + 8}) {
            if (qGray(shot.pixel(x, y)) < 200) {
                faults << QStringLiteral("ink beside the text at %1,%2").arg(x).arg(y);
                return faults;
            }
        }
    }
    return faults;
}

// args: the screen width and height the child's screen must have, the folder for pictures. Opens
// each message over an owner at the screen's left edge and over one near its right edge, checks
// the box (FaultsOfBoxOnScreen); prints what is wrong and returns 1, or prints each box's width
// and lines and returns 0.
VEXO_TEST_CHILD(vexo_message_box_on_screen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize wanted(args.value(0).toInt(), args.value(1).toInt());
    if (screen == nullptr || screen->geometry().size() != wanted) {
        std::cerr << "the screen is not " << wanted.width() << "x" << wanted.height() << "\n";
        return 2;
    }
    const QRect area = screen->availableGeometry();
    int failures = 0;
    for (const ScreenMessage& message : kScreenMessages) {
        for (const int ownerX : {0, area.right() - 300}) {
            QWidget owner;
            owner.setGeometry(ownerX, 0, 300, 200);
            owner.show();
            CVexoMessageBox box(*message.text, message.type, &owner, QString(), 0);
            box.InitDialog();
            box.show();
            const QRect frame = box.frameGeometry();
            std::cout << message.name << ", owner at " << ownerX << ": box " << frame.width() << "x"
                      << frame.height() << " at x " << frame.x() << ", " << box.LineCount() << " lines\n";
            if (ownerX == 0 && !args.value(2).isEmpty())
                box.grab().save(QDir(args.value(2))
                                    .filePath(QStringLiteral("%1-%2.png")
                                                  .arg(QString::fromLatin1(message.name))
                                                  .arg(wanted.width())));
            const QStringList faults =
                FaultsOfBoxOnScreen(box, *message.text, area, message.text != &kEmojiMessage);
            for (const QString& fault : faults)
                std::cerr << message.name << ": " << fault.toStdString() << "\n";
            failures += static_cast<int>(faults.size());
            const int least = wanted.width() <= 800 ? message.leastLines800 : message.leastLines1280;
            if (box.LineCount() < least)
                std::cerr << message.name << ": the message was not given its lines\n";
            failures += box.LineCount() < least ? 1 : 0;
        }
    }
    return failures == 0 ? 0 : 1;
}

// A sentence wider than the screen, on a screen of 1280 by 800 and one of 800 by 600: the box
// stays on the screen and its text inside it, wrapped between words, every character whole.
TEST_F(MessageBoxTest, LongMessagesFitTheScreenAndBreakBetweenWords)
{
    for (const QSize size : {QSize(800, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        const QString config =
            QDir(home().root()).filePath(QStringLiteral("screen%1.json").arg(size.width()));
        {
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(
                QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": %1, "
                               "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                    .arg(size.width())
                    .arg(size.height())
                    .toUtf8());
        }
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
        const vexo::test::ChildOutcome outcome =
            vexo::test::RunChild(QStringLiteral("vexo_message_box_on_screen"),
                                 {QString::number(size.width()), QString::number(size.height()),
                                  qEnvironmentVariable("VEXO_MSGBOX_DIR")});
        qputenv("QT_QPA_PLATFORM", platform);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
        std::cout << size.width() << "x" << size.height() << " screen:\n"
                  << outcome.standardOutput.toStdString();
    }
}

// A box given no caption says whose it is: "VEXO" is drawn in its caption.
TEST_F(MessageBoxTest, BoxWithoutACaptionIsGivenTheProgramsName)
{
    CVexoMessageBox box(QStringLiteral("Saved."), VMB_OK, nullptr, QString(), 0);
    box.InitDialog();
    box.show();
    EXPECT_EQ(box.GetWindowText(), QStringLiteral("VEXO"));
    // The same caption bare, for comparison: the box's caption carries the text.
    CSkinDialog bare(IDD_VEXO_MESSAGEBOX, nullptr, QString());
    bare.InitDialog();
    bare.resize(box.size());
    bare.show();
    const QImage shot = box.grab().toImage();
    const QImage empty = bare.grab().toImage();
    const QRect title = box.TitleRect();
    ASSERT_FALSE(title.isEmpty());
    int differing = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            differing += shot.pixel(x, y) != empty.pixel(x, y) ? 1 : 0;
    EXPECT_GT(differing, 20);
    if (const QString out = qEnvironmentVariable("VEXO_MSGBOX_DIR"); !out.isEmpty())
        shot.save(QDir(out).filePath(QStringLiteral("no-caption.png")));
}

}  // namespace
