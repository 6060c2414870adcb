// The channel dialog as a window: each mode's rows and buttons, the values it exchanges, the
// new-group button, and the new-channel wizard against pages and feeds served on 127.0.0.1, up to
// a registered channel filed in the subscription model.
#include "subscriptions/dlg_channel.h"
#include "subscriptions/dlg_channel_pane.h"
#include "subscriptions/repository_records.h"

#include "controls/skin_list_box.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "repository_fakes.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

using namespace channel_dlg;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordedRequest;
using vexo::test::WaitUntil;

namespace {

QByteArray Rss(const QByteArray& title, const QByteArray& link = "http://example.org/home")
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title + "</title><link>" + link +
           "</link><description>About " + title + "</description><image><url>http://example.org/" + title +
           ".png</url></image><item><title>one</title></item></channel></rss>";
}

// The href goes in as given, which lets a test announce a relative address: "two.xml" on the page
// /blog/ means /blog/two.xml, while "/one.xml" means the server root.
QByteArray RssLink(const QByteArray& href)
{
    return "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"" + href + "\">";
}

// Stands in for the subscription pane behind the dialog. The answers are plain public fields that
// a test sets up front or changes between two calls, and the counters and titles record what the
// dialog asked for.
class FakeDialogPane : public IChannelDialogPane {
public:
    QList<TopItem> items;
    int32_t current = 0;
    // Makes the group modes 100 and 110 show their synchronisation row.
    bool syncOn = false;
    // What the new-group command files (inserted at `newGroupPosition`); 0: cancelled.
    TopItem newGroup;
    // An index into `items`, system groups included, so it can differ from the row the group gets
    // in the dialog's combo. It must lie between 0 and the size of `items`.
    int newGroupPosition = 0;
    int newGroupRuns = 0;
    QList<QPair<QString, QString>> logins;  // one answer per prompt; none left: cancelled
    QStringList loginTitles;

    QList<TopItem> TopLevelItems() const override { return items; }
    int32_t CurrentGroupId() const override { return current; }
    // The group is put into `items` before its id is returned, so a caller that reads
    // TopLevelItems() again afterwards finds it there. Cancelled runs are counted too.
    int32_t NewGroup(QWidget*) override
    {
        ++newGroupRuns;
        if (newGroup.id != 0) {
            items.insert(newGroupPosition, newGroup);
        }
        return newGroup.id;
    }
    // The title is recorded before the answers are looked at, so a cancelled prompt still counts
    // in `loginTitles`. On cancel, `id` and `password` are left as they came in.
    bool AskChannelLogin(QWidget*, const QString& title, QString& id, QString& password) override
    {
        loginTitles.append(title);
        if (logins.isEmpty()) {
            return false;
        }
        const auto answer = logins.takeFirst();
        id = answer.first;
        password = answer.second;
        return true;
    }
    bool IsSyncOn() const override { return syncOn; }
};

// Answers every message box that opens with its first button and keeps its title and text.
class BoxWatcher {
public:
    // Polling from a timer is what makes this work: a modal box holds up the code that opened it,
    // but timers keep firing in the event loop that runs meanwhile. Create the watcher before the
    // action that opens the box, or the test hangs in that action.
    BoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast gives null both when no modal window is open and when the active one is of
            // another kind. Such a tick does nothing and the next one looks again.
            auto* box = dynamic_cast<CVexoMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            QString text;
            // The text is put together again from the laid-out characters, so it is what the box
            // draws. Blanks are then dropped, and expected texts go through NoBlanks() to match,
            // so the layout's treatment of spaces cannot affect a comparison.
            for (const CVexoMessageBox::Glyph& glyph : box->LayoutCharacters()) {
                text += glyph.text;
            }
            // Title and text are taken before the button is pressed, because the press answers the
            // box and the next tick must not find it again.
            titles.append(box->windowTitle());
            texts.append(text.remove(QLatin1Char(' ')));
            box->OnButton(0);
        });
        timer_.start();
    }
    QStringList titles;
    QStringList texts;

private:
    QTimer timer_;
};

// Sends the characters one by one as key presses, so an edit applies its input rules such as the
// maximum length. The key code is irrelevant here, since the edit inserts the event's text.
void TypeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// For keys that act by their code and carry no text, such as Escape. sendEvent() delivers before
// it returns, so the event may live on the stack and the effect can be checked on the next line.
void PressKey(QWidget* widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Takes its argument by value, so the caller's string stays as it was. Just the plain space is
// removed; line breaks and non-breaking spaces remain, exactly as in BoxWatcher.
QString NoBlanks(QString text)
{
    return text.remove(QLatin1Char(' '));
}

// Gives null if the control is not a T. Callers use the result without a check, so T has to be the
// control's real class or one of its bases.
template <class T>
T* Get(const CDlg_Channel& dlg, int id)
{
    return dynamic_cast<T*>(dlg.Control(id));
}

class ChannelDialogTest : public vexo::test::PrivateHomeTest {
protected:
    // As a fixture member it outlives the dialogs, which are locals of the test bodies and are
    // given its address.
    FakeDialogPane pane_;
};

// ---------------------------------------------------------------------------------------------
// Modes

struct ModeCase {
    int mode;
    // Modes 100 and 110 each appear twice in the table, once per value; the two rows differ in
    // IDC_SYNC_GROUP and nothing else.
    bool syncOn;
    const char* title;
    // The window height at the fixed width of 460. The expected button row is computed from it.
    int height;
    const char* nameLabel;  // "" when the name row is not shown
    QList<int> shown;       // controls of the rows on show (labels included)
};

// Runs the dialog through its modes and checks title, size, visible controls, and that the layout
// leaves no overlap. Exact positions of the lower rows are left to ChannelRowsSitWhereTheyBelong.
TEST_F(ChannelDialogTest, EachModeShowsItsRowsStackedInsideTheWindow)
{
    // Each id here is checked in every mode, so leaving one out of a case's `shown` list asserts
    // that it is hidden. A new control has to be added here too, or neither its visibility nor its
    // overlaps are tested.
    const QList<int> kAll = {IDC_WIZARD_COMMENT, IDC_NAME,         IDC_GROUP,          IDC_DESCRIPTION,
                             IDC_HOME_URL,       IDC_FEED_URL,     IDC_INTERVAL,       IDC_AUTO_INTERVAL,
                             IDC_KEYWORD,        IDC_SCAN_OPTION,  IDC_EXCLUDE_SEARCH, IDC_AUTO_DELETE,
                             IDC_KEEP_COUNT,     IDC_KIND_PODCAST, IDC_KIND_CHANNEL,   IDC_SYNC_GROUP,
                             IDC_NO_NOTIFY,      IDC_OPEN_SOURCE,  IDC_READ_UNREAD,    IDC_CANDIDATES,
                             IDC_KEEP_VALUE,     IDC_RADIO_1215,   IDC_SPIN,           IDC_PROGRESS};
    const ModeCase cases[] = {
        {100,
         false,
         "그룹 등록정보",
         410,
         "그룹명",
         {IDC_NAME, IDC_DESCRIPTION, IDC_INTERVAL, IDC_AUTO_INTERVAL, IDC_AUTO_DELETE, IDC_KEEP_COUNT,
          IDC_NO_NOTIFY, IDC_OPEN_SOURCE, IDC_READ_UNREAD}},
        {100,
         true,
         "그룹 등록정보",
         410,
         "그룹명",
         {IDC_NAME, IDC_DESCRIPTION, IDC_INTERVAL, IDC_AUTO_INTERVAL, IDC_AUTO_DELETE, IDC_KEEP_COUNT,
          IDC_SYNC_GROUP, IDC_NO_NOTIFY, IDC_OPEN_SOURCE, IDC_READ_UNREAD}},
        {101,
         false,
         "채널 등록정보",
         480,
         "채널명",
         {IDC_NAME, IDC_DESCRIPTION, IDC_HOME_URL, IDC_FEED_URL, IDC_INTERVAL, IDC_AUTO_INTERVAL,
          IDC_EXCLUDE_SEARCH, IDC_AUTO_DELETE, IDC_KEEP_COUNT, IDC_KIND_PODCAST, IDC_KIND_CHANNEL,
          IDC_NO_NOTIFY, IDC_OPEN_SOURCE, IDC_READ_UNREAD}},
        {102,
         false,
         "보관함 등록정보",
         305,
         "보관함명",
         {IDC_NAME, IDC_DESCRIPTION, IDC_OPEN_SOURCE, IDC_READ_UNREAD}},
        {103,
         false,
         "자동검색 등록정보",
         335,
         "자동검색명",
         {IDC_NAME, IDC_DESCRIPTION, IDC_KEYWORD, IDC_OPEN_SOURCE, IDC_READ_UNREAD}},
        {104,
         false,
         "검색 등록정보",
         335,
         "검색명",
         {IDC_NAME, IDC_DESCRIPTION, IDC_KEYWORD, IDC_OPEN_SOURCE, IDC_READ_UNREAD}},
        {110, false, "그룹 등록", 330, "그룹명", {IDC_NAME, IDC_DESCRIPTION}},
        {110, true, "그룹 등록", 330, "그룹명", {IDC_NAME, IDC_DESCRIPTION, IDC_SYNC_GROUP}},
        {111, false, "채널 등록", 450, "", {IDC_WIZARD_COMMENT, IDC_FEED_URL, IDC_SCAN_OPTION}},
        {112, false, "보관함 등록", 305, "보관함명", {IDC_NAME, IDC_DESCRIPTION, IDC_OPEN_SOURCE}},
        {113, false, "자동검색 등록", 385, "자동검색명", {IDC_NAME, IDC_DESCRIPTION, IDC_OPEN_SOURCE}},
        {115, false, "그룹 등록정보", 290, "그룹명", {IDC_NAME, IDC_DESCRIPTION, IDC_OPEN_SOURCE}},
    };
    // The new-channel mode offers an address found on the clipboard, so text left there by
    // something else could change what mode 111 starts with.
    QApplication::clipboard()->clear();
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " sync " << c.syncOn);
        pane_.syncOn = c.syncOn;
        CDlg_Channel dlg(nullptr);
        dlg.SetMode(c.mode);
        dlg.SetPane(&pane_);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dlg.size(), QSize(460, c.height));
        for (int id : kAll) {
            // isVisible() is true just for children of a window that is itself on screen, so this
            // check has to follow show().
            EXPECT_EQ(dlg.Control(id)->isVisible(), c.shown.contains(id)) << "control " << id;
        }
        if (*c.nameLabel != '\0') {
            EXPECT_EQ(Get<QLabel>(dlg, IDC_LABEL_NAME)->text(), QString::fromUtf8(c.nameLabel));
            // The first row: label at (18, 90), its edit 10 to the right, client width - 109 wide.
            EXPECT_EQ(dlg.Control(IDC_LABEL_NAME)->geometry(), QRect(18, 90, 65, 21));
            // 93 is 18 + 65 + 10, and 351 is 460 - 109.
            EXPECT_EQ(dlg.Control(IDC_NAME)->geometry(), QRect(93, 90, 351, 16));
            EXPECT_EQ(dlg.Control(IDC_DESCRIPTION)->geometry(), QRect(93, 119, 351, 48));
        }
        // Buttons 12 above the bottom edge; everything shown lies between the header's dotted line
        // and the buttons' one, and no two shown controls overlap.
        const int buttonsTop = c.height - 12 - 25;
        EXPECT_EQ(dlg.Control(IDC_CANCEL)->y(), buttonsTop);
        QList<QWidget*> shown;
        for (int id : kAll) {
            if (dlg.Control(id)->isVisible()) {
                shown.append(dlg.Control(id));
            }
        }
        for (QWidget* w : shown) {
            EXPECT_GE(w->y(), 90) << w->metaObject()->className();
            // QRect::bottom() is the last row inside the rectangle, y + height - 1. In a window
            // 305 high the limit is 268 - 12 = 256.
            EXPECT_LE(w->geometry().bottom(), buttonsTop - 12) << w->metaObject()->className();
            EXPECT_LE(w->geometry().right(), 459);
            for (QWidget* other : shown) {
                if (other != w) {
                    // Rectangles that merely touch do not intersect, so adjacent controls pass.
                    EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                        << w->metaObject()->className() << " and " << other->metaObject()->className();
                }
            }
        }
        if (c.mode == kModeNewChannel) {
            // Three buttons 73 wide with gaps of 10 take 239 of the 460, so the centred row starts
            // at 110; next follows at 193 and cancel at 276.
            EXPECT_EQ(dlg.Control(IDC_NEXT)->geometry(), QRect(193, buttonsTop, 73, 25));
            EXPECT_EQ(dlg.Control(IDC_CANCEL)->x(), 276);
            EXPECT_EQ(dlg.Control(IDC_BACK)->x(), 110);
            EXPECT_FALSE(dlg.Control(IDC_BACK)->isEnabled());
            EXPECT_FALSE(dlg.Control(IDC_REGISTER)->isVisible());
            EXPECT_EQ(Get<QLabel>(dlg, IDC_LABEL_FEED_URL)->text(), "URL");
            EXPECT_TRUE(Get<QLabel>(dlg, IDC_LABEL_FEED_URL)->font().bold());
            EXPECT_EQ(Get<QLabel>(dlg, IDC_WIZARD_COMMENT)->text(), LoadLangString(51489));
            EXPECT_EQ(dlg.DefaultButton(), dlg.Control(IDC_NEXT));
        } else {
            // With two buttons the row takes 156, so it starts at 152 and cancel follows at 235.
            EXPECT_EQ(dlg.Control(IDC_REGISTER)->geometry(), QRect(152, buttonsTop, 73, 25));
            EXPECT_EQ(dlg.Control(IDC_CANCEL)->x(), 235);
            EXPECT_FALSE(dlg.Control(IDC_NEXT)->isVisible());
            EXPECT_EQ(dlg.DefaultButton(), dlg.Control(IDC_REGISTER));
        }
        dlg.reject();
    }
}

// Pins the exact rows of the channel properties. No pane is set, so this also shows that the mode
// opens without one.
TEST_F(ChannelDialogTest, ChannelRowsSitWhereTheyBelong)
{
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeChannelProperties);
    dlg.m_nTotalCount = 12;
    dlg.m_nUnreadCount = 5;
    dlg.show();
    struct Case {
        int id;
        QRect rect;
    };
    // From the interval row down to the open-source row the step is 28: 226, 254, 282, 310, 338,
    // 366. The keep count, 16 high, sits 3 below the top of its 21-high check at 282, which
    // roughly centres it on the check.
    const Case cases[] = {
        {IDC_HOME_URL, {93, 177, 351, 16}},       {IDC_FEED_URL, {93, 203, 351, 16}},
        {IDC_INTERVAL, {93, 226, 100, 16}},       {IDC_AUTO_INTERVAL, {203, 226, 150, 21}},
        {IDC_EXCLUDE_SEARCH, {93, 254, 351, 21}}, {IDC_AUTO_DELETE, {93, 282, 100, 21}},
        {IDC_KEEP_COUNT, {213, 285, 35, 16}},     {IDC_KIND_PODCAST, {93, 310, 100, 21}},
        {IDC_KIND_CHANNEL, {203, 310, 100, 21}},  {IDC_NO_NOTIFY, {93, 338, 357, 21}},
        {IDC_OPEN_SOURCE, {93, 366, 357, 21}},    {IDC_READ_UNREAD, {18, 397, 424, 21}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dlg.Control(c.id)->geometry(), c.rect) << c.id;
    }
    // The total comes first and the unread count second; the two differ so that a swap would show.
    EXPECT_EQ(Get<QLabel>(dlg, IDC_READ_UNREAD)->text(),
              "선택한 채널에서는 12개의 글 중 5개를 읽지 않았습니다.");
    dlg.reject();
}

// A channel whose last fetch failed shows why under its read/unread line, whole: a long cause wraps
// at words, and the dialog grows by the lines it takes, so the buttons stay clear of them.
TEST_F(ChannelDialogTest, PropertiesOfAFailedChannelSayWhyInFull)
{
    // The same dialog without a cause serves as the baseline for measuring how much the failure
    // text makes the window grow.
    CDlg_Channel plain(nullptr);
    plain.SetMode(kModeChannelProperties);
    plain.show();
    // The endings prove that a cause is not cut short. In the 404 case the bytes C2 A0 are a
    // non-breaking space, which keeps "HTTP" and the code on one line. The literal is split there
    // because a hex escape takes in all hex digits that follow, so "\xA0404" would be read as one
    // escape.
    const struct {
        int32_t failure;
        int32_t status;
        const char* ending;  // the cause ends so
    } cases[] = {
        {FETCH_FAILURE_TIMED_OUT, 0, "초과되었습니다."},
        {FETCH_FAILURE_HTTP_STATUS, 404,
         "(HTTP\xC2\xA0"
         "404)"},
        {FETCH_FAILURE_LOGIN, 0, "확인해주세요."},
        {FETCH_FAILURE_NOT_XML, 0, "주소입니다."},
    };
    for (const auto& c : cases) {
        CRSSChannel failed(1, QStringLiteral("Failed"), QString(), 0, QString(), 0, 0);
        failed.fetchFailure = c.failure;
        failed.fetchFailureStatus = c.status;
        const QString cause = FetchFailureLine(failed);
        // Asserted before a dialog is built, since the size checks below mean little for a wrong
        // or empty cause.
        ASSERT_TRUE(cause.endsWith(QString::fromUtf8(c.ending))) << cause.toStdString();
        CDlg_Channel dlg(nullptr);
        dlg.SetMode(kModeChannelProperties);
        dlg.m_nTotalCount = 12;
        dlg.m_nUnreadCount = 5;
        dlg.m_strFetchFailure = cause;
        dlg.show();
        const QLabel* line = Get<QLabel>(dlg, IDC_READ_UNREAD);
        EXPECT_TRUE(line->text().endsWith(QLatin1Char('\n') + cause));
        // Every line of it fits: across, wrapped at words; down, in the label's height.
        EXPECT_TRUE(line->wordWrap());
        // heightForWidth() is the height the wrapped text needs at the label's present width;
        // anything above the real height would be clipped.
        EXPECT_LE(line->heightForWidth(line->width()), line->height()) << cause.toStdString();
        EXPECT_LE(line->geometry().right(), dlg.width());
        // 21 is the label's height when it holds the read/unread line alone. A label grown to 63,
        // for example, must make the window exactly 42 taller than the plain one.
        EXPECT_EQ(dlg.height() - plain.height(), line->height() - 21) << cause.toStdString();
        EXPECT_LE(line->geometry().bottom(), dlg.Control(IDC_REGISTER)->geometry().top());
        // At least two text lines: the read/unread line and the cause under it.
        EXPECT_GE(line->height(), 2 * QFontMetrics(line->font()).height());
        // Pictures for looking at by eye, saved when the variable names a directory; no check
        // depends on them. The failure code in the file name keeps the cases apart.
        if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
            dlg.grab().save(qEnvironmentVariable("VEXO_TEST_SHOTS") +
                            QStringLiteral("/channel_failed_%1.png").arg(c.failure));
        dlg.reject();
    }
    plain.reject();
}

// A group's properties can stand for channels that disagree. Such a mixed value has to come back
// as it went in, unless the user changes that control.
TEST_F(ChannelDialogTest, GroupPropertiesShowMixedValuesAndKeepThemUnlessChanged)
{
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeGroupProperties);
    dlg.m_strName = QStringLiteral("뉴스");
    // In these fields 0 is off, 1 is on and 2 is mixed. Qt::CheckState numbers them differently (1
    // is partial, 2 is checked), so the values cannot simply be cast to each other.
    dlg.m_nAutoDelete = 2;
    dlg.m_nNoNotify = 2;
    dlg.m_nOpenSource = 1;
    dlg.m_nAutoInterval = 0;
    // -1 is the interval's mixed value: the combo then shows an empty text, and registering gives
    // back -1.
    dlg.m_nRefreshInterval = -1;
    dlg.show();
    EXPECT_EQ(Get<QCheckBox>(dlg, IDC_AUTO_DELETE)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(Get<QCheckBox>(dlg, IDC_NO_NOTIFY)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(Get<QCheckBox>(dlg, IDC_OPEN_SOURCE)->checkState(), Qt::Checked);
    auto* interval = Get<QComboBox>(dlg, IDC_INTERVAL);
    EXPECT_EQ(interval->count(), 12);
    EXPECT_EQ(interval->currentText(), "");
    EXPECT_EQ(interval->itemText(3), "30분");
    EXPECT_EQ(interval->itemText(9), "24시간");
    EXPECT_EQ(interval->itemText(10), "갱신하지 않음");
    // The one control that is changed. After registering, its field must be 0 while the untouched
    // auto-delete field is still 2.
    Get<QCheckBox>(dlg, IDC_NO_NOTIFY)->setCheckState(Qt::Unchecked);
    dlg.OnRegister();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.GetRefreshInterval(), -1);
    EXPECT_EQ(dlg.m_nAutoDelete, 2);
    EXPECT_EQ(dlg.m_nNoNotify, 0);
    // The test never sets this field, so 30 is the dialog's own default.
    EXPECT_EQ(dlg.m_nKeepValue2, 30);
}

// A single channel has no mixed values, so its checks have two states, unlike those of a group.
TEST_F(ChannelDialogTest, ChannelChecksAreTwoStateAndTheIntervalFollowsTheAutomaticCheck)
{
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeChannelProperties);
    dlg.m_strName = QStringLiteral("c");
    dlg.m_nRefreshInterval = 120;
    dlg.m_nAutoInterval = 1;
    dlg.m_nKeepCount = 200;
    dlg.m_nKeepValue2 = 7;
    dlg.m_nChannelKind = 0;
    dlg.m_nLoginUsed = 1;
    dlg.show();
    for (int id : {IDC_AUTO_DELETE, IDC_AUTO_INTERVAL, IDC_NO_NOTIFY, IDC_OPEN_SOURCE}) {
        EXPECT_FALSE(Get<QCheckBox>(dlg, id)->isTristate()) << id;
    }
    EXPECT_FALSE(dlg.Control(IDC_EXCLUDE_SEARCH)->isEnabled());  // a feed with a log-in
    auto* interval = Get<QComboBox>(dlg, IDC_INTERVAL);
    // The interval is looked up by the item's data, not by its row or wording, so the test does
    // not depend on the order of the list.
    EXPECT_EQ(interval->currentData().toInt(), 120);
    // With the automatic check on, the combo is locked but still shows the stored interval of 120.
    EXPECT_FALSE(interval->isEnabled());
    // click() takes the check from on to off through the signals a mouse click would raise, and
    // that has to unlock the combo.
    Get<QCheckBox>(dlg, IDC_AUTO_INTERVAL)->click();
    EXPECT_TRUE(interval->isEnabled());
    interval->setCurrentIndex(interval->findData(15));
    // The keep count takes four digits at most.
    auto* keep = Get<QLineEdit>(dlg, IDC_KEEP_COUNT);
    EXPECT_EQ(keep->text(), "200");
    // Emptied first, because "200" would leave room for one more digit and the typing would end at
    // "2001".
    keep->clear();
    TypeText(keep, QStringLiteral("12345"));
    EXPECT_EQ(keep->text(), "1234");
    dlg.OnRegister();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.GetRefreshInterval(), 15);
    EXPECT_EQ(dlg.m_nAutoInterval, 0);
    EXPECT_EQ(dlg.m_nKeepCount, 1234);
    // The keep value is not on show in this mode, so the 7 put in has to survive registering
    // unchanged.
    EXPECT_EQ(dlg.m_nKeepValue2, 7);
    EXPECT_EQ(dlg.m_nChannelKind, 0);
}

TEST_F(ChannelDialogTest, RegisterRefusesAnEmptyNameAndCompletesTheFields)
{
    // The third field marks a system group. The combo therefore holds 뉴스 and 블로그, and current id 7
    // selects the latter.
    pane_.items = {{1, QStringLiteral("보관함"), true},
                   {4, QStringLiteral("뉴스"), false},
                   {7, QStringLiteral("블로그"), false}};
    pane_.current = 7;
    struct Case {
        int mode;
        const char* name;
        const char* keyword;
        bool accepted;
        const char* keywordAfter;
        int groupAfter;
    };
    // The name replaces an empty keyword for an automatic search; a scrap box keeps its keyword
    // empty. `keywordAfter` and `groupAfter` are read for accepted rows alone, so their values in
    // the refused rows have no effect.
    const Case cases[] = {
        {kModeNewAutoSearch, "날씨", "", true, "날씨", 7},  // the name stands in for the keyword
        {kModeNewAutoSearch, "날씨", "비", true, "비", 7},
        {kModeNewScrap, "모음", "", true, "", 7},
        {kModeSystemGroupProperties, "", "", false, "", 0},  // an empty name is refused
        {kModeNewGroup, "", "", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // One watcher per case, so its lists start empty. It must exist before the click below,
        // which does not return until the message box of a refused name has been answered.
        BoxWatcher boxes;
        CDlg_Channel dlg(nullptr);
        dlg.SetMode(c.mode);
        dlg.SetPane(&pane_);
        dlg.m_strName = QString::fromUtf8(c.name);
        dlg.m_strKeyword = QString::fromUtf8(c.keyword);
        dlg.show();
        // The group combo leaves out system groups and preselects the current item's group.
        if (c.mode == kModeNewScrap || c.mode == kModeNewAutoSearch) {
            auto* group = Get<QComboBox>(dlg, IDC_GROUP);
            ASSERT_EQ(group->count(), 2);
            EXPECT_EQ(group->currentText(), "블로그");
        }
        static_cast<CSkinButton*>(dlg.Control(IDC_REGISTER))->click();
        // A refusal leaves the dialog open for another try, which is why that branch has to reject
        // it itself.
        EXPECT_EQ(dlg.isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(dlg.result(), IDOK);
            EXPECT_EQ(dlg.GetKeyword(), QString::fromUtf8(c.keywordAfter));
            EXPECT_EQ(dlg.GetGroupId(), c.groupAfter);
            EXPECT_TRUE(boxes.texts.isEmpty());
        } else {
            // Comparing whole lists also asserts that exactly one box appeared.
            EXPECT_EQ(boxes.titles, QStringList{"입력확인"});
            EXPECT_EQ(boxes.texts, QStringList{NoBlanks(LoadLangString(51526))});
            dlg.reject();
        }
    }
    // The system group's name cannot be edited.
    CDlg_Channel system(nullptr);
    system.SetMode(kModeSystemGroupProperties);
    system.show();
    EXPECT_TRUE(Get<QLineEdit>(system, IDC_NAME)->isReadOnly());
    system.reject();
}

// The dialog has to bring its combo up to date after the pane files a group, keeping the pane's
// order and leaving system groups out.
TEST_F(ChannelDialogTest, TheNewGroupButtonInsertsAndSelectsTheNewGroup)
{
    pane_.items = {{4, QStringLiteral("뉴스"), false},
                   {9, QStringLiteral("검색"), true},
                   {7, QStringLiteral("블로그"), false}};
    pane_.current = 4;
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeNewScrap);
    dlg.SetPane(&pane_);
    dlg.m_strName = QStringLiteral("모음");
    dlg.show();
    auto* group = Get<QComboBox>(dlg, IDC_GROUP);
    // Cancelled: nothing changes.
    dlg.OnNewGroupButton();
    EXPECT_EQ(group->count(), 2);
    EXPECT_EQ(group->currentText(), "뉴스");
    // Filed after the system group: it lands between the two others in the combo.
    pane_.newGroup = {12, QStringLiteral("새 그룹"), false};
    // The pane's ids become 4, 9, 12, 7. Without system group 9 the combo holds 4, 12, 7, so the
    // new group is at index 1.
    pane_.newGroupPosition = 2;
    dlg.OnNewGroupButton();
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(group->itemText(1), "새 그룹");
    EXPECT_EQ(group->currentText(), "새 그룹");
    // The cancelled run counts as well.
    EXPECT_EQ(pane_.newGroupRuns, 2);
    // Registering without touching the combo again shows that the new group was really selected
    // and not just displayed.
    dlg.OnRegister();
    EXPECT_EQ(dlg.GetGroupId(), 12);
}

TEST_F(ChannelDialogTest, TheClipboardsFirstLineIsOfferedWithoutASearch)
{
    struct Case {
        const char* clipboard;
        const char* address;
    };
    // The first line ends at CR LF or at a bare LF, and both http and https are taken. Text that
    // is no address leaves the edit empty.
    const Case cases[] = {
        {"http://example.org/feed.xml\r\nsecond line", "http://example.org/feed.xml"},
        {"https://example.org/blog\n", "https://example.org/blog"},
        {"not an address", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        CDlg_Channel dlg(nullptr);
        dlg.SetMode(kModeNewChannel);
        dlg.show();
        EXPECT_EQ(Get<QLineEdit>(dlg, IDC_FEED_URL)->text(), QString::fromUtf8(c.address)) << c.clipboard;
        // An address from the clipboard is a mere suggestion. One set in m_strFeedUrl before
        // show() starts the search by itself, as Open() relies on.
        EXPECT_FALSE(dlg.IsSearchRunning());
        EXPECT_EQ(dlg.WizardState(), kWizardEnterAddress);
        dlg.reject();
    }
    // The clipboard is shared by the whole process, and later dialogs would pick up what is left
    // on it.
    QApplication::clipboard()->clear();
}

// ---------------------------------------------------------------------------------------------
// The wizard against served pages

class ChannelWizardTest : public ChannelDialogTest {
protected:
    // With the clipboard empty, the address in these tests can come from m_strFeedUrl alone.
    void SetUp() override
    {
        ChannelDialogTest::SetUp();
        QApplication::clipboard()->clear();
    }
    // Opens the new-channel dialog on an address (the search starts at once) and waits for it.
    void Open(CDlg_Channel& dlg, const QString& address)
    {
        dlg.SetMode(kModeNewChannel);
        dlg.SetPane(&pane_);
        // This and the fields after it must be set before show(), which starts the search.
        dlg.m_strFeedUrl = address;
        dlg.m_nAutoDelete = 1;
        dlg.m_nKeepCount = 200;
        dlg.show();
        EXPECT_TRUE(dlg.IsSearchRunning());
        // A failed ASSERT leaves this helper but not the test that called it, so the tests check
        // WizardState() for themselves afterwards.
        ASSERT_TRUE(WaitUntil([&dlg] { return !dlg.IsSearchRunning(); }, 20000));
    }
    HttpTestServer server_;
};

// An address that is itself a feed skips the choice of candidates and goes straight to the
// properties.
TEST_F(ChannelWizardTest, ADirectFeedGoesToItsPropertiesAndRegisters)
{
    server_.setReply("/rss", HttpReply::Ok(Rss("Direct")));
    pane_.items = {{4, QStringLiteral("뉴스"), false}};
    CDlg_Channel dlg(nullptr);
    Open(dlg, server_.url("/rss"));
    EXPECT_EQ(dlg.WizardState(), kWizardProperties);
    // The window grows from 450, the height of the address step, to 480, the height of the channel
    // properties.
    EXPECT_EQ(dlg.size(), QSize(460, 480));
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_NAME)->text(), "Direct");
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_HOME_URL)->text(), "http://example.org/home");
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_FEED_URL)->text(), server_.url("/rss"));
    EXPECT_EQ(Get<QLabel>(dlg, IDC_LABEL_FEED_URL)->text(), "XML 주소");
    EXPECT_FALSE(Get<QProgressBar>(dlg, IDC_PROGRESS)->isVisible());
    // The group row replaces the read/unread line; register takes the next button's place.
    EXPECT_TRUE(dlg.Control(IDC_GROUP)->isVisible());
    EXPECT_TRUE(dlg.Control(IDC_NEW_GROUP)->isVisible());
    EXPECT_FALSE(dlg.Control(IDC_READ_UNREAD)->isVisible());
    EXPECT_TRUE(dlg.Control(IDC_REGISTER)->isVisible());
    EXPECT_FALSE(dlg.Control(IDC_NEXT)->isVisible());
    // The place of the next button, between back and cancel, not the 152 of the two-button modes.
    EXPECT_EQ(dlg.Control(IDC_REGISTER)->x(), 193);
    EXPECT_EQ(dlg.DefaultButton(), dlg.Control(IDC_REGISTER));
    // No interval was set before opening, so 60 is what the dialog starts a new channel with.
    EXPECT_EQ(Get<QComboBox>(dlg, IDC_INTERVAL)->currentData().toInt(), 60);
    static_cast<CSkinButton*>(dlg.Control(IDC_REGISTER))->click();
    EXPECT_EQ(dlg.result(), IDOK);
    // The fake's current group is still 0, which matches no item, so the only group on offer is
    // the one registered.
    EXPECT_EQ(dlg.GetGroupId(), 4);
    EXPECT_EQ(dlg.GetRefreshInterval(), 60);
    // Taken from the feed's image element, which Rss() builds from the title "Direct".
    EXPECT_EQ(dlg.m_foundRecord.imageUrl, "http://example.org/Direct.png");
    EXPECT_EQ(dlg.m_nLoginUsed, 0);
    EXPECT_EQ(dlg.m_nKeepCount, 200);
}

TEST_F(ChannelWizardTest, TwoAnnouncedFeedsOfferAChoiceAndBackReturnsStepByStep)
{
    // One link is absolute on the server and one relative to /blog/, so the second candidate must
    // resolve to /blog/two.xml. The third, of the Atom type, must be neither listed nor fetched.
    server_.setReply("/blog/",
                     HttpReply::Ok("<html><head>" + RssLink("/one.xml") + RssLink("two.xml") +
                                       "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/atom\">"
                                       "</head></html>",
                                   "text/html"));
    server_.setReply("/one.xml", HttpReply::Ok(Rss("One")));
    server_.setReply("/blog/two.xml", HttpReply::Ok(Rss("Two", "http://example.org/two")));
    CDlg_Channel dlg(nullptr);
    Open(dlg, server_.url("/blog/"));
    ASSERT_EQ(dlg.WizardState(), kWizardChooseFeed);
    CSkinListBox* list = dlg.CandidateList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), server_.url("/blog/two.xml"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->geometry(), QRect(18, 112, 424, 450 - 173));
    for (int id : {IDC_NAME, IDC_FEED_URL, IDC_SCAN_OPTION, IDC_PROGRESS, IDC_GROUP, IDC_WIZARD_COMMENT}) {
        EXPECT_FALSE(dlg.Control(id)->isVisible()) << id;
    }
    EXPECT_TRUE(dlg.Control(IDC_BACK)->isEnabled());
    EXPECT_FALSE(dlg.Control(IDC_REGISTER)->isVisible());

    // The second row is picked so that a wizard taking the first candidate regardless would show
    // "One" and fail.
    list->SetCurSel(1);
    static_cast<CSkinButton*>(dlg.Control(IDC_NEXT))->click();
    ASSERT_EQ(dlg.WizardState(), kWizardProperties);
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_NAME)->text(), "Two");
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_HOME_URL)->text(), "http://example.org/two");
    EXPECT_EQ(Get<QPlainTextEdit>(dlg, IDC_DESCRIPTION)->toPlainText(), "About Two");

    // Going back one step keeps the candidates, so another can be picked without a new search; the
    // second step back empties the list.
    static_cast<CSkinButton*>(dlg.Control(IDC_BACK))->click();
    EXPECT_EQ(dlg.WizardState(), kWizardChooseFeed);
    EXPECT_EQ(list->count(), 2);
    static_cast<CSkinButton*>(dlg.Control(IDC_BACK))->click();
    EXPECT_EQ(dlg.WizardState(), kWizardEnterAddress);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(dlg.Control(IDC_SCAN_OPTION)->isVisible());
    // The edit keeps the last address it showed, ready for the next search.
    EXPECT_EQ(Get<QLineEdit>(dlg, IDC_FEED_URL)->text(), server_.url("/blog/two.xml"));
    EXPECT_FALSE(Get<QLineEdit>(dlg, IDC_FEED_URL)->isReadOnly());
    EXPECT_FALSE(dlg.Control(IDC_BACK)->isEnabled());
    // Checked at the end, so it covers the search as well as the fetch of the chosen feed.
    for (const RecordedRequest& request : server_.requests()) {
        EXPECT_NE(request.path(), "/atom");
    }
    dlg.reject();
}

TEST_F(ChannelWizardTest, NothingFoundShowsTheStatusAndStaysOnTheAddress)
{
    // Unlike the output of RssLink(), this tag has a line break after its name, no rel, and the
    // href before the type. The page is expected to yield no feed.
    server_.setReply("/page", HttpReply::Ok("<html><head><link\nhref=\"/x.xml\" type=\"application/rss+xml\">"
                                            "</head></html>",
                                            "text/html"));
    // The linked address does serve a valid feed, so the failure comes from how the page is read
    // and not from a dead link.
    server_.setReply("/x.xml", HttpReply::Ok(Rss("X")));
    // Created before Open(), because the message may come up while Open() is still waiting.
    BoxWatcher boxes;
    CDlg_Channel dlg(nullptr);
    Open(dlg, server_.url("/page"));
    // The end of the search and the recording of the box are separate events, so the box gets a
    // wait of its own.
    ASSERT_TRUE(WaitUntil([&boxes] { return !boxes.texts.isEmpty(); }, 5000));
    EXPECT_EQ(boxes.titles, QStringList{"URL 검증 실패"});
    EXPECT_EQ(boxes.texts, QStringList{NoBlanks(LoadLangString(51493))});
    EXPECT_EQ(dlg.WizardState(), kWizardEnterAddress);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Control(IDC_NEXT)->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>(dlg, IDC_FEED_URL)->isReadOnly());
    EXPECT_FALSE(dlg.Control(IDC_PROGRESS)->isVisible());
    dlg.reject();
}

// The server refuses until the right log-in arrives. The user is asked once, and the log-in that
// worked is handed back together with the feed.
TEST_F(ChannelWizardTest, ALogInGivenAfter401StaysWithTheFeed)
{
    // The whole header is compared, so a request without a log-in and one with a wrong log-in both
    // get the 401 that leads to a prompt.
    server_.setHandler([](const RecordedRequest& request) {
        if (request.header("Authorization") != "Basic " + QByteArray("me:pw").toBase64()) {
            return HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"x\"");
        }
        return HttpReply::Ok(Rss("Private"));
    });
    pane_.logins = {{QStringLiteral("me"), QStringLiteral("pw")}};
    CDlg_Channel dlg(nullptr);
    Open(dlg, server_.url("/private.xml"));
    // One prompt, titled with the address that refused access.
    EXPECT_EQ(pane_.loginTitles, QStringList{server_.url("/private.xml")});
    ASSERT_EQ(dlg.WizardState(), kWizardProperties);
    EXPECT_EQ(dlg.m_nLoginUsed, 1);
    // A feed behind a log-in is left out of searches, and the option is fixed.
    EXPECT_EQ(Get<QCheckBox>(dlg, IDC_EXCLUDE_SEARCH)->checkState(), Qt::Checked);
    EXPECT_FALSE(dlg.Control(IDC_EXCLUDE_SEARCH)->isEnabled());
    dlg.OnRegister();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_strLoginId, "me");
    EXPECT_EQ(dlg.m_strLoginPassword, "pw");
    EXPECT_EQ(dlg.m_foundRecord.type, 6);
    EXPECT_EQ(dlg.GetExcludeFromSearch(), 1);
}

TEST_F(ChannelWizardTest, ARefusedLogInClosesTheDialogAfterSayingSo)
{
    // Whatever path or log-in is sent, the answer is 401, so no attempt can succeed.
    server_.setDefaultReply(HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"x\""));
    // One answer for two prompts: "me" with "wrong" is sent and refused, then the second prompt
    // finds the list empty and counts as cancelled.
    pane_.logins = {{QStringLiteral("me"), QStringLiteral("wrong")}};
    BoxWatcher boxes;
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeNewChannel);
    dlg.SetPane(&pane_);
    dlg.m_nScanOption = 0;
    dlg.m_strFeedUrl = server_.url("/private.xml");
    dlg.show();
    // Waits for the window to close and not just for the search to stop, because the message has
    // to be answered in between.
    ASSERT_TRUE(WaitUntil([&dlg] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(boxes.texts, QStringList{NoBlanks(LoadLangString(51495))});
    // The second prompt (after the second try) is the one left unanswered.
    EXPECT_EQ(pane_.loginTitles.size(), 2);
}

TEST_F(ChannelWizardTest, ClosingDuringASlowPageEndsAtOnceWithoutAMessage)
{
    // The reply is marked to stall, so the check is still under way when the dialog is closed.
    HttpReply stalled = HttpReply::Ok("<html>");
    stalled.stall = true;
    server_.setReply("/slow", stalled);
    BoxWatcher boxes;
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeNewChannel);
    dlg.m_strFeedUrl = server_.url("/slow");
    dlg.show();
    // Cancelling after the request has reached the server means that a fetch in progress is
    // interrupted, not one that has yet to begin.
    ASSERT_TRUE(server_.waitForRequests(1));
    EXPECT_TRUE(dlg.IsSearchRunning());
    EXPECT_FALSE(dlg.Control(IDC_NEXT)->isEnabled());
    EXPECT_TRUE(Get<QLineEdit>(dlg, IDC_FEED_URL)->isReadOnly());
    EXPECT_TRUE(dlg.Control(IDC_PROGRESS)->isVisible());
    // The progress timer moves the bar while nothing is known yet.
    ASSERT_TRUE(WaitUntil([&dlg] { return Get<QProgressBar>(dlg, IDC_PROGRESS)->value() > 0; }, 5000));
    // The cancel button stays usable during the check, and it ends the dialog at once.
    auto* cancel = static_cast<CSkinButton*>(dlg.Control(IDC_CANCEL));
    ASSERT_TRUE(cancel->isEnabled());
    QElapsedTimer timer;
    timer.start();
    cancel->click();
    // A generous bound: it allows for a slow machine but fails if closing waits for the stalled
    // reply to finish.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(dlg.IsSearchRunning());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
    QElapsedTimer settle;
    settle.start();
    // Events are processed for another 50 ms, about five ticks of the watcher, so that a message
    // queued by the ended search would still open and be recorded.
    while (settle.elapsed() < 50) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(ChannelWizardTest, EscapeAlsoEndsAHangingCheck)
{
    HttpReply stalled = HttpReply::Ok("<html>");
    stalled.stall = true;
    server_.setReply("/slow", stalled);
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeNewChannel);
    dlg.m_strFeedUrl = server_.url("/slow");
    dlg.show();
    ASSERT_TRUE(server_.waitForRequests(1));
    // The key goes to the dialog itself. No events are processed before the checks below, so the
    // search must have stopped by the time the key press returns.
    PressKey(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.IsSearchRunning());
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

// Registering a discovered feed, filed the way the subscription pane files a new channel.
class ChannelRegistrationTest : public subs_test::RepositoryTest {
protected:
    // Serves the pages, while the subscription model comes from the base class as `pane` and
    // `tree`.
    HttpTestServer server_;
};

TEST_F(ChannelRegistrationTest, ADiscoveredFeedBecomesAChannelOfTheChosenGroup)
{
    // Created with id 0; the id to use from here on is the one InsertTreeItem() returns.
    RecordPtr news(
        new CRSSChannel(0, QStringLiteral("뉴스"), pane->NewUniqueGuid(), 1, QString(), GROUP_TYPE_USER, 0));
    RecordPtr stored;
    const int32_t newsId = pane->InsertTreeItem(news, stored, 0);
    RecordPtr blogs(new CRSSChannel(0, QStringLiteral("블로그"), pane->NewUniqueGuid(), 1, QString(),
                                    GROUP_TYPE_USER, 0));
    const int32_t blogsId = pane->InsertTreeItem(blogs, stored, 0);
    // Selecting 블로그 sets what the dialog should preselect. The test then picks 뉴스, so the chosen
    // group can be told apart from the default one.
    tree.SelectItem(blogsId);

    // The outer page announces no feed itself; the search has to follow its frame to /inner.html.
    server_.setReply("/site/", HttpReply::Ok("<html><head><frameset><frame src=\"/inner.html\"></frameset>"
                                             "</head></html>",
                                             "text/html"));
    server_.setReply("/inner.html",
                     HttpReply::Ok("<html><head>" + RssLink("feed.xml") + "</head></html>", "text/html"));
    // The frame's "feed.xml" is expected here, relative to the outer page /site/. Resolved against
    // /inner.html it would be /feed.xml, for which no reply is set.
    server_.setReply("/site/feed.xml", HttpReply::Ok(Rss("Found")));

    // Declared before the dialog, so it is destroyed after the dialog that holds its address.
    CRepositoryChannelDialogPane dialogPane(*pane, nullptr);
    CDlg_Channel dlg(nullptr);
    dlg.SetMode(kModeNewChannel);
    dlg.SetPane(&dialogPane);
    dlg.m_strFeedUrl = server_.url("/site/");
    dlg.m_nAutoDelete = 1;
    dlg.m_nKeepCount = 200;
    dlg.show();
    ASSERT_TRUE(WaitUntil([&dlg] { return dlg.WizardState() == kWizardProperties; }, 20000));
    EXPECT_EQ(Get<QComboBox>(dlg, IDC_GROUP)->currentText(), "블로그");
    // The combo items carry group ids as data. Had the id been missing, findData() would give -1
    // and clear the selection, and the group checks at the end would fail.
    Get<QComboBox>(dlg, IDC_GROUP)->setCurrentIndex(Get<QComboBox>(dlg, IDC_GROUP)->findData(newsId));
    static_cast<CSkinButton*>(dlg.Control(IDC_REGISTER))->click();
    ASSERT_EQ(dlg.result(), IDOK);

    // The dialog hands back values and files nothing itself, so the record is filled from its
    // getters here and then inserted.
    RecordPtr channel(new CRSSChannel(0, dlg.GetName(), pane->NewUniqueGuid(), 0, dlg.GetDescription(),
                                      CHANNEL_TYPE_FEED, 0));
    channel->xmlUrl = dlg.GetFeedUrl();
    channel->htmlUrl = dlg.GetHomeUrl();
    // The group id decides the channel's place in the tree, as the parent check at the end
    // confirms.
    channel->groupId = dlg.GetGroupId();
    channel->feedInterval = dlg.GetRefreshInterval();
    channel->keepCount = dlg.m_nKeepCount;
    channel->imageUrl = dlg.m_foundRecord.imageUrl;
    RecordPtr inserted;
    const int32_t id = pane->InsertTreeItem(channel, inserted, 0);
    ASSERT_GT(id, 0);

    RecordPtr filed;
    // Looks the channel up afresh by its address instead of trusting `inserted`, so the checks
    // below see what was really filed.
    ASSERT_TRUE(pane->FindChannelByUrl(server_.url("/site/feed.xml"), filed));
    EXPECT_EQ(filed->title, "Found");
    EXPECT_EQ(filed->groupId, newsId);
    EXPECT_EQ(filed->feedInterval, 60);
    EXPECT_EQ(filed->imageUrl, "http://example.org/Found.png");
    // The tree has to agree with the record's groupId, since the two are read from different
    // places.
    EXPECT_EQ(tree.ParentItem(id), newsId);
}

}  // namespace
