// The main window's post, page, view and search commands, driven headless: a recording stand-in
// for the window and its panes, a real list of posts on show and a real subscription model.

#include "mainwnd/main_commands.h"

#include "controls/splitter_ctrl.h"
#include "core/language_strings.h"
#include "core/vexo_messages.h"
#include "mainwnd/main_commands_open.h"
#include "mainwnd/notify_window.h"
#include "platform/window.h"
#include "store/db_messages.h"
#include "store/db_request.h"
#include "store/db_result.h"
#include "store/post_store.h"
#include "store/post_store_host.h"
#include "subscriptions/repository.h"
#include "views/current_list.h"
#include "views/enclosure_manager.h"
#include "views/link_action.h"
#include "views/page_styles.h"

#include "mainwnd/main_window_fakes.h"
#include "subscriptions/repository_part_fakes.h"
#include "support/wait_until.h"
#include "views/current_list_fakes.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace {

using namespace vexo::test;
using platform::LPARAM;
using platform::WPARAM;

// Passes a pointer to the text's own UTF-16 data, not a copy. The string must live until the
// message is served, which holds for a temporary in a Send call but would not for a posted
// message.
WPARAM TextParam(const QString& text)
{
    return reinterpret_cast<WPARAM>(text.utf16());
}

// Writes each action into `calls` as one line of text, while the public flags decide what the
// queries answer. Tests compare the whole list, so a wrong order or an extra call fails as surely
// as a missing one.
class FakeCommandWindow : public IMainCommandWindow {
public:
    bool IsClosing() const override { return closing; }
    bool IsFirstLayoutDone() const override { return laidOut; }
    int MessageBox(const QString& text, unsigned) override
    {
        calls << QStringLiteral("box ") + text;
        return 1;
    }
    void RestoreAndActivate() override { calls << QStringLiteral("restore"); }
    bool HasPostView() const override { return postView; }
    bool HasPostViewBrowser() const override { return postViewBrowser; }
    void ShowPage(const QString& contents, const QString& topBar, const QString& pageKey, int mode) override
    {
        // Only the mode and the key go into the line. In the tests mode 1 comes with a post's page
        // and mode 2 with a list page; the long texts are kept in lastContents and lastTopBar.
        calls << QStringLiteral("page %1 %2").arg(mode).arg(pageKey);
        lastContents = contents;
        lastTopBar = topBar;
    }
    void ShowUrl(const QString& url) override { calls << QStringLiteral("url ") + url; }
    void ToggleViewMode(bool toggle, int mode) override
    {
        calls << QStringLiteral("viewmode %1 %2").arg(toggle).arg(mode);
    }
    CSplitterCtrl* PostViewSplitter() override { return inner; }
    CSplitterCtrl* MainSplitter() override { return outer; }
    bool HasRightPane() const override { return rightPane; }
    void ForwardLayout() override { calls << QStringLiteral("forward"); }
    void FocusAddressBar() override { calls << QStringLiteral("address"); }
    platform::LRESULT SendToRightPane(platform::UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The message number is written in hexadecimal, as in "right 80fd 3 4". The 77 returned
        // lets a test see that the pane's answer is passed back.
        calls << QStringLiteral("right %1 %2 %3").arg(message, 0, 16).arg(wParam).arg(lParam);
        return 77;
    }
    bool HasSubscriptionPane() const override { return subscriptionPane; }
    // Switching subscriptionPane off also takes the records away, so one flag stands for a window
    // without the pane.
    CDlg_Repository* SubscriptionRecords() override { return subscriptionPane ? records : nullptr; }
    bool ShowItemPosts(int32_t itemId) override
    {
        calls << QStringLiteral("items %1").arg(itemId);
        return true;
    }
    void SelectItemByGuid(const QString& guid) override { calls << QStringLiteral("select ") + guid; }
    int RunChannelDialog(int mode, const QString& url, int flag) override
    {
        calls << QStringLiteral("dialog %1 '%2' %3").arg(mode).arg(url).arg(flag);
        return dialogResult;
    }
    void ShowItemNotice(int32_t itemId, int kind) override
    {
        calls << QStringLiteral("notice %1 %2").arg(itemId).arg(kind);
    }
    platform::LRESULT SendToSubscriptionPane(platform::UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // wParam is turned back into text here, while the sender's string is still alive. The
        // answer 5 is there to be found again as the command's result.
        calls << QStringLiteral("pane %1 %2 %3").arg(message, 0, 16).arg(CommandText(wParam)).arg(lParam);
        return 5;
    }
    bool TrackScrapBoxMenu() override
    {
        calls << QStringLiteral("scrapmenu");
        return scrapMenuShown;
    }
    // Menu commands map to box ids by their distance from 32800. The first folder command gives 0,
    // which stands for an entry without a box, and the one four further on gives box 4.
    int GetScrapBoxId(unsigned command) override { return static_cast<int>(command) - 32800; }
    platform::WindowHandle ScrapMenuTarget() override { return target; }
    void ShowIntegratedSearch(const QString& pageFile) override
    {
        calls << QStringLiteral("search ") + pageFile;
    }

    bool closing = false;
    bool laidOut = true;
    bool postView = true;
    bool postViewBrowser = true;
    bool rightPane = true;
    bool subscriptionPane = true;
    // Not owned: it points at the fixture's repository.
    CDlg_Repository* records = nullptr;
    int dialogResult = 0;
    bool scrapMenuShown = true;
    CSplitterCtrl* inner = nullptr;
    CSplitterCtrl* outer = nullptr;
    platform::WindowHandle target;
    QStringList calls;
    QString lastContents;
    QString lastTopBar;
};

// The window a scrap-box menu reports to: records the boxes it is sent.
class ScrapTarget : public platform::Window {
public:
    platform::LRESULT windowProc(platform::UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // wParam is unsigned, so it is cast back to int to keep a box id of -1 readable.
        if (message == CMainCommands::kScrapToMessage)
            boxes << static_cast<int>(wParam);
        return platform::Window::windowProc(message, wParam, lParam);
    }
    QList<int> boxes;
};

using mainwnd_fakes::IdleStoreHost;
using mainwnd_fakes::NoPostStoreLinks;
using mainwnd_fakes::RecordingSearch;

// Posts 1..count of a channel, post 1 newest; the listed ones read.
RSSPostListPtr MakePosts(int32_t channelId, int count, const QSet<int>& read = {})
{
    // Numbers, subjects and addresses follow from the id, so a test can tell from "Post 2" which
    // post it got. `read` holds the ids that start out as read.
    RSSPostListPtr posts(new RSSPostList);
    for (int id = 1; id <= count; ++id) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->number = id;
        post->channelId = channelId;
        post->subject = QStringLiteral("Post %1").arg(id);
        post->url = QStringLiteral("http://example.com/post/%1").arg(id);
        post->read = read.contains(id) ? 1 : 0;
        // The span shrinks as the id grows: post 1 gets 9999, post 2 gets 9998. Posts in order of
        // id are therefore also in order from newest to oldest.
        post->pubdate = platform::DateTime(2020, 1, 1, 0, 0, 0) + platform::DateTimeSpan(0, 0, 10000 - id, 0);
        posts->append(post);
    }
    return posts;
}

// Puts the real commands, post list, repository and post store between recording fakes. Tests send
// window messages through Send and then look at window.calls, the list or the store. `commands`
// keeps references to members declared above it, so those have to stay above it.
class MainCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(LoadPostListStyle(QString())); }

    void SetUp() override
    {
        // The store fake and the list refer to each other; both ends have to be tied before a
        // channel is shown.
        store.list = &list;
        list.SetLinks({&host, &store, &pane, &settings});
        list.SetListView(&view);
        list.SetPagingEnabled(true);
        repository = std::make_unique<CDlg_Repository>(records.tree, records.Links());
        RecordPtr group(
            new CRSSChannel(0, QStringLiteral("group"), repository->NewUniqueGuid(), 1, QString(), 0, 0));
        RecordPtr stored;
        // InsertTreeItem gives out the group's id, which AddChannel puts into each new channel, so
        // the group has to come first.
        groupId = repository->InsertTreeItem(group, stored, 0);
        groupGuid = group->guid;
        channelId = AddChannel(QStringLiteral("channel"));
        window.records = repository.get();
    }

    // Group and flags are set before the channel goes into the repository; the id that AddItem
    // gives out is returned.
    int32_t AddChannel(const QString& title, int32_t flags = 0)
    {
        RecordPtr channel(new CRSSChannel(0, title, repository->NewUniqueGuid(), 0, QString(), 0, 0));
        channel->groupId = groupId;
        channel->flags = flags;
        return repository->AddItem(channel);
    }

    void ShowLoaded(const RSSPostListPtr& posts, int32_t channel)
    {
        // Loading takes two steps, as in the program: ShowChannel makes the channel the current
        // one, then OnPostsLoaded delivers its posts. Both get the same channel id. The "key"
        // given here is the page key seen later in calls such as "page 1 key".
        list.ShowChannel(channel, QStringLiteral("key"), 0, false, false, false);
        list.OnPostsLoaded(posts, PostIdListPtr(), channel, 0);
    }

    // The outcome of FindPost is not checked, so ask only for posts that are in the list; callers
    // use the result at once.
    CRefPtr<RSSPost> Post(int32_t id)
    {
        CRefPtr<RSSPost> post;
        list.FindPost(id, post);
        return post;
    }

    // Also demands that the message was taken. A message meant to be left alone has to go to
    // HandleMessage directly, as the table test does.
    platform::LRESULT Send(platform::UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        bool handled = false;
        const platform::LRESULT result = commands.HandleMessage(message, wParam, lParam, handled);
        EXPECT_TRUE(handled) << std::hex << message;
        return result;
    }

    RecordingListView view;
    RecordingHost host;
    RecordingStore store;
    RecordingPane pane;
    MemorySettings settings;
    CRSSCurrentList list;
    subs_test::RepositoryParts records;
    std::unique_ptr<CDlg_Repository> repository;
    int32_t groupId = 0;
    QString groupGuid;
    int32_t channelId = 0;
    FakeCommandWindow window;
    RecordingSearch search;
    IdleStoreHost storeHost;
    // Requests put into this store stay in its queue, where the scrap test takes them out and
    // looks at them.
    CRSSDB postStore{storeHost};
    NoPostStoreLinks storeLinks;
    // The mail program and the desktop's handler of web addresses record what they are handed.
    CMainCommands commands{
        MainCommandLinks{.window = window,
                         .list = list,
                         .postStore = postStore,
                         .postStoreLinks = storeLinks,
                         .search = search,
                         .sendMail =
                             [this](const QString& link, const QString& subject, const QString& body) {
                                 // The three parts are joined with '|' so that one string shows
                                 // each of them. mailWorks plays the part of a mail program being
                                 // there or not.
                                 mails << link + u'|' + subject + u'|' + body;
                                 return mailWorks;
                             },
                         .openOutside =
                             [this](const QUrl& url) {
                                 opened << url.toString();
                                 return true;
                             }}};
    // Declared after `commands`, whose lambdas use it, as they do mailWorks and `opened`. That
    // works because the lambdas run only when a message is handled, long after construction.
    QStringList mails;
    bool mailWorks = true;
    QStringList opened;
};

TEST_F(MainCommandsTest, TheTableTakesItsMessagesOnly)
{
    struct Case {
        platform::UINT message;
        WPARAM wParam;
        bool handled;
    };
    const Case cases[] = {
        {WM_VEXO_SPLITTERRECT, 0, true},
        {WM_VEXO_UNUSED80F5, 0, true},
        {WM_VEXO_VIEWTOTAL, 0, true},
        {WM_VEXO_SORTBY, 1, false},  // reaches the default handling
        {platform::WM_COMMAND, ID_NEW_SCRAP_CHANNEL, true},
        {platform::WM_COMMAND, ID_SCRAP_FOLDER_FIRST, true},
        {platform::WM_COMMAND, ID_SCRAP_FOLDER_LAST, true},
        {platform::WM_COMMAND, ID_SCRAP_FOLDER_LAST + 1, false},
        {platform::WM_COMMAND, 34165, false},
        {0x0400, 0, false},
    };
    // Without the subscription pane the scrap commands still have to be taken, even though there
    // is no pane for them to work with.
    window.subscriptionPane = false;
    for (const Case& c : cases) {
        // Starts with the opposite of the expected value, so the handler has to set the flag in
        // both directions; leaving it untouched fails.
        bool handled = !c.handled;
        commands.HandleMessage(c.message, c.wParam, 0, handled);
        EXPECT_EQ(handled, c.handled) << std::hex << c.message << " " << c.wParam;
    }
}

TEST_F(MainCommandsTest, ReadShowsThePostPageOrItsSourcePage)
{
    // The flag makes reading a post open the post's own address in place of the page built from
    // its text.
    const int32_t sourceChannel = AddChannel(QStringLiteral("source"), CMainCommands::kChannelFlagShowSource);
    struct Case {
        int32_t channel;
        QString shown;
    };
    const Case cases[] = {{channelId, QStringLiteral("page 1 key")},
                          {sourceChannel, QStringLiteral("url http://example.com/post/2")}};
    for (const Case& c : cases) {
        window.calls.clear();
        ShowLoaded(MakePosts(c.channel, 3), c.channel);
        // Reading does three things checked below: it shows the page, makes the post the one on
        // show and marks it as read.
        EXPECT_EQ(Send(WM_VEXO_READPOST, 2), 1);
        EXPECT_EQ(window.calls, QStringList{c.shown});
        EXPECT_EQ(list.GetShownPostId(), 2);
        EXPECT_EQ(Post(2)->read, 1) << c.channel;
        // The post already on show is not shown again; the list keeps its page.
        EXPECT_EQ(Send(WM_VEXO_READPOST, 2), 0);
        EXPECT_EQ(window.calls.size(), 1);
    }
    // The second case went through ShowUrl, which does not touch lastContents, so this still sees
    // the page of the first case.
    EXPECT_TRUE(window.lastContents.contains(QStringLiteral("Post 2")));
}

// Three separate reasons give 0: the post is not in the list, the post view has no browser, or
// there is no post view. In none of them may the post be marked as read.
TEST_F(MainCommandsTest, ReadAnswersZeroWithoutPostViewOrPost)
{
    ShowLoaded(MakePosts(channelId, 3), channelId);
    EXPECT_EQ(Send(WM_VEXO_READPOST, 99), 0);  // not on show
    window.postViewBrowser = false;
    EXPECT_EQ(Send(WM_VEXO_READPOST, 1), 0);
    window.postViewBrowser = true;
    window.postView = false;
    EXPECT_EQ(Send(WM_VEXO_READPOST, 1), 0);
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_EQ(Post(1)->read, 0);
}

TEST_F(MainCommandsTest, ToggleReadFlipsTheStoredState)
{
    ShowLoaded(MakePosts(channelId, 3, {2}), channelId);
    // Showing the channel may already have sent requests to the store; only those of the toggles
    // are to be compared.
    store.requests.clear();
    Send(WM_VEXO_TOGGLEREAD, 1);
    Send(WM_VEXO_TOGGLEREAD, 2);
    Send(WM_VEXO_TOGGLEREAD, 1);
    Send(WM_VEXO_TOGGLEREAD, 42);  // not on show: nothing
    // A page handle that names no window any more changes nothing on screen and does not fail.
    Send(WM_VEXO_TOGGLEREAD, 3, static_cast<LPARAM>(0x7FFFFFF0));
    // Post 1 goes to read and back, post 2 starts as read and goes to unread, and 42 leaves no
    // request. Post 3 is stored although its page handle is dead.
    EXPECT_EQ(store.requests, (QStringList{"read 1=1", "read 2=0", "read 1=0", "read 3=1"}));
    EXPECT_EQ(Post(1)->read, 0);
    EXPECT_EQ(Post(2)->read, 0);
    EXPECT_EQ(Post(3)->read, 1);
}

// Each line starts with the frame name, so a change made in the wrong frame shows up in the
// comparison.
class RecordingElements : public IPageElements {
public:
    bool ReplaceElementText(const QString& id, const QString& text, const QString& frame) override
    {
        calls << frame + u' ' + id + QStringLiteral(" text=") + text;
        return true;
    }
    void SetElementAttribute(const QString& id, const QString& attribute, const QString& value,
                             const QString& frame) override
    {
        calls << frame + u' ' + id + u' ' + attribute + u'=' + value;
    }
    bool SetElementStyle(const QString& id, const QString& property, const QString& value,
                         const QString& frame) override
    {
        calls << frame + u' ' + id + QStringLiteral(" style ") + property + u'=' + value;
        return true;
    }
    QStringList calls;
};

// Link text and icon title offer the next step, not the present state: a post now read offers to
// be marked unread, and its description is hidden. An unread post offers the reverse and shows its
// description.
TEST(ReadStateElementsTest, ThePageShowsTheNewState)
{
    struct Case {
        bool nowRead;
        QStringList expected;
    };
    const Case cases[] = {
        {true,
         {"contents rs_7 text=읽지않음처리", "contents rs_ico_7 src=file:///s/Images/ico_read_n.gif",
          "contents rs_ico_7 title=읽지않은상태로", "contents desc_7 style display=none"}},
        {false,
         {"contents rs_7 text=읽음처리", "contents rs_ico_7 src=file:///s/Images/ico_unread_n.gif",
          "contents rs_ico_7 title=읽은상태로", "contents desc_7 style display=block"}},
    };
    for (const Case& c : cases) {
        RecordingElements page;
        UpdateReadStateElements(page, 7, c.nowRead, QStringLiteral("file:///s/Images/"));
        EXPECT_EQ(page.calls, c.expected);
    }
}

TEST_F(MainCommandsTest, PagingShowsTheListPageWhenThePageChanged)
{
    ShowLoaded(MakePosts(channelId, 25), channelId);
    ASSERT_GE(list.LastPage(), 1);
    // Positions count from 0, so this is the position of the last page, one less than the number
    // of pages.
    const int last = list.LastPage();
    window.calls.clear();
    Send(WM_VEXO_NEXTPAGE, 0);  // wheel paging sends no text
    EXPECT_EQ(list.Position(), 1);
    EXPECT_EQ(window.calls, QStringList{"page 2 key"});
    EXPECT_FALSE(window.lastTopBar.isEmpty());

    // Past the last page nothing is built or shown.
    for (int i = 1; i < last; ++i)
        Send(WM_VEXO_NEXTPAGE, 0);
    window.calls.clear();
    Send(WM_VEXO_NEXTPAGE, 0);
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_EQ(list.Position(), last);

    // The text "x" must not disturb paging: the command still goes back exactly one page.
    Send(WM_VEXO_PREVPAGE, TextParam(QStringLiteral("x")));
    EXPECT_EQ(list.Position(), last - 1);
    Send(WM_VEXO_PREVBLOCK, TextParam(QStringLiteral("1")));  // back before the first block: no move
    Send(WM_VEXO_NEXTBLOCK, TextParam(QStringLiteral("1")));  // no second block
    // Only the step back by one page left a call. The two block moves had no block to go to, so
    // they add no page.
    EXPECT_EQ(window.calls, QStringList{"page 2 key"});
}

TEST_F(MainCommandsTest, GoToPageCountsFromOneAndRefusesPagesThatDoNotExist)
{
    ShowLoaded(MakePosts(channelId, 25), channelId);
    // The typed number counts from 1 and the position from 0. If `last` is 1, "2" shows position 1
    // and "3" is refused.
    const int last = list.LastPage();
    struct Case {
        QString text;
        bool shown;
        int position;
    };
    // The cases run in order on one list. The second moves to the last page, and each refused text
    // after it has to leave the position there.
    const Case cases[] = {
        {QStringLiteral("1"), true, 0},
        {QString::number(last + 1), true, last},
        {QString::number(last + 2), false, last},
        {QStringLiteral("0"), false, last},
        {QStringLiteral("-3"), false, last},
        {QStringLiteral("abc"), false, last},
        {QString(), false, last},
    };
    for (const Case& c : cases) {
        window.calls.clear();
        Send(WM_VEXO_GOTOPAGE, TextParam(c.text));
        EXPECT_EQ(window.calls.size(), c.shown ? 1 : 0) << c.text.toStdString();
        EXPECT_EQ(list.Position(), c.position) << c.text.toStdString();
    }
    // Without the post view the page is built but has nowhere to go.
    window.postView = false;
    window.calls.clear();
    // The text is valid, so the empty list of calls is due to the missing post view alone.
    Send(WM_VEXO_GOTOPAGE, TextParam(QStringLiteral("1")));
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST_F(MainCommandsTest, NextPostAndNextUnreadPost)
{
    // Posts 2, 3 and 5 start as read, so 1, 4 and 6 are the unread ones.
    ShowLoaded(MakePosts(channelId, 6, {2, 3, 5}), channelId);
    ASSERT_EQ(Send(WM_VEXO_READPOST, 1), 1);
    struct Case {
        platform::UINT message;
        WPARAM unreadOnly;
        int32_t shown;  // 0: nothing moved
    };
    // Each row starts where the one before ended: from 1 to the unread 4, on to 5, back to 4, then
    // over the read 5 to 6. The last two rows find no post after 6.
    const Case cases[] = {
        {WM_VEXO_NEXTPOST, 1, 4},  // skips the read posts 2 and 3
        {WM_VEXO_NEXTPOST, 0, 5},  // the next post, read or not
        {WM_VEXO_PREVPOST, 0, 4}, {WM_VEXO_NEXTPOST, 1, 6},
        {WM_VEXO_NEXTPOST, 1, 0},  // no post after the last
        {WM_VEXO_NEXTPOST, 0, 0},
    };
    for (const Case& c : cases) {
        window.calls.clear();
        const int32_t before = list.GetShownPostId();
        Send(c.message, c.unreadOnly);
        if (c.shown == 0) {
            EXPECT_TRUE(window.calls.isEmpty());
            // A move that finds no post must leave the shown post alone as well as the window.
            EXPECT_EQ(list.GetShownPostId(), before);
        } else {
            EXPECT_EQ(window.calls, QStringList{"page 1 key"});
            EXPECT_EQ(list.GetShownPostId(), c.shown);
            EXPECT_EQ(Post(c.shown)->read, 1);
        }
    }
}

TEST_F(MainCommandsTest, PlayingAnEnclosureOpensOnlyWebAddressesOfAudio)
{
    struct Case {
        QString type;
        QString url;
        QString opened;  // empty: nothing opened
    };
    // An address is opened only if its type is exactly "audio/mpeg" and it is an http or https
    // address with a host. "audio/mpeg3" is refused although it begins the same way. The
    // upper-case scheme is accepted and comes out in lower case, as QUrl writes it.
    const Case cases[] = {
        {"audio/mpeg", "http://127.0.0.1/show.mp3", "http://127.0.0.1/show.mp3"},
        {"audio/mpeg", "HTTPS://127.0.0.1/a.mp3", "https://127.0.0.1/a.mp3"},
        {"audio/mpeg", "file:///etc/passwd", ""},
        {"audio/mpeg", "javascript:alert(1)", ""},
        {"audio/mpeg", "\"C:\\evil.exe\" %1", ""},
        {"audio/mpeg", "/usr/bin/xterm", ""},
        {"audio/mpeg", "http://", ""},
        {"audio/mpeg", "ftp://127.0.0.1/a.mp3", ""},
        {"audio/mpeg3", "http://127.0.0.1/a.mp3", ""},
        {"video/mp4", "http://127.0.0.1/a.mp4", ""},
        {"", "http://127.0.0.1/a.mp3", ""},
    };
    for (const Case& c : cases) {
        RSSPostListPtr posts = MakePosts(channelId, 1);
        // Each case builds a new post with a single enclosure, so nothing carries over from the
        // case before.
        posts->first()->enclosures.append(RSSEnclosure(c.url, c.type, 100));
        ShowLoaded(posts, channelId);
        opened.clear();
        Send(WM_VEXO_PLAYENCLOSURE, 1);
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened}) << c.url.toStdString();
    }
    // A refused address is passed over in silence; the message box is kept for posts that have no
    // enclosure at all.
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST_F(MainCommandsTest, EnclosureActionsWithoutEnclosuresSayso)
{
    ShowLoaded(MakePosts(channelId, 2), channelId);
    const QString box = QStringLiteral("box ") + LoadLangString(51647);
    // Pins the text itself, so the later checks cannot pass on an empty or changed string from the
    // language table.
    EXPECT_EQ(box, QStringLiteral("box 첨부 화일이 없습니다."));
    Send(WM_VEXO_PLAYENCLOSURE, 1);
    Send(WM_VEXO_DOWNLOADENCLOSURE, 2);
    // Two boxes, one for playing and one for downloading; both commands use the same text.
    EXPECT_EQ(window.calls, (QStringList{box, box}));
    // A post that is not on show is no request: no message either.
    window.calls.clear();
    Send(WM_VEXO_PLAYENCLOSURE, 9);
    Send(WM_VEXO_DOWNLOADENCLOSURE, 9);
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// The program around the enclosure download manager: channels known by guid, no dialog.
class EnclosureHost : public IEnclosureHost {
public:
    explicit EnclosureHost(QString folder) : folder_(std::move(folder)) {}
    bool IsClosing() const override { return false; }
    QString UserDataFolder() const override { return folder_; }
    QString DownloadFolder() const override { return folder_; }
    // An unknown guid gives 0, so a test has to enter its channel here first.
    int GetItemIdByGuid(const QString& guid) override { return channels.value(guid, 0); }
    int PostUpdateFields(const CRefPtr<RSSPost>&, int32_t, int32_t) override { return 1; }
    // The empty handle stands for a dialog that has no window.
    platform::WindowHandle ShowDownloadDialog() override { return {}; }
    QMap<QString, int> channels;

private:
    QString folder_;
};

TEST_F(MainCommandsTest, DownloadQueuesEveryEnclosureAndCountsInterest)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto enclosureHost = std::make_shared<EnclosureHost>(folder.path() + u'/');
    RecordPtr channel;
    ASSERT_TRUE(repository->GetItem(channelId, channel));
    // The channel must be known to the host under the same guid that the enclosures carry.
    enclosureHost->channels.insert(channel->guid, channelId);
    // Makes the host known to the manager, so it has to stand before the download command is sent.
    CEnclosureManagerHolder holder(enclosureHost);

    RSSPostListPtr posts = MakePosts(channelId, 1);
    // Nothing listens on port 9 of the loopback address: the transfers fail, the jobs stay.
    for (const char* name : {"a.mp3", "b.mp3"}) {
        RSSEnclosure enclosure(QStringLiteral("http://127.0.0.1:9/") + QLatin1String(name),
                               QStringLiteral("audio/mpeg"), 10);
        enclosure.channelGuid = channel->guid;
        enclosure.postGuid = QStringLiteral("0123456789abcdef0123456789abcdef");
        posts->first()->enclosures.append(enclosure);
    }
    ShowLoaded(posts, channelId);
    Send(WM_VEXO_DOWNLOADENCLOSURE, 1);
    CEnclosureManager* manager = CEnclosureManager::Existing();
    ASSERT_NE(manager, nullptr);
    std::vector<CRefPtr<EnclosureJob>> jobs = manager->Jobs();
    EXPECT_EQ(jobs.size(), 2u);
    // One command queued two files but counts once: the counter follows the request, not the
    // number of enclosures.
    EXPECT_EQ(channel->counters.endownloads, 1);
    EXPECT_TRUE(window.calls.isEmpty());
    // The manager is released while the holder and the temporary folder still exist; both go away
    // at the end of the test.
    CEnclosureManager::Release();
}

TEST_F(MainCommandsTest, MailHandsOverEscapedTextsAndCountsInterest)
{
    // Of the two body texts the longer one is sent: "long description" wins over "short". With
    // equal length, as for "same1" and "same2", `encoded` is taken.
    RSSPostListPtr posts = MakePosts(channelId, 3);
    posts->at(0)->subject = QStringLiteral("a b&c");
    posts->at(0)->desc = QStringLiteral("long description");
    posts->at(0)->encoded = QStringLiteral("short");
    posts->at(1)->desc = QStringLiteral("same1");
    posts->at(1)->encoded = QStringLiteral("same2");
    ShowLoaded(posts, channelId);
    Send(WM_VEXO_SENDMAIL, TextParam(QStringLiteral("1")));
    Send(WM_VEXO_SENDMAIL, TextParam(QStringLiteral("2")));
    // Link, subject and body are each percent-encoded before the hand-over, so the "&" of the
    // subject cannot be taken for a separator.
    EXPECT_EQ(mails, (QStringList{"http%3A%2F%2Fexample.com%2Fpost%2F1|a%20b%26c|long%20description",
                                  "http%3A%2F%2Fexample.com%2Fpost%2F2|Post%202|same2"}));
    EXPECT_TRUE(window.calls.isEmpty());
    RecordPtr channel;
    ASSERT_TRUE(repository->GetItem(channelId, channel));
    // Two mails went out up to here; the count is read before the failing third one.
    EXPECT_EQ(channel->counters.sendmails, 2);

    mailWorks = false;
    Send(WM_VEXO_SENDMAIL, TextParam(QStringLiteral("3")));
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("box 메일발송 프로그램이 설치되어 있지 않습니다.")});

    // No such post: nothing handed over.
    mails.clear();
    Send(WM_VEXO_SENDMAIL, TextParam(QStringLiteral("77")));
    // A null text pointer has to be taken like a post that does not exist.
    Send(WM_VEXO_SENDMAIL, 0);
    EXPECT_TRUE(mails.isEmpty());
}

// Scrapping takes two messages: WM_VEXO_SCRAP remembers the post and opens the menu, and the box
// choice comes later and uses it up. ScrapPost is -1 whenever no post is remembered. The steps
// below build on each other, so their order matters.
TEST_F(MainCommandsTest, ScrapRemembersThePostUntilABoxIsChosen)
{
    ScrapTarget target;
    window.target = target.handle();
    window.subscriptionPane = false;
    // Without the subscription pane there are no boxes to choose from, so the menu is not tried
    // and no post is remembered.
    Send(WM_VEXO_SCRAP, 12);
    EXPECT_EQ(commands.ScrapPost(), -1);
    EXPECT_TRUE(window.calls.isEmpty());

    window.subscriptionPane = true;
    window.scrapMenuShown = false;
    Send(WM_VEXO_SCRAP, 12);
    // The menu could not be shown, so no choice will follow and the post must not stay remembered.
    EXPECT_EQ(commands.ScrapPost(), -1);
    // The failed attempt has recorded its own "scrapmenu", which would spoil the next comparison.
    window.calls.clear();
    window.scrapMenuShown = true;
    Send(WM_VEXO_SCRAP, 12);
    EXPECT_EQ(commands.ScrapPost(), 12);
    EXPECT_EQ(window.calls, QStringList{"scrapmenu"});

    // The chosen entry goes to the menu's target as the box id; an entry without a box does not.
    Send(platform::WM_COMMAND, ID_SCRAP_FOLDER_FIRST + 4);
    Send(platform::WM_COMMAND, ID_SCRAP_FOLDER_FIRST);
    EXPECT_EQ(target.boxes, QList<int>{4});

    Send(CMainCommands::kScrapToMessage, 4);
    // The notice names box 4 and kind 2. Once the choice has been served the post is forgotten.
    EXPECT_EQ(window.calls.last(), QStringLiteral("notice 4 2"));
    EXPECT_EQ(commands.ScrapPost(), -1);
    // The post store has the scrap of post 12 into box 4 waiting, and nothing else.
    std::unique_ptr<CDBRequest> request = postStore.Requests().Pop(DB_QUEUE_HIGH);
    // The cast proves the kind of request before its post list is read; the post in it carries the
    // remembered number 12.
    auto* scrap = dynamic_cast<CDBPostRequest*>(request.get());
    ASSERT_NE(scrap, nullptr);
    EXPECT_EQ(scrap->code, WS_POST_SCRAP);
    EXPECT_EQ(scrap->channelId, 4);
    ASSERT_EQ(scrap->posts->size(), 1);
    EXPECT_EQ(scrap->posts->first()->number, 12);

    // Box -1 stores nothing but still forgets the post.
    Send(WM_VEXO_SCRAP, 13);
    window.calls.clear();
    // As a WPARAM, -1 becomes a very large unsigned number, so the handler has to turn it back
    // into an int to recognise it.
    Send(CMainCommands::kScrapToMessage, static_cast<WPARAM>(-1));
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_EQ(commands.ScrapPost(), -1);
    // Nothing remembered: a late box choice stores nothing.
    Send(CMainCommands::kScrapToMessage, 4);
    EXPECT_TRUE(window.calls.isEmpty());
    // The request for post 12 was taken out above, so an empty queue proves that neither box -1
    // nor the late choice stored one.
    EXPECT_EQ(postStore.Requests().FirstWaiting(), -1);
}

TEST_F(MainCommandsTest, NewScrapBoxFromTheMenu)
{
    ScrapTarget target;
    window.target = target.handle();
    struct Case {
        int dialogResult;
        QList<int> sent;
    };
    // The dialog answers with the id of the new box. Only the positive 9 goes on to the menu's
    // target; 0 and -1 mean that no box was made.
    const Case cases[] = {{0, {}}, {-1, {}}, {9, {9}}};
    for (const Case& c : cases) {
        target.boxes.clear();
        window.calls.clear();
        window.dialogResult = c.dialogResult;
        Send(platform::WM_COMMAND, ID_NEW_SCRAP_CHANNEL);
        // The dialog is asked for once in each case, with an empty address, whatever it answers.
        EXPECT_EQ(window.calls, QStringList{"dialog 112 '' 1"});
        EXPECT_EQ(target.boxes, c.sent);
    }
}

TEST_F(MainCommandsTest, SubscribeGoesToTheSubscriptionPaneUnchanged)
{
    const QString url = QStringLiteral("http://127.0.0.1/feed.xml");
    // Text and lParam reach the pane as they were sent, and the pane's answer 5 is the result of
    // the command.
    EXPECT_EQ(Send(WM_VEXO_SUBSCRIBE, TextParam(url), 3), 5);
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("pane 80d9 http://127.0.0.1/feed.xml 3")});
}

TEST_F(MainCommandsTest, LinksNamingMissingChannelsOrGroupsDoNothing)
{
    struct Case {
        platform::UINT message;
        QString text;
        QString call;  // empty: nothing
    };
    // Channels are named by number and groups by guid. Unknown ids, 0, text that is no number and
    // an empty guid all end without a call.
    const Case cases[] = {
        {WM_VEXO_VIEWCHANNEL, QString::number(channelId), QStringLiteral("items %1").arg(channelId)},
        {WM_VEXO_VIEWCHANNEL, QStringLiteral("9999"), ""},
        {WM_VEXO_VIEWCHANNEL, QStringLiteral("0"), ""},
        {WM_VEXO_VIEWCHANNEL, QStringLiteral("x"), ""},
        {WM_VEXO_GOTOGROUP, groupGuid, QStringLiteral("select ") + groupGuid},
        {WM_VEXO_GOTOGROUP, QStringLiteral("{00000000-0000-0000-0000-000000000000}"), ""},
        {WM_VEXO_GOTOGROUP, QString(), ""},
    };
    for (const Case& c : cases) {
        window.calls.clear();
        Send(c.message, TextParam(c.text));
        EXPECT_EQ(window.calls, c.call.isEmpty() ? QStringList() : QStringList{c.call})
            << c.text.toStdString();
    }
}

TEST_F(MainCommandsTest, NewPostPopUpSelection)
{
    const int32_t other = AddChannel(QStringLiteral("other"));
    ShowLoaded(MakePosts(channelId, 3), channelId);
    // A channel not on show: its posts are asked for with the post to open afterwards.
    Send(WM_VEXO_NOTIFYSELECT, other, 2);
    EXPECT_EQ(window.calls, (QStringList{"restore", QStringLiteral("items %1").arg(other), "forward"}));
    // The posts of the other channel are not loaded yet, so the list has to remember which one to
    // open once they arrive.
    EXPECT_EQ(list.PendingPostId(), 2);
    // The channel on show: the post is read at once.
    window.calls.clear();
    Send(WM_VEXO_NOTIFYSELECT, channelId, 3);
    // The channel is already loaded, so its posts are not asked for again: there is no "items"
    // call.
    EXPECT_EQ(window.calls, (QStringList{"restore", "page 1 key", "forward"}));
    EXPECT_EQ(list.GetShownPostId(), 3);
    // A channel that does not exist only brings the window back.
    window.calls.clear();
    Send(WM_VEXO_NOTIFYSELECT, 4242, -1);
    EXPECT_EQ(window.calls, (QStringList{"restore", "forward"}));
}

TEST_F(MainCommandsTest, ViewCommands)
{
    // wParam says whether to toggle and lParam gives the mode; both arrive unchanged in
    // ToggleViewMode.
    Send(WM_VEXO_FORWARDVIEW, 1, 0);
    Send(WM_VEXO_FORWARDVIEW, 0, 2);
    Send(WM_VEXO_FOCUSADDRESS, 0);
    // The result is the right pane's own answer, 77. Further down, without that pane, the same
    // message gives 0.
    EXPECT_EQ(Send(WM_VEXO_TOVIEW, 3, 4), 77);
    EXPECT_EQ(window.calls, (QStringList{"viewmode 1 0", "viewmode 0 2", "address", "right 80fd 3 4"}));
    window.calls.clear();
    // Each condition is tested alone: first a layout that is not done, then a missing post view
    // with the layout done again.
    window.laidOut = false;
    Send(WM_VEXO_FORWARDVIEW, 1, 0);
    window.laidOut = true;
    window.postView = false;
    Send(WM_VEXO_FORWARDVIEW, 1, 0);
    window.rightPane = false;
    Send(WM_VEXO_FOCUSADDRESS, 0);
    EXPECT_EQ(Send(WM_VEXO_TOVIEW, 3, 4), 0);
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST_F(MainCommandsTest, TogglePanesCollapsesOrRestoresTheNamedSplitters)
{
    // Declared before the splitters and so destroyed after them, since both are created on this
    // widget.
    QWidget owner;
    owner.resize(800, 600);
    CSplitterCtrl inner;
    CSplitterCtrl outer;
    inner.Create(2, &owner, new QWidget, new QWidget, 1051, QRect(0, 0, 800, 600), 0, 10, 10, 4, false);
    outer.Create(1, &owner, new QWidget, new QWidget, 1049, QRect(0, 0, 800, 600), 0, 10, 10, 4, false);
    window.inner = &inner;
    window.outer = &outer;
    struct Case {
        bool innerCollapsed;
        bool outerCollapsed;
        WPARAM wParam;
        LPARAM splitters;
        bool innerAfter;
        bool outerAfter;
    };
    // The bits of lParam name the splitters: 1 the inner, 2 the main one, 3 both. If at least one
    // of those named is open, all of them collapse. Only when those named are all collapsed and
    // wParam is 1 are they restored, so the third row opens both and the fourth leaves them
    // closed.
    const Case cases[] = {
        {false, false, 1, 3, true, true},   // F11: both open, both collapse
        {true, false, 1, 3, true, true},    // either open: both collapse
        {true, true, 1, 3, false, false},   // both collapsed: both restored
        {true, true, 0, 3, true, true},     // no restoring asked for
        {false, false, 1, 1, true, false},  // only the inner one named
        {false, true, 1, 2, false, false},  // only the main one, collapsed: restored
    };
    for (const Case& c : cases) {
        for (auto [splitter, collapsed] :
             {std::pair{&inner, c.innerCollapsed}, std::pair{&outer, c.outerCollapsed}}) {
            // Brings the splitter into its starting state by way of the open one, whatever the
            // case before has left behind.
            if (splitter->IsCollapsed())
                splitter->RestorePane();
            if (collapsed)
                splitter->CollapseFirstPane(false);
            ASSERT_EQ(splitter->IsCollapsed(), collapsed);
        }
        Send(WM_VEXO_TOGGLEPANES, c.wParam, c.splitters);
        EXPECT_EQ(inner.IsCollapsed(), c.innerAfter) << c.innerCollapsed << c.outerCollapsed << c.splitters;
        EXPECT_EQ(outer.IsCollapsed(), c.outerAfter) << c.innerCollapsed << c.outerCollapsed << c.splitters;
    }
    // Without the post view nothing changes.
    window.postView = false;
    // The last case left both splitters open, so a collapse done by mistake would show in the next
    // checks.
    Send(WM_VEXO_TOGGLEPANES, 1, 3);
    EXPECT_FALSE(inner.IsCollapsed());
    EXPECT_FALSE(outer.IsCollapsed());
}

TEST_F(MainCommandsTest, SearchResultCommands)
{
    struct Case {
        platform::UINT message;
        QString wText;
        QString lText;
        bool moves;
        QStringList calls;
        QStringList shown;
    };
    const QString web = CMainCommands::kWebSearchSource;
    // For local results the typed page counts from 1 and the builder from 0, so "3" builds 2. Web
    // results take the number as it is. A step builds a page only if the search has moved; for
    // local results it passes -1 after a step forward and -2 after one back.
    const Case cases[] = {
        {WM_VEXO_VIEWMORE, "P2P", "", true, {"source P2P"}, {}},
        {WM_VEXO_SAVESEARCH, "kw", "", true, {"save kw"}, {}},
        {WM_VEXO_GOTOPAGE_S, "3", "P2P", true, {"build 2"}, {"search page2.htm"}},
        {WM_VEXO_GOTOPAGE_S, "3", web, true, {"webfile 3"}, {"search web3.htm"}},
        {WM_VEXO_GOTOPAGE_S, "500", "", true, {"build 499"}, {}},  // no such page: nothing shown
        {WM_VEXO_NEXTPAGE_S, web, "", true, {"nextweb", "webfile -1"}, {"search web-1.htm"}},
        {WM_VEXO_NEXTPAGE_S, "local", "", true, {"next 0", "build -1"}, {"search page-1.htm"}},
        {WM_VEXO_NEXTPAGE_S, "", "", false, {"next 0"}, {}},
        {WM_VEXO_PREVPAGE_S, web, "", true, {"prevweb", "webfile -1"}, {"search web-1.htm"}},
        {WM_VEXO_PREVPAGE_S, "local", "", true, {"prev 0", "build -2"}, {"search page-2.htm"}},
        {WM_VEXO_NEXTBLOCK_S, "", "", true, {"next 1", "build -1"}, {"search page-1.htm"}},
        {WM_VEXO_PREVBLOCK_S, "", "", false, {"prev 1"}, {}},
        {WM_VEXO_MOVETO, "Total", "", true, {"rebuild ''"}, {}},
        {WM_VEXO_MOVETO, "P2P", "", true, {"source P2P"}, {}},
        {WM_VEXO_MOVETO, "", "", true, {}, {}},
    };
    for (const Case& c : cases) {
        search.calls.clear();
        window.calls.clear();
        // Decides whether the fake search reports a change of page; if it does not, no page may be
        // built after a step.
        search.moves = c.moves;
        // Both parameters point into the strings of `c`, which outlive the call.
        Send(c.message, TextParam(c.wText), static_cast<LPARAM>(TextParam(c.lText)));
        EXPECT_EQ(search.calls, c.calls) << std::hex << c.message << " " << c.wText.toStdString();
        EXPECT_EQ(window.calls, c.shown) << std::hex << c.message << " " << c.wText.toStdString();
    }
    search.calls.clear();
    Send(WM_VEXO_SEARCHSORT, 1);
    Send(WM_VEXO_SEARCHSORT, 2);
    Send(WM_VEXO_SEARCHSORT, 7);
    // Sort kind 7 ends up as 2, so a value other than 1 is taken as the second kind here.
    EXPECT_EQ(search.calls, (QStringList{"sort 1", "sort 2", "sort 2"}));
}

// A main window whose message table hands the commands' messages to CMainCommands.
class CommandHostWindow : public platform::Window {
public:
    // Keeps only a reference, so the commands must outlive this window.
    explicit CommandHostWindow(CMainCommands& commands) : commands_(commands) {}
    platform::LRESULT windowProc(platform::UINT message, WPARAM wParam, LPARAM lParam) override
    {
        bool handled = false;
        const platform::LRESULT result = commands_.HandleMessage(message, wParam, lParam, handled);
        // Messages that the commands do not take go to the base class; its answer is used only for
        // those.
        return handled ? result : platform::Window::windowProc(message, wParam, lParam);
    }

private:
    CMainCommands& commands_;
};

TEST_F(MainCommandsTest, LinkActionsOfAPageReachTheHandlers)
{
    ShowLoaded(MakePosts(channelId, 25), channelId);
    CommandHostWindow main(commands);
    const LinkActionContext context{main.handle(), {}, true, true};
    struct Case {
        QString url;
        QStringList calls;
    };
    // The name after "action=" picks the message and the part after '|' becomes its argument.
    // These links are served before HandleLinkAction returns, so the calls can be compared at
    // once.
    const Case cases[] = {
        {"rezozi:?action=GoToPage|2", {"page 2 key"}},
        {"rezozi:?action=GoToPage|40", {}},
        {"rezozi:?action=ViewChannel|" + QString::number(channelId),
         {QStringLiteral("items %1").arg(channelId)}},
        {"rezozi:?action=ViewChannel|31337", {}},
        {"rezozi:?action=gotochgr|" + groupGuid, {"select " + groupGuid}},
        {"rezozi:?action=subscribe|http://127.0.0.1/rss", {"pane 80d9 http://127.0.0.1/rss 0"}},
        {"rezozi:?action=playEnclosure|77", {}},
        {"rezozi:?action=TembraSort|1", {}},
    };
    for (const Case& c : cases) {
        window.calls.clear();
        // The answer 1 says that the link was taken as an action. It comes even when the page,
        // channel or post it names does not exist.
        EXPECT_EQ(HandleLinkAction(c.url, context), 1) << c.url.toStdString();
        EXPECT_EQ(window.calls, c.calls) << c.url.toStdString();
    }
    // The sort link goes to the search and not to the window, which is why its row above expects
    // no window call.
    EXPECT_EQ(search.calls, QStringList{"sort 1"});
    // "read" is posted: the post page stands once the message has been served.
    window.calls.clear();
    HandleLinkAction(QStringLiteral("rezozi:?action=read|4"), context);
    EXPECT_TRUE(WaitUntil([&] { return !window.calls.isEmpty(); }, 5000));
    EXPECT_EQ(window.calls, QStringList{"page 1 key"});
    EXPECT_EQ(list.GetShownPostId(), 4);
}

TEST_F(MainCommandsTest, PostStoreResultsAreLeftAloneWhileClosing)
{
    postStore.PushResult(DB_QUEUE_HIGH, std::make_unique<CDBResult>(1, 99, 0, 0));
    window.closing = true;
    EXPECT_EQ(Send(WM_VEXO_DBRESULT, 0), 0);
    std::unique_ptr<CDBResult> waiting;
    // Popping the result proves that it was still waiting. It also empties the queue, so the
    // result is put back before the second half of the test.
    ASSERT_TRUE(postStore.PopResult(waiting));
    // Open for business: the waiting results are drained.
    postStore.PushResult(DB_QUEUE_HIGH, std::move(waiting));
    window.closing = false;
    Send(WM_VEXO_DBRESULT, 0);
    // With the window no longer closing, the same message has to take the waiting result out of
    // the queue.
    EXPECT_FALSE(postStore.PopResult(waiting));
}

TEST(WebAddressTest, OnlyHttpAndHttpsLeaveTheProgram)
{
    struct Case {
        const char* text;
        bool web;
    };
    const Case cases[] = {
        {"http://127.0.0.1/a", true},
        {"https://127.0.0.1:8080/a?b=c", true},
        {"  http://127.0.0.1/a b.mp3", true},
        {"HTTP://127.0.0.1/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b", false},
        {"vexo://127.0.0.1/feed", false},
        {"http:/127.0.0.1", false},
        {"http://", false},
        {"/bin/sh", false},
        {"see http://127.0.0.1/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebAddressOf(QString::fromUtf8(c.text)).isValid(), c.web) << c.text;
    // A refused address makes the opening function itself answer false, so a caller can tell that
    // nothing was opened.
    EXPECT_FALSE(OpenWebAddressOutside(QStringLiteral("file:///etc/passwd")));
}

}  // namespace
