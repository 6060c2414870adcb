// The post list view offscreen, fed through the list of posts on show, with recording stand-ins
// for the main window, the post store and the other services: owner-data rows and cell texts,
// sorting with the selection following the post, keys, the two context menus and the commands
// (delete with its question and the next row, save as text or HTML, go to source, enclosure
// downloads, scrap).

#include "views/dlg_rss_list.h"
#include "views/dlg_rss_list_services.h"

#include "browser_fakes.h"
#include "controls/skin_menu.h"
#include "controls/vexo_message_box.h"
#include "core/vexo_messages.h"
#include "current_list_fakes.h"
#include "platform/message_queue.h"
#include "support/private_home.h"
#include "support/widget_input.h"
#include "views/current_list.h"
#include "views/page_styles.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

namespace {

using namespace vexo::test;

// Each call leaves a text or number in a list the tests compare, and each answer comes from a
// public field a test sets beforehand. The three calls that would wait for a user (box, save
// dialog, scrap-box menu) run the pending callback before they return, which is how a test lets
// the post list change under an open question.
class RecordingViewLinks : public IPostListViewLinks {
public:
    platform::WindowHandle MainWindow() const override { return main; }
    void FocusNext() override { focus << QStringLiteral("next"); }
    void FocusPrevious() override { focus << QStringLiteral("previous"); }
    void FocusSubscriptionTree() override { focus << QStringLiteral("tree"); }
    int MessageBox(const QString& text, const QString& title, unsigned type) override
    {
        // Text and title go in with one arg() call, so a percent marker inside the text is not
        // replaced by the title. The type is written in hex: 0x34 ends the entry as "|34".
        boxes << QStringLiteral("%1|%2|%3").arg(text, title).arg(type, 0, 16);
        // The answer is read after the callback, so a callback may still change it.
        WhileAsked();
        return answer;
    }
    QString AskSaveFile(const QString& extension, const QString& filter, const QString& suggested) override
    {
        dialogs << extension + u'|' + filter;
        suggestedNames << suggested;
        WhileAsked();
        return chosenFile;
    }
    int PostDelete(RSSPostListPtr& posts) override
    {
        // Numbers are kept in the order the view hands the posts over, so tests can check row
        // order as well as membership.
        for (const auto& post : *posts)
            deleted << post->number;
        return 1;
    }
    int PostScrap(RSSPostListPtr& posts, int32_t box) override
    {
        // Post 1 of channel 7 going to box 9 is recorded as "1:7:guid1>9"; the part before the
        // first colon is later read back as the post's number.
        for (const auto& post : *posts)
            scrapped << QStringLiteral("%1:%2:%3>%4")
                            .arg(post->number)
                            .arg(post->channelId)
                            .arg(post->guid)
                            .arg(box);
        return 1;
    }
    bool CanDownloadEnclosures() override { return canDownload; }
    int AddEnclosureDownload(const RSSEnclosure& enclosure, int32_t channelId) override
    {
        downloads << QStringLiteral("%1@%2").arg(enclosure.url).arg(channelId);
        return 1;
    }
    void CountInterest(int32_t channelId, int32_t action) override
    {
        interests << QStringLiteral("%1:%2").arg(channelId).arg(action);
    }
    void TrackScrapBoxMenu(platform::WindowHandle target, const QPoint&) override
    {
        // No menu opens and nothing is chosen here. A test plays the user's choice itself by
        // sending WM_VEXO_SCRAPTO to the view afterwards.
        scrapMenuTarget = target;
        WhileAsked();
    }
    bool UseAutoWidthColumn() const override { return autoWidth; }
    void SetUseAutoWidthColumn(bool on) override { autoWidth = on; }
    InterestWeights LoadInterestWeights() const override { return {}; }

    // What happens while a box, a dialog or the scrap-box menu is open (once).
    void WhileAsked()
    {
        // The callback is taken out and the field emptied before the call, so a second box opened
        // from inside it does not run it again. An empty field afterwards also proves that
        // something was asked.
        if (whileAsked)
            std::exchange(whileAsked, nullptr)();
    }

    // Filled in by the fixture's SetUp; until then it is a default handle.
    platform::WindowHandle main;
    std::function<void()> whileAsked;
    int answer = IDYES;
    QString chosenFile;
    bool canDownload = true;
    bool autoWidth = false;
    platform::WindowHandle scrapMenuTarget;
    QStringList focus, boxes, dialogs, suggestedNames, scrapped, downloads, interests;
    QList<int32_t> deleted;
};

// Records what it receives and, once given the list, shows the posts it is asked for as the
// program's main window does: a post not on show yet becomes current and its page is built.
class ReadingMainWindow : public RecordingMainWindow {
public:
    // The base class records every message first, so tests can inspect the messages whether or not
    // a list is attached. With a list, the post is made current and its page built inside the same
    // call, so its effects on the view are complete when the sender gets control back.
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        const platform::LRESULT result = RecordingMainWindow::windowProc(message, wParam, lParam);
        if (message != WM_VEXO_READPOST || list == nullptr)
            return result;
        // wParam carries the post's number, not its row.
        const auto postId = static_cast<int32_t>(wParam);
        // The test for the post already on show comes first, so SelectPost is not called again for
        // it. Both this case and a refused selection answer 0.
        if (list->GetShownPostId() == postId || !list->SelectPost(postId))
            return 0;
        // The page text and key are required outputs of the build and are dropped here; only
        // success or failure is passed on.
        QString html, key;
        return list->BuildCurrentPostPage(html, key, 1) ? 1 : 0;
    }
    // Null by default, so in tests that leave it unset a read request is recorded but no post
    // becomes current.
    CRSSCurrentList* list = nullptr;
};

// Posts 1..n of channel 7, post 1 the newest, so the date sort shows them in id order.
RSSPostListPtr MakePosts(int count)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int id = 1; id <= count; ++id) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->number = id;
        post->channelId = 7;
        post->guid = QStringLiteral("guid%1").arg(id);
        // Letters run against the ids, so sorting by subject reverses the date order. With four
        // posts, post 1 gets 'a' + 3 = "Subject d" and post 4 gets "Subject a". Each post of one
        // load has a different last character, even with 200 posts.
        post->subject = QStringLiteral("Subject %1").arg(QChar(u'a' + (count - id)));
        post->url = QStringLiteral("http://example.com/%1").arg(id);
        // Post 1 is 999 minutes after midnight and post 2 is 998, so a lower id is newer. Post 1
        // then falls at 16:39, still on 2020-01-01, which the date cell test relies on.
        post->pubdate = platform::DateTime(2020, 1, 1, 0, 0, 0) + platform::DateTimeSpan(0, 0, 1000 - id, 0);
        posts->append(post);
    }
    return posts;
}

// Posts `from`..`to` of channel 7, a higher number a newer post, so post 1 is the last row.
RSSPostListPtr NumberedPosts(int from, int to)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int id = from; id <= to; ++id) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->number = id;
        post->channelId = 7;
        post->guid = QStringLiteral("guid%1").arg(id);
        // Five digits with leading zeros keep every subject the same length, so "Post 00001"
        // cannot be mistaken for the start of "Post 00010".
        post->subject = QStringLiteral("Post %1").arg(id, 5, 10, QLatin1Char('0'));
        post->pubdate = platform::DateTime(2020, 1, 1, 0, 0, 0) + platform::DateTimeSpan(0, 0, id, 0);
        posts->append(post);
    }
    return posts;
}

class PostListViewTest : public PrivateHomeTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(LoadPostListStyle(QString())); }

    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        links.main = main.handle();
        store.list = &list;
        list.SetLinks({&host, &store, &pane, &settings});
        frame.resize(700, 300);
        view = new CDlg_RSSList;
        view->SetLinks(&links, &list);
        ASSERT_TRUE(view->Create(&frame));
        view->setGeometry(frame.rect());
        view->show();
        frame.show();
        list.SetListView(view);
    }
    void TearDown() override
    {
        // The view was given pointers to the links and the list, which are members of this fixture
        // and outlive TearDown. Deleting it here ends it while they, and the frame it was created
        // in, still exist.
        delete view;
        PrivateHomeTest::TearDown();
    }

    // Starts channel 7 afresh and delivers its posts as a completed load, so loops can call it
    // once per case and begin with the full set again, whatever the case before deleted.
    void Load(int count)
    {
        list.ShowChannel(7, QStringLiteral("key"), 0, false, false, false);
        list.OnPostsLoaded(MakePosts(count), PostIdListPtr(), 7, 0);
    }
    CSkinListCtrl* Ctrl() const { return view->ListCtrl(); }
    // Reads through the control's cell texts and not from the posts, so it checks the path the
    // owner-data list uses to get its texts.
    QStringList Subjects() const
    {
        QStringList texts;
        for (int row = 0; row < Ctrl()->GetItemCount(); ++row)
            texts << Ctrl()->GetItemText(row, POSTCOL_SUBJECT);
        return texts;
    }
    // Sets the row states directly. No read request follows from this: the key test counts exactly
    // two messages after a Select, one for Return and one for Space.
    void Select(const QList<int>& rows)
    {
        Ctrl()->DeselectAll();
        for (int row : rows)
            Ctrl()->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }
    // A click on a row of the list as it shows now (0 the first row on show).
    void ClickRow(int shownRow, Qt::KeyboardModifiers modifiers = {})
    {
        // The row counts from the first one on show, so after scrolling to row 100 a value of 1
        // hits row 101. The 5 keeps the point inside the row and not on its edge.
        const QPoint at(30, listcell::kFirstRowTop + shownRow * listcell::kRowHeight + 5);
        widget_input::Mouse(Ctrl()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        widget_input::Mouse(Ctrl()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
    }
    QString FirstSubjectOnShow() const
    {
        return Ctrl()->GetItemText(Ctrl()->GetFirstVisibleRow(), POSTCOL_SUBJECT);
    }
    // Numbers come in row order from the top, so a list sorted with high numbers first gives {4,
    // 3, 2, 1} for its last four rows.
    QList<int32_t> SelectedIds() const
    {
        QList<int32_t> ids;
        for (int row : view->SelectedRows())
            ids << view->Posts()->at(row)->number;
        return ids;
    }
    void Command(platform::UINT id)
    {
        // SendMessage returns after the command has been handled, so results can be checked on the
        // next line. The command id sits in the low word with a zero high word, as a menu choice
        // arrives.
        platform::SendMessage(view->handle(), platform::WM_COMMAND, platform::MakeWParam(id, 0), 0);
    }
    static QList<int> Commands(QMenu& menu)
    {
        QList<int> ids;
        // An entry without the property would show up as 0, so the expected lists also prove that
        // no such entry, a bare separator for instance, is in the menu.
        for (QAction* action : menu.actions())
            ids << action->property(kMenuCommandIdProperty).toInt();
        return ids;
    }

    // Members are destroyed from the last to the first, so the post list goes before the host,
    // store, pane and settings it was linked to.
    ReadingMainWindow main;
    RecordingViewLinks links;
    RecordingHost host;
    RecordingStore store;
    RecordingPane pane;
    MemorySettings settings;
    CRSSCurrentList list;
    QWidget frame;
    // Created in SetUp and deleted in TearDown; no smart pointer owns it.
    CDlg_RSSList* view = nullptr;
};

TEST_F(PostListViewTest, RowsAreTheSharedPostsWithTheirCellTexts)
{
    Load(3);
    ASSERT_EQ(Ctrl()->GetItemCount(), 3);
    // Compares addresses: the view shows the list's own post list and no copy. That is why
    // changing a post through view->Posts() below is enough to change its cell.
    EXPECT_EQ(&list.ViewPosts(), view->Posts().Get());
    EXPECT_EQ(Subjects(), (QStringList{"Subject c", "Subject b", "Subject a"}));

    // The list is not told about these changes. The new texts appear because cells are built from
    // the post when they are asked for.
    view->Posts()->at(1)->read = 1;
    view->Posts()->at(2)->enclosures.append(
        RSSEnclosure(QStringLiteral("http://example.com/a.mp3"), "audio/mpeg", 1));
    view->Posts()->at(2)->enclosures.last().hasUrl = 1;
    // Row 5 does not exist in a list of three, so the last entry checks that a row past the end
    // gives an empty text.
    const struct {
        int row;
        int column;
        QString text;
    } cells[] = {
        {0, POSTCOL_READ, "U"},      {1, POSTCOL_READ, "R"},          {0, POSTCOL_ENCLOSURE, ""},
        {2, POSTCOL_ENCLOSURE, "*"}, {0, POSTCOL_DATE, "2020-01-01"}, {0, POSTCOL_SOURCE, "내 벡소"},
        {0, POSTCOL_INTEREST, "0"},  {5, POSTCOL_SUBJECT, ""},
    };
    for (const auto& c : cells)
        EXPECT_EQ(Ctrl()->GetItemText(c.row, c.column), c.text) << c.row << "/" << c.column;

    // An incremental load adds rows in sort order; the selected post stays selected.
    Select({1});
    // Only the first of these four posts is used. It is renumbered because post 1 is already in
    // the list, and dated 2021 so that it sorts above the posts from 2020.
    RSSPostListPtr newer = MakePosts(4);
    newer->at(0)->number = 40;
    newer->at(0)->pubdate = platform::DateTime(2021, 1, 1, 0, 0, 0);
    list.OnPostsLoaded(RSSPostListPtr(new RSSPostList{newer->at(0)}), PostIdListPtr(), 7, 1);
    ASSERT_EQ(Ctrl()->GetItemCount(), 4);
    EXPECT_EQ(view->Posts()->at(0)->number, 40);
    // Post 2 was selected in row 1 and is now in row 2. A selection kept by row number would give
    // post 1 here.
    EXPECT_EQ(SelectedIds(), QList<int32_t>{2});

    // The search column shows only for keyword-search channels.
    list.ShowChannel(7, QStringLiteral("key"), 3, false, false, false);
    EXPECT_TRUE(Ctrl()->Header().Column(POSTCOL_SOURCE)->visible);
    list.ShowChannel(7, QStringLiteral("key"), 0, false, false, false);
    EXPECT_FALSE(Ctrl()->Header().Column(POSTCOL_SOURCE)->visible);
}

TEST_F(PostListViewTest, ColumnClickSortsAndTheSelectionFollowsThePost)
{
    Load(4);
    Select({0});  // post 1, "Subject d"
    // Sent straight to the view with the column in wParam, so the test needs no position in the
    // header.
    platform::SendMessage(view->handle(), WM_VEXO_LISTCOLUMNCLICK, POSTCOL_SUBJECT, 0);
    EXPECT_EQ(view->GetSortType(), POSTCOL_SUBJECT);
    // The header's order flag is set: a smaller subject goes first.
    EXPECT_EQ(Subjects(), (QStringList{"Subject a", "Subject b", "Subject c", "Subject d"}));
    // Post 1 moved from row 0 to row 3; the next check confirms that the selected row really holds
    // its subject.
    EXPECT_EQ(SelectedIds(), QList<int32_t>{1});
    EXPECT_EQ(view->Posts()->at(view->SelectedRows().first())->subject, QStringLiteral("Subject d"));

    // -1 sorts again by the present column (a changed post asked for it).
    view->Posts()->at(0)->subject = QStringLiteral("Subject z");
    platform::SendMessage(view->handle(), WM_VEXO_LISTCOLUMNCLICK, static_cast<platform::WPARAM>(-1), 0);
    EXPECT_EQ(view->GetSortType(), POSTCOL_SUBJECT);
    EXPECT_EQ(Subjects(), (QStringList{"Subject b", "Subject c", "Subject d", "Subject z"}));
    EXPECT_EQ(SelectedIds(), QList<int32_t>{1});
}

TEST_F(PostListViewTest, KeysAndClicksReachTheMainWindowAndTheFocusCycle)
{
    Load(3);
    Select({1});
    widget_input::Key(Ctrl(), Qt::Key_Return);
    widget_input::Key(Ctrl(), Qt::Key_Space);
    widget_input::Key(Ctrl(), Qt::Key_Escape);
    // Three keys but two messages: Escape sends nothing to the main window.
    ASSERT_EQ(main.messages.size(), 2);
    EXPECT_EQ(main.messages[0].message, WM_VEXO_READPOST);
    // Row 1 holds post 2, so this tells a post number from a row number.
    EXPECT_EQ(main.messages[0].wParam, 2u);
    EXPECT_EQ(main.messages[1].message, WM_VEXO_NEXTPOST);
    EXPECT_EQ(main.messages[1].wParam, 1u);

    widget_input::Key(Ctrl(), Qt::Key_Tab);
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends that key and
    // not Key_Tab.
    widget_input::Key(Ctrl(), Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    widget_input::Key(Ctrl(), Qt::Key_Left);
    widget_input::Key(Ctrl(), Qt::Key_Right);
    EXPECT_EQ(links.focus, (QStringList{"next", "previous", "tree", "tree"}));

    // A click on the third row shows that post.
    main.messages.clear();
    widget_input::Click(Ctrl()->viewport(),
                        QPoint(30, listcell::kFirstRowTop + 2 * listcell::kRowHeight + 5));
    // A click may send more than one message, so only the last one is checked. The assertion keeps
    // last() from being called on an empty list.
    ASSERT_FALSE(main.messages.isEmpty());
    EXPECT_EQ(main.messages.last().message, WM_VEXO_READPOST);
    EXPECT_EQ(main.messages.last().wParam, 3u);

    // Keyboard movement that came to rest shows the first selected post.
    Select({0, 2});
    main.messages.clear();
    platform::SendMessage(view->handle(), WM_VEXO_LISTSELSETTLED, 0, 0);
    ASSERT_EQ(main.messages.size(), 1);
    // Rows 0 and 2 hold posts 1 and 3; only the upper one is asked for.
    EXPECT_EQ(main.messages[0].wParam, 1u);
}

TEST_F(PostListViewTest, ShowingAPostKeepsTheSelectionWhicheverWayItWasMade)
{
    // From here on a read request really makes the post current and builds its page. Without this
    // the selection would never meet the update that could reduce it to one row.
    main.list = &list;
    const Qt::KeyboardModifiers plain{}, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    struct Click {
        int row;  // -1: the key
        Qt::KeyboardModifiers modifiers;
        Qt::Key key = Qt::Key_End;
    };
    // Row r holds post r + 1, and all six rows fit on show, so shown rows and list rows agree.
    // Example: End puts the selection on post 6, Ctrl+click on row 4 adds post 5 and on row 1 adds
    // post 2, giving {2, 5, 6}. The post to show is always the topmost selected one, here 2,
    // whichever row was clicked last.
    const struct {
        const char* road;
        QList<Click> clicks;
        QList<int32_t> selected;
        int32_t shown;
    } cases[] = {
        {"Ctrl+click upward", {{2, plain}, {0, ctrl}}, {1, 3}, 1},
        {"Ctrl+click downward", {{0, plain}, {2, ctrl}}, {1, 3}, 1},
        {"Shift+click upward", {{3, plain}, {0, shift}}, {1, 2, 3, 4}, 1},
        {"Shift+click downward", {{0, plain}, {3, shift}}, {1, 2, 3, 4}, 1},
        {"a second Ctrl+click takes one row out", {{2, plain}, {0, ctrl}, {0, ctrl}}, {3}, 3},
        {"Ctrl+clicks upward after End", {{-1, plain}, {4, ctrl}, {1, ctrl}}, {2, 5, 6}, 2},
        {"Shift+click upward after End", {{-1, plain}, {2, shift}}, {3, 4, 5, 6}, 3},
        // Shift with the arrows extends the selection from where End or the click left it.
        {"Shift+Up three times after End",
         {{-1, plain}, {-1, shift, Qt::Key_Up}, {-1, shift, Qt::Key_Up}, {-1, shift, Qt::Key_Up}},
         {3, 4, 5, 6},
         3},
        {"Shift+Down twice after a click",
         {{1, plain}, {-1, shift, Qt::Key_Down}, {-1, shift, Qt::Key_Down}},
         {2, 3, 4},
         2},
        {"Shift+Home after a click", {{3, plain}, {-1, shift, Qt::Key_Home}}, {1, 2, 3, 4}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        Load(6);
        for (const Click& click : c.clicks) {
            if (click.row < 0)
                widget_input::Key(Ctrl(), click.key, QString(), click.modifiers);
            else
                ClickRow(click.row, click.modifiers);
        }
        EXPECT_EQ(SelectedIds(), c.selected);
        // (A post shows once a click ends the road, or once the keys rest.)
        if (c.clicks.last().row >= 0) {
            // Checked only after a final click, because movement by keys asks for a post once it
            // settles. The settle message below covers those cases.
            EXPECT_EQ(list.GetShownPostId(), c.shown);
        }
        // The keyboard came to rest (the End key's settle time ran out after the clicks): the
        // first selected post shows, and the selection stays whole.
        platform::SendMessage(view->handle(), WM_VEXO_LISTSELSETTLED, 0, 0);
        // The selection is compared again after the settled post was shown, since building its
        // page updates the view and must not shrink a selection of several rows.
        EXPECT_EQ(SelectedIds(), c.selected);
        EXPECT_EQ(list.GetShownPostId(), c.shown);
        // The scrap command takes every selected post.
        links.scrapped.clear();
        platform::SendMessage(view->handle(), WM_VEXO_SCRAPTO, 9, 0);
        // Box 9 is only a number to recognise. A selection cut down to the shown post would give
        // one entry here instead of, say, four.
        EXPECT_EQ(links.scrapped.size(), c.selected.size());
    }

    // A post shown from elsewhere (the next post, a link of the page): inside the selection it
    // leaves the selection be; outside it, only that post's row is selected.
    Load(6);
    // A click on row 0 and a Shift+click on row 2 select posts 1 to 3, so the next post after the
    // one on show lies inside the selection.
    ClickRow(0);
    ClickRow(2, shift);
    QString html, key;
    ASSERT_TRUE(list.SelectNextPost(false));
    // Making a post current and building its page are two steps, the same two ReadingMainWindow
    // takes. The selection is compared after both.
    ASSERT_TRUE(list.BuildCurrentPostPage(html, key, 1));
    EXPECT_EQ(SelectedIds(), (QList<int32_t>{1, 2, 3}));
    ASSERT_TRUE(list.SelectPost(5));
    // Post 5 lies outside posts 1 to 3, so the old selection gives way to its row alone.
    ASSERT_TRUE(list.BuildCurrentPostPage(html, key, 1));
    EXPECT_EQ(SelectedIds(), QList<int32_t>{5});
}

TEST_F(PostListViewTest, ARefreshKeepsThePostsOnShowAndTheSelectionWhereTheyWere)
{
    // Posts newer than every post on show: a refresh's, which sort in at the top.
    const auto newer = [](int count) {
        // Later ones are newer: after 7 posts "New 6" is the top row, which is why the check below
        // expects the number added less one. Numbers start at 1000 to stay clear of the 200
        // already loaded.
        RSSPostListPtr posts(new RSSPostList);
        for (int i = 0; i < count; ++i) {
            CRefPtr<RSSPost> post(new RSSPost);
            post->number = 1000 + i;
            post->channelId = 7;
            post->subject = QStringLiteral("New %1").arg(i);
            post->pubdate = platform::DateTime(2024, 1, 1, 0, 0, 0) + platform::DateTimeSpan(0, 0, i, 0);
            posts->append(post);
        }
        return posts;
    };
    constexpr int kPosts = 200;
    // From row 100 the first post on show is 101. Seven new posts push it to row 107, and deleting
    // posts 5, 6 and 7 pulls it up to row 97; the view has to scroll by the same amount. At the
    // top the view may stay at row 0 as long as the selected row stays in sight: 2 new posts move
    // row 0 to row 2, but 40 move row 5 to row 45, so there the old posts are held in place
    // instead.
    const struct {
        const char* place;
        int firstRow;     // INT_MAX: the End
        int selectedRow;  // on show, -1 none
        int added;
        QList<int32_t> removed;
        bool topStays;  // the list stays at its top, showing the new posts
    } cases[] = {
        {"at the end", INT_MAX, 2, 7, {}, false},
        {"half-way", 100, 0, 7, {}, false},
        {"half-way, without a selection", 100, -1, 3, {}, false},
        {"half-way, posts above it deleted", 100, 1, 0, {5, 6, 7}, false},
        {"half-way, posts come and the oldest go", 100, 1, 7, {200, 199, 198, 197, 196, 195, 194}, false},
        {"at the top, the selected row stays in sight", 0, 0, 2, {}, true},
        {"at the top, without a selection", 0, -1, 7, {}, true},
        {"at the top, the selected row would leave the view", 0, 5, 40, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        Load(kPosts);
        // INT_MAX is beyond the last row and relies on the control limiting it to the last page.
        Ctrl()->SetFirstVisibleRow(c.firstRow);
        if (c.selectedRow >= 0)
            ClickRow(c.selectedRow);
        // Taken after the click, so any scrolling the click causes is already part of the starting
        // position.
        const int firstBefore = Ctrl()->GetFirstVisibleRow();
        const QString firstPost = FirstSubjectOnShow();
        const QList<int32_t> selected = SelectedIds();

        list.OnPostsLoaded(newer(c.added), PostIdListPtr(new PostIdList(c.removed)), 7, kPostsMerge);
        // Holds for both directions at once: 7 posts come and 7 go leaves the count at 200
        // although every kept row has moved.
        ASSERT_EQ(Ctrl()->GetItemCount(), kPosts + c.added - c.removed.size());
        if (c.topStays) {
            EXPECT_EQ(Ctrl()->GetFirstVisibleRow(), 0);
            EXPECT_EQ(FirstSubjectOnShow(), QStringLiteral("New %1").arg(c.added - 1));
        } else {
            // Subjects differ within a load, so an equal first subject means the same post is on
            // top, even though its row number has changed.
            EXPECT_EQ(FirstSubjectOnShow(), firstPost)
                << "first row was " << firstBefore << ", now " << Ctrl()->GetFirstVisibleRow();
        }
        EXPECT_EQ(SelectedIds(), selected);
        if (selected.isEmpty())
            continue;
        // The keys go on from the selected post.
        widget_input::Key(Ctrl(), Qt::Key_Down);
        // Ids follow the rows in this order, so the next row down is the id plus one. Had the
        // refresh lost the focused row, Down would start from somewhere else and select a
        // different post.
        EXPECT_EQ(SelectedIds(), QList<int32_t>{selected.first() + 1});
    }
}

TEST_F(PostListViewTest, ARefreshKeepsTheRowTheKeysHadReached)
{
    const auto numbered = NumberedPosts;
    // Post 10000 is the first row and post 1 the last, so End reaches post 1 and each Up raises
    // the number by one.
    constexpr int kPosts = 10000;
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = {};
        int times = 1;
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Press end{Qt::Key_End};
    // Each road leaves a mark, where Shift started, and a focused post, where the keys are.
    // Example: End, Shift+Up twice selects 1 to 3 with the mark on 1 and the focus on 3; after any
    // refresh another Shift+Up must reach 4. Shrinking: from the mark 6, Shift+Down twice selects
    // 6, 5, 4, and one Shift+Up brings the focus back to 5, leaving {6, 5}.
    const struct {
        const char* road;
        QList<Press> before;  // after a click on a row
        int added;            // posts the refresh brings
        // When a post the keys depend on goes, a neighbour takes its place. With the mark on 3 and
        // the focus on 5, losing 5 moves the focus to 4, inside the range, and not to 6 outside
        // it. Shift+Up then takes in 6, giving {6, 4, 3}. When 1 and 2 both go after being mark
        // and focus, post 3 stands in for both, so Up selects 4 and Shift+Up selects {4, 3}.
        QList<int32_t> gone;  // posts the refresh takes away (the oldest, past the channel's keep)
        QList<Press> after;
        // In row order, highest number first, because the same list is compared with both the
        // selection and the order of deletion.
        QList<int32_t> selected;  // then, and what a Delete removes
    } cases[] = {
        {"End, Shift+Up twice; a refresh without new posts; Shift+Up",
         {end, {Qt::Key_Up, shift, 2}},
         0,
         {},
         {{Qt::Key_Up, shift}},
         {4, 3, 2, 1}},
        {"End, Shift+Up twice; a refresh bringing 3 posts; Shift+Up",
         {end, {Qt::Key_Up, shift, 2}},
         3,
         {},
         {{Qt::Key_Up, shift}},
         {4, 3, 2, 1}},
        {"a selection shrunk towards its mark after a refresh without new posts",
         {end, {Qt::Key_Up, shift, 2}, {Qt::Key_Up, {}, 3}, {Qt::Key_Down, shift, 2}},
         0,
         {},
         {{Qt::Key_Up, shift}},
         {6, 5}},
        {"a selection shrunk towards its mark after a refresh bringing 5 posts",
         {end, {Qt::Key_Up, shift, 2}, {Qt::Key_Up, {}, 3}, {Qt::Key_Down, shift, 2}},
         5,
         {},
         {{Qt::Key_Up, shift}},
         {6, 5}},
        // The refresh's result comes between keys the user pressed in one go.
        {"Shift+Up three times from the end, the refresh after the first",
         {end, {Qt::Key_Up, shift}},
         2,
         {},
         {{Qt::Key_Up, shift, 2}},
         {4, 3, 2, 1}},
        {"Shift+Down from a click, the refresh after the first",
         {{Qt::Key_Down, shift}},
         4,
         {},
         {{Qt::Key_Down, shift, 2}},
         {kPosts - 1, kPosts - 2, kPosts - 3, kPosts - 4}},
        {"a plain key after a refresh moves from where the keys had reached",
         {end, {Qt::Key_Up, shift, 2}},
         3,
         {},
         {{Qt::Key_Up}},
         {4}},
        {"the oldest posts go: the keys go on from the post they had reached",
         {end, {Qt::Key_Up, {}, 4}, {Qt::Key_Down, shift, 2}},
         2,
         {1, 2},
         {{Qt::Key_Up, shift}},
         {5, 4}},
        // The focused post or the mark leaves: the keys go on from its nearest neighbour that stays,
        // looked for inside the range first.
        {"the focused post goes: Shift+Up shrinks the range towards its mark",
         {end, {Qt::Key_Up, {}, 2}, {Qt::Key_Down, shift, 2}},
         1,
         {1},
         {{Qt::Key_Up, shift}},
         {3}},
        {"the focused post goes: Shift+Down stays at the last post",
         {end, {Qt::Key_Up, {}, 2}, {Qt::Key_Down, shift, 2}},
         1,
         {1},
         {{Qt::Key_Down, shift}},
         {3, 2}},
        {"the focused post goes: a plain key moves from its neighbour",
         {end, {Qt::Key_Up, {}, 2}, {Qt::Key_Down, shift, 2}},
         1,
         {1},
         {{Qt::Key_Up}},
         {3}},
        {"the focused post goes from the middle of the range",
         {end, {Qt::Key_Up, {}, 2}, {Qt::Key_Up, shift, 2}},
         0,
         {5},
         {{Qt::Key_Up, shift}},
         {6, 4, 3}},
        {"the mark goes: Shift+Up extends the range that is left",
         {end, {Qt::Key_Up, shift, 2}},
         1,
         {1},
         {{Qt::Key_Up, shift}},
         {4, 3, 2}},
        {"the focused post and the mark go: a key moves from their neighbour, not from the top",
         {end, {Qt::Key_Up}, {Qt::Key_Down, shift}},
         2,
         {1, 2},
         {{Qt::Key_Up}},
         {4}},
        {"the focused post and the mark go: Shift+Up takes the row above their neighbour",
         {end, {Qt::Key_Up}, {Qt::Key_Down, shift}},
         2,
         {1, 2},
         {{Qt::Key_Up, shift}},
         {4, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        list.ShowChannel(7, QStringLiteral("key"), 0, false, false, false);
        list.OnPostsLoaded(numbered(1, kPosts), PostIdListPtr(), 7, kPostsReplace);
        // The case before may have left the view at the end. Scrolling back makes the click land
        // on list row 1, post 9999.
        Ctrl()->SetFirstVisibleRow(0);
        ClickRow(1);
        // Sends each key one at a time, so the steps before and after the refresh act like
        // separate presses around it.
        const auto press = [&](const QList<Press>& keys) {
            for (const Press& p : keys)
                for (int n = 0; n < p.times; ++n)
                    widget_input::Key(Ctrl(), p.key, QString(), p.modifiers);
        };
        press(c.before);
        const QList<int32_t> selectedBefore = SelectedIds();

        // With nothing added the range is empty and the refresh still runs as a merge, which alone
        // must not disturb the focus or the mark.
        list.OnPostsLoaded(numbered(kPosts + 1, kPosts + c.added), PostIdListPtr(new PostIdList(c.gone)), 7,
                           kPostsMerge);
        ASSERT_EQ(Ctrl()->GetItemCount(), kPosts + c.added - c.gone.size());
        // The only change a refresh may make to the selection is to drop posts that are gone; the
        // order of the rest stays the same.
        QList<int32_t> kept = selectedBefore;
        kept.removeIf([&](int32_t id) { return c.gone.contains(id); });
        EXPECT_EQ(SelectedIds(), kept) << "the refresh changed the selection";

        press(c.after);
        EXPECT_EQ(SelectedIds(), c.selected);
        links.answer = IDYES;
        links.deleted.clear();
        widget_input::Key(Ctrl(), Qt::Key_Delete);
        // Delete goes through the selected rows once more, so a mismatch between the selection
        // shown and the posts acted on would appear here.
        EXPECT_EQ(links.deleted, c.selected) << "Delete removed other posts than the selected ones";
    }
}

// The choice is made before the question opens, and the rows can change before it is answered.
// Each case refreshes the list inside the open box, dialog or menu and then checks that the
// command took the posts chosen at the start, less those that have gone.
TEST_F(PostListViewTest, ACommandActsOnThePostsChosenWhateverARefreshDidWhileItsBoxWasOpen)
{
    constexpr int kPosts = 10;  // post 10 the first row, post 1 the last
    const QString paper = home().root() + QStringLiteral("/chosen.txt");
    enum Chosen { ToDelete, ToPaper, ToScrap };
    // Row r holds post 10 - r. In the first case rows 0 to 2 are posts 10, 9 and 8; three newer
    // posts push them to rows 3 to 5, so a command that kept row numbers would delete 13, 12 and
    // 11. Rows 6 and 7 are posts 4 and 3; once 1 and 2 go, 3 is the last row, so after the delete
    // the selection moves up to 5. If every chosen post has gone, nothing is deleted and nothing
    // is selected.
    const struct {
        const char* road;
        Chosen command;
        QList<int> rows;         // chosen
        int added;               // posts the refresh brings while the box is open
        QList<int32_t> gone;     // posts it takes away meanwhile (the oldest, past the channel's keep)
        bool readAnew;           // the list is read anew instead: new records of the same posts
        QList<int32_t> actedOn;  // what the command acts on, in row order
        QList<int32_t> selectedAfter;
    } cases[] = {
        {"delete, three posts come above the chosen ones",
         ToDelete,
         {0, 1, 2},
         3,
         {},
         false,
         {10, 9, 8},
         {7}},
        {"delete, posts come and the oldest go", ToDelete, {6, 7}, 2, {1, 2}, false, {4, 3}, {5}},
        {"delete, a chosen post among those that go", ToDelete, {7, 8}, 2, {1, 2}, false, {3}, {4}},
        {"delete, every chosen post gone", ToDelete, {8, 9}, 2, {1, 2}, false, {}, {}},
        {"delete, the list read anew", ToDelete, {2, 4}, 0, {}, true, {8, 6}, {5}},
        {"paper, posts come above the chosen ones", ToPaper, {0, 3}, 4, {}, false, {10, 7}, {}},
        {"paper, a chosen post among those that go", ToPaper, {0, 9}, 1, {1}, false, {10}, {}},
        {"scrap, posts come above the chosen ones", ToScrap, {1, 2}, 5, {}, false, {9, 8}, {}},
        {"scrap, a chosen post among those that go", ToScrap, {8, 9}, 1, {1}, false, {2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        list.ShowChannel(7, QStringLiteral("key"), 0, false, false, false);
        list.OnPostsLoaded(NumberedPosts(1, kPosts), PostIdListPtr(), 7, kPostsReplace);
        Select(c.rows);
        // Set for each case and run once, by whichever of the three asking calls the command
        // makes. It runs inside that call, so the command is still waiting for its answer.
        links.whileAsked = [&] {
            // Reading anew replaces every post object by another with the same number, so a
            // command that compared pointers would find none of its posts.
            if (c.readAnew)
                list.OnPostsLoaded(NumberedPosts(1, kPosts), PostIdListPtr(), 7, kPostsReplace);
            else
                list.OnPostsLoaded(NumberedPosts(kPosts + 1, kPosts + c.added),
                                   PostIdListPtr(new PostIdList(c.gone)), 7, kPostsMerge);
        };
        links.answer = IDYES;
        links.deleted.clear();
        links.scrapped.clear();
        links.chosenFile = paper;
        // Removes the paper of the case before; otherwise a command that wrote nothing could pass
        // on an old file.
        QFile::remove(paper);
        QList<int32_t> actedOn;
        switch (c.command) {
            case ToDelete:
                widget_input::Key(Ctrl(), Qt::Key_Delete);
                actedOn = links.deleted;
                // New posts, posts that went and deleted posts all count. In the second case that
                // is 10 + 2 - 2 - 2 = 8 rows.
                EXPECT_EQ(Ctrl()->GetItemCount(), kPosts + c.added - c.gone.size() - c.actedOn.size());
                EXPECT_EQ(SelectedIds(), c.selectedAfter);
                break;
            case ToPaper: {
                Command(ID_POSTLIST_SAVEPAPER);
                // The text format: UTF-16 after its byte-order mark.
                QFile file(paper);
                // A file that will not open gives no bytes and so no posts, which fails the
                // comparison below instead of stopping the loop.
                const QByteArray bytes =
                    file.open(QIODevice::ReadOnly) ? file.readAll().mid(2) : QByteArray();
                // The length is given in 16-bit units, half the number of bytes.
                const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                                        bytes.size() / 2);
                // The search covers the newly arrived numbers too, so a new post written by
                // mistake is found. It tells which posts are in the file, not their order there.
                for (int id = 1; id <= kPosts + c.added; ++id) {
                    if (text.contains(QStringLiteral("[[[ Post %1 ]]]").arg(id, 5, 10, QLatin1Char('0'))))
                        actedOn << id;
                }
                // Found from the lowest number up, while the expected lists run in row order,
                // highest first.
                std::reverse(actedOn.begin(), actedOn.end());
                break;
            }
            // The command opens the menu, during which the refresh runs; the second message then
            // plays the choice of box 9.
            case ToScrap:
                Command(ID_POSTLIST_SCRAP);
                platform::SendMessage(view->handle(), WM_VEXO_SCRAPTO, 9, 0);
                for (const QString& scrap : links.scrapped)
                    actedOn << scrap.section(u':', 0, 0).toInt();
                break;
        }
        // Without this a case could pass although its command never asked and the refresh
        // therefore never ran.
        EXPECT_FALSE(links.whileAsked) << "nothing was asked";
        EXPECT_EQ(actedOn, c.actedOn);
    }
}

TEST_F(PostListViewTest, DoubleClickOpensThePostOrDownloadsOverTheEnclosureColumn)
{
    Load(2);
    view->Posts()->at(0)->enclosures = {RSSEnclosure("http://example.com/1.mp3", "", 1)};
    view->Posts()->at(0)->enclosures[0].hasUrl = 1;
    const int y = listcell::kFirstRowTop + 5;
    // The pointer is moved to the same spot as the event, so the column found from the cursor and
    // the column found from the event agree.
    const auto doubleClick = [&](int x, int row) {
        const QPoint at(x, y + row * listcell::kRowHeight);
        QCursor::setPos(Ctrl()->viewport()->mapToGlobal(at));
        QMouseEvent event(QEvent::MouseButtonDblClick, at, Ctrl()->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Ctrl()->viewport(), &event);
    };
    // The column's place is taken from the header by its header index, so the test does not depend
    // on column widths or order.
    const QRect enclosureColumn =
        Ctrl()->Header().ItemRect(Ctrl()->Header().Column(POSTCOL_ENCLOSURE)->headerIndex);
    ASSERT_TRUE(enclosureColumn.isValid());

    doubleClick(30, 0);  // the subject: the post's own page
    EXPECT_EQ(host.opened, QStringList{"http://example.com/1"});
    EXPECT_TRUE(links.downloads.isEmpty());
    doubleClick(enclosureColumn.center().x(), 0);  // the enclosure column of a post with one
    EXPECT_EQ(links.downloads, QStringList{"http://example.com/1.mp3@7"});
    // The download replaced opening the page: the count is still one from the first double click.
    EXPECT_EQ(host.opened.size(), 1);
    doubleClick(enclosureColumn.center().x(), 1);  // no enclosure there: the page opens
    EXPECT_EQ(host.opened, (QStringList{"http://example.com/1", "http://example.com/2"}));
}

TEST_F(PostListViewTest, DeleteAsksFirstAndSelectsTheNextRow)
{
    // Row r holds post r + 1. Deleting rows 2 and 3 leaves no row after the last one, so the
    // selection goes up to post 2. Deleting rows 0, 1 and 3 also has nothing below, and the
    // nearest row above that was not selected is post 3.
    const struct {
        QList<int> rows;
        int answer;
        QList<int32_t> deleted;
        QList<int32_t> selectedAfter;
    } cases[] = {
        {{1}, IDNO, {}, {2}},          // No changes nothing
        {{1}, IDYES, {2}, {3}},        // the row after the last selected one
        {{0, 2}, IDYES, {1, 3}, {4}},  // row order, the row after the last one
        {{2, 3}, IDYES, {3, 4}, {2}},  // the last rows: the nearest unselected row above
        {{0, 1, 3}, IDYES, {1, 2, 4}, {3}},
    };
    for (const auto& c : cases) {
        Load(4);
        Select(c.rows);
        links.answer = c.answer;
        links.deleted.clear();
        links.boxes.clear();
        widget_input::Key(Ctrl(), Qt::Key_Delete);
        // One question is asked however many rows are selected, and it is asked before anything is
        // deleted.
        ASSERT_EQ(links.boxes.size(), 1);
        EXPECT_EQ(links.boxes[0], QStringLiteral("정말로 삭제하시겠습니까?|삭제확인|34"));
        EXPECT_EQ(links.deleted, c.deleted);
        EXPECT_EQ(Ctrl()->GetItemCount(), 4 - c.deleted.size());
        EXPECT_EQ(SelectedIds(), c.selectedAfter);
        // The model's lookup from post number to row must forget the deleted posts too, not only
        // the rows on show.
        for (int32_t id : c.deleted)
            EXPECT_EQ(view->Model().RowOf(id), -1);
    }

    // Ctrl+A then Delete: one question, every post deleted, nothing left to select.
    Load(3);
    links.answer = IDYES;
    links.boxes.clear();
    links.deleted.clear();
    widget_input::Key(Ctrl(), Qt::Key_A, QString(), Qt::ControlModifier);
    EXPECT_EQ(view->SelectedRows().size(), 3);
    widget_input::Key(Ctrl(), Qt::Key_Delete);
    EXPECT_EQ(links.boxes.size(), 1);
    EXPECT_EQ(links.deleted, (QList<int32_t>{1, 2, 3}));
    EXPECT_EQ(Ctrl()->GetItemCount(), 0);
    // With no row left there is no next post to select, and the selection must be empty and not
    // point at a row that has gone.
    EXPECT_TRUE(view->SelectedRows().isEmpty());

    // Nothing selected: no question.
    widget_input::Key(Ctrl(), Qt::Key_Delete);
    // The count stays at the one question of the delete before.
    EXPECT_EQ(links.boxes.size(), 1);
}

TEST_F(PostListViewTest, ContextMenusOfTheHeaderAndOfTheRows)
{
    Load(3);
    // The menu is built and returned to the caller, who owns it, without being opened, so its
    // entries can be read without waiting for a user. A point above the rows gives the header's
    // menu.
    std::unique_ptr<QMenu> header = view->BuildContextMenu(QPoint(5, 5));
    // Columns the user may hide, in column order, then automatic width (column 7 is never listed).
    EXPECT_EQ(Commands(*header), (QList<int>{33132, 33133, 33134, 33135, 33136, 33128}));
    EXPECT_EQ(header->actions()[0]->text(), QStringLiteral("첨부파일"));
    EXPECT_TRUE(header->actions()[1]->isChecked());
    EXPECT_EQ(header->actions()[5]->text(), QStringLiteral("자동정렬(&A)"));
    EXPECT_FALSE(header->actions()[5]->isChecked());

    Command(33133);  // hides the category column
    EXPECT_FALSE(Ctrl()->Header().Column(POSTCOL_CATEGORY)->visible);
    // A new menu is built for each check because the marks are set from the columns' state while
    // it is built.
    EXPECT_FALSE(view->BuildContextMenu(QPoint(5, 5))->actions()[1]->isChecked());
    Command(33133);
    EXPECT_TRUE(Ctrl()->Header().Column(POSTCOL_CATEGORY)->visible);
    Command(ID_POSTLIST_AUTOWIDTH);
    // The switch must reach two places: the header, which acts on it, and the setting behind the
    // links.
    EXPECT_TRUE(Ctrl()->Header().AutoFit());
    EXPECT_TRUE(links.autoWidth);
    EXPECT_TRUE(view->BuildContextMenu(QPoint(5, 5))->actions()[5]->isChecked());

    const QPoint row(30, listcell::kFirstRowTop + 5);
    Select({0});
    std::unique_ptr<QMenu> rows = view->BuildContextMenu(row);
    EXPECT_EQ(Commands(*rows), (QList<int>{32791, 32792, 33100, 34142}));
    EXPECT_EQ(rows->actions()[0]->text(), QStringLiteral("포스트 삭제(&D)"));
    EXPECT_EQ(rows->actions()[3]->text(), QStringLiteral("보관함 등록(&S)"));
    // The enclosure goes to post 2 alone while rows 0 and 1 are selected, so one selected post
    // with an enclosure is enough for the download entry to appear.
    view->Posts()->at(1)->enclosures.append(RSSEnclosure(QStringLiteral("http://example.com/a.mp3"), "", 1));
    view->Posts()->at(1)->enclosures.last().hasUrl = 1;
    Select({0, 1});
    rows = view->BuildContextMenu(row);
    EXPECT_EQ(Commands(*rows), (QList<int>{32791, 32792, 33100, 34133, 34142}));
    // The entry comes in before the scrap entry, which moves from index 3 to index 4.
    EXPECT_EQ(rows->actions()[3]->text(), QStringLiteral("첨부파일 다운로드 (&E)"));
}

TEST_F(PostListViewTest, SavePaperPicksTheFormatByExtensionAndReportsFailure)
{
    Load(2);
    const QString folder = home().root() + QStringLiteral("/papers/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The extension is compared with its case: "a.txt" gives text but "b.TXT" gives HTML under the
    // name as chosen. A name without an extension gets ".html", while ".htm" is kept. The folder
    // "missing" is never made, so both formats fail to write there.
    const struct {
        QString chosen;
        QString written;  // empty: nothing written
        bool text;
        bool failed;
    } cases[] = {
        {"", "", false, false},  // cancelled
        {folder + "a.txt", folder + "a.txt", true, false},
        {folder + "b.TXT", folder + "b.TXT", false, false},
        {folder + "c", folder + "c.html", false, false},
        {folder + "d.htm", folder + "d.htm", false, false},
        {folder + "missing/e.txt", "", true, true},
        {folder + "missing/f.html", "", false, true},
    };
    for (const auto& c : cases) {
        Select({0, 1});
        links.chosenFile = c.chosen;
        links.boxes.clear();
        Command(ID_POSTLIST_SAVEPAPER);
        EXPECT_EQ(links.dialogs.last(),
                  QStringLiteral(".html|HTML file(.html, .htm)|*.html;*.htm|TEXT file|*.txt|All file|*.*|"));
        // The first selected post's title is offered as the file's name.
        EXPECT_EQ(links.suggestedNames.last(), view->Posts()->at(view->SelectedRows().first())->subject);
        // Cancelling counts as neither success nor failure: no box and no file.
        EXPECT_EQ(links.boxes.size(), c.failed ? 1 : 0) << c.chosen.toStdString();
        if (c.failed) {
            // Only the start is compared, since more text may follow it.
            EXPECT_TRUE(links.boxes[0].startsWith(QStringLiteral("포스트 파일 생성이 실패하였습니다.")));
        }
        if (c.written.isEmpty())
            continue;
        QFile file(c.written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written.toStdString();
        const QByteArray bytes = file.readAll();
        // Text files open with the UTF-16 mark FF FE and the low byte of '['. The literal stops
        // there because the next byte of the file is zero.
        EXPECT_EQ(bytes.startsWith("\xFF\xFE["), c.text) << c.written.toStdString();
        EXPECT_EQ(bytes.contains("<html") || bytes.contains("<HTML"), !c.text) << c.written.toStdString();
    }
    // Nothing selected: no dialog.
    const qsizetype asked = links.dialogs.size();
    Ctrl()->DeselectAll();
    Command(ID_POSTLIST_SAVEPAPER);
    // The number of dialogs is compared with the one before, as the cases above have already
    // filled the list.
    EXPECT_EQ(links.dialogs.size(), asked);
}

TEST_F(PostListViewTest, SourceEnclosureAndScrapCommandsTakeTheSelectedPosts)
{
    Load(3);
    view->Posts()->at(0)->enclosures = {RSSEnclosure("http://example.com/1.mp3", "", 1),
                                        RSSEnclosure("http://example.com/1.ogg", "", 1)};
    // Only the first of the two enclosures gets the flag, yet both are expected in the queue: the
    // flag on one is enough to take the post, and then all its enclosures go.
    view->Posts()->at(0)->enclosures[0].hasUrl = 1;
    Select({0, 2});

    Command(ID_POSTLIST_GOTOSOURCE);
    // Rows 0 and 2 are posts 1 and 3, opened from the top down.
    EXPECT_EQ(host.opened, (QStringList{"http://example.com/1", "http://example.com/3"}));

    // Only the post with an enclosure is taken; every one of its enclosures is queued.
    Command(ID_POSTLIST_DOWNLOADENCLOSURES);
    EXPECT_EQ(links.downloads, (QStringList{"http://example.com/1.mp3@7", "http://example.com/1.ogg@7"}));
    // One entry for two queued files: the count is per post taken, here channel 7 with action 5.
    EXPECT_EQ(links.interests, QStringList{"7:5"});
    links.canDownload = false;
    Command(ID_POSTLIST_DOWNLOADENCLOSURES);
    // Still the two from before: when downloads are refused nothing is added.
    EXPECT_EQ(links.downloads.size(), 2);

    Command(ID_POSTLIST_SCRAP);
    // The menu is given the view as its target, so the chosen box comes back to the view as a
    // message.
    EXPECT_EQ(links.scrapMenuTarget, view->handle());
    platform::SendMessage(view->handle(), WM_VEXO_SCRAPTO, 9, 0);
    EXPECT_EQ(links.scrapped, (QStringList{"1:7:guid1>9", "3:7:guid3>9"}));
    Ctrl()->DeselectAll();
    platform::SendMessage(view->handle(), WM_VEXO_SCRAPTO, 9, 0);
    // Without a selection the message is ignored, so the two earlier entries remain.
    EXPECT_EQ(links.scrapped.size(), 2);
}

// The input lists a label and its patterns in turn, split by '|'. In the output each pair becomes
// "label (patterns)", pairs are joined by ";;", and ';' between patterns becomes a space: "TEXT
// file|*.txt" gives "TEXT file (*.txt)". The pattern "*.*" becomes "*", which also matches names
// without a dot.
TEST(PostListViewServicesTest, DesktopFileFilter)
{
    EXPECT_EQ(DesktopFileFilter(kPaperFileFilter),
              QStringLiteral("HTML file(.html, .htm) (*.html *.htm);;TEXT file (*.txt);;All file (*)"));
    EXPECT_EQ(DesktopFileFilter(QString()), QString());
}

}  // namespace
