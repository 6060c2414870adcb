// Link actions of generated pages: the parser, the 26 actions and their conditions, the prefix
// forms, and the guards for pages from the web.
#include "views/link_action.h"

#include "browser_fakes.h"
#include "support/driven_clock.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using vexo::test::FakeBrowserHost;
using vexo::test::ReceivedMessage;
using vexo::test::RecordingMainWindow;

namespace {

class LinkActionTest : public ::testing::Test {
protected:
    LinkActionContext ProgramPage() const
    {
        LinkActionContext context;
        context.mainWindow = main.handle();
        context.page = platform::WindowHandle(4242);
        context.fromProgramPage = true;
        context.userClick = true;
        return context;
    }
    LinkActionContext WebPage() const
    {
        LinkActionContext context = ProgramPage();
        context.fromProgramPage = false;
        return context;
    }
    // Runs the URL and lets posted messages arrive.
    int Run(const QString& url, const LinkActionContext& context)
    {
        const int result = HandleLinkAction(url, context);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return result;
    }

    RecordingMainWindow main;
    FakeBrowserHost host{&main};
};

struct ActionCase {
    const char* url;
    platform::UINT message;
    bool integer;             // wParam is the integer 12, else the text "12"
    platform::LPARAM lParam;  // expected lParam for integer/plain rows (-1: the page, -2: the text "7")
};

TEST_F(LinkActionTest, EveryActionSendsItsMessageWithItsArguments)
{
    const ActionCase cases[] = {
        {"rezozi:?action=readon|12|7", WM_VEXO_READON, true, 0},
        {"rezozi:?action=read|12|7", WM_VEXO_READPOST, true, 0},
        {"rezozi:?action=toggleReadState|12|7", WM_VEXO_TOGGLEREAD, true, -1},
        {"rezozi:?action=downloadEnclosure|12|7", WM_VEXO_DOWNLOADENCLOSURE, true, 0},
        {"rezozi:?action=playEnclosure|12|7", WM_VEXO_PLAYENCLOSURE, true, 0},
        {"rezozi:?action=scrap|12|7", WM_VEXO_SCRAP, true, 0},
        {"rezozi:?action=subscribe|12|7", WM_VEXO_SUBSCRIBE, false, 0},
        {"rezozi:?action=SendMailTo|12|7", WM_VEXO_SENDMAIL, false, 0},
        {"rezozi:?action=GoToPage|12|7", WM_VEXO_GOTOPAGE, false, 0},
        {"rezozi:?action=gotochgr|12|7", WM_VEXO_GOTOGROUP, false, 0},
        {"rezozi:?action=NextBlock|12|7", WM_VEXO_NEXTBLOCK, false, 0},
        {"rezozi:?action=PrevBlock|12|7", WM_VEXO_PREVBLOCK, false, 0},
        {"rezozi:?action=ViewChannel|12|7", WM_VEXO_VIEWCHANNEL, false, 0},
        {"rezozi:?action=PrevPage|12|7", WM_VEXO_PREVPAGE, false, 0},
        {"rezozi:?action=NextPage|12|7", WM_VEXO_NEXTPAGE, false, 0},
        {"rezozi:?action=SortBy|12|7", WM_VEXO_SORTBY, true, 7},
        {"rezozi:?action=ViewMore|12|7", WM_VEXO_VIEWMORE, false, 0},
        {"rezozi:?action=ViewTotal|12|7", WM_VEXO_VIEWTOTAL, false, 0},
        {"rezozi:?action=SaveSearch|12|7", WM_VEXO_SAVESEARCH, false, 0},
        {"rezozi:?action=GoToPage_S|12|7|99", WM_VEXO_GOTOPAGE_S, false, -2},
        {"rezozi:?action=NextBlock_S|12|7", WM_VEXO_NEXTBLOCK_S, false, 0},
        {"rezozi:?action=PrevBlock_S|12|7", WM_VEXO_PREVBLOCK_S, false, 0},
        {"rezozi:?action=PrevPage_S|12|7", WM_VEXO_PREVPAGE_S, false, 0},
        {"rezozi:?action=NextPage_S|12|7", WM_VEXO_NEXTPAGE_S, false, 0},
        {"rezozi:?action=MoveTo|12|7", WM_VEXO_MOVETO, false, 0},
        {"rezozi:?action=TembraSort|12|7", WM_VEXO_SEARCHSORT, true, 0},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.url);
        main.messages.clear();
        EXPECT_EQ(Run(QString::fromLatin1(c.url), ProgramPage()), 1);
        ASSERT_EQ(main.messages.size(), 1);
        const ReceivedMessage& m = main.messages.front();
        EXPECT_EQ(m.message, c.message);
        if (c.integer)
            EXPECT_EQ(m.wParam, 12u);
        else
            EXPECT_EQ(m.wText, QStringLiteral("12"));
        if (c.lParam == -1)
            EXPECT_EQ(m.lParam, 4242);
        else if (c.lParam == -2)
            EXPECT_EQ(m.lText, QStringLiteral("7"));
        else
            EXPECT_EQ(m.lParam, c.lParam);
    }
}

TEST_F(LinkActionTest, ConditionsPrefixFormsAndUnknownActions)
{
    struct Case {
        const char* url;
        int result;
        platform::UINT message;  // 0: nothing is sent
        const char* text;        // expected wParam text or integer text
    };
    const Case cases[] = {
        // an empty argument 1 only counts for the rows that need one
        {"rezozi:?action=read|", 1, 0, nullptr},
        {"rezozi:?action=read", 1, 0, nullptr},
        {"rezozi:?action=NextPage|", 1, WM_VEXO_NEXTPAGE, ""},
        {"rezozi:?action=GoToPage|", 1, 0, nullptr},
        {"rezozi:?action=SortBy|", 1, WM_VEXO_SORTBY, "0"},
        // prefix forms: upper-case prefix, the short form; action names are case-sensitive
        {"REZOZI:?ACTION=read|12", 1, WM_VEXO_READPOST, "12"},
        {"rezozi:read|12", 1, WM_VEXO_READPOST, "12"},
        {"rezozi:?action=Read|12", 1, 0, nullptr},
        {"rezozi:?action=nosuch|12", 1, 0, nullptr},
        // the post address after readon's id is not sent
        {"rezozi:?action=readon|33|url=http://example.com/a|b", 1, WM_VEXO_READON, "33"},
        // numbers as the C library reads them
        {"rezozi:?action=scrap| 42abc", 1, WM_VEXO_SCRAP, "42"},
        {"rezozi:?action=scrap|abc", 1, WM_VEXO_SCRAP, "0"},
        // not link actions
        {"http://example.com/", 0, 0, nullptr},
        {"rez", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        main.messages.clear();
        EXPECT_EQ(Run(QString::fromLatin1(c.url), ProgramPage()), c.result);
        if (!c.message) {
            EXPECT_TRUE(main.messages.isEmpty());
            continue;
        }
        ASSERT_EQ(main.messages.size(), 1);
        const ReceivedMessage& m = main.messages.front();
        EXPECT_EQ(m.message, c.message);
        if (m.message == WM_VEXO_NEXTPAGE) {
            EXPECT_NE(m.wParam, 0u);
            EXPECT_EQ(m.wText, QString::fromLatin1(c.text));
        } else {
            EXPECT_EQ(QString::number(static_cast<intptr_t>(m.wParam)), QString::fromLatin1(c.text));
        }
    }
}

TEST_F(LinkActionTest, PrefixCountsOnlyAtTheStart)
{
    // A link action inside another URL is no link action: the URL goes to the scheme handler.
    EXPECT_EQ(Run(QStringLiteral("ftp://example.com/rezozi:?action=scrap|5"), ProgramPage()), 0);
    EXPECT_EQ(Run(QStringLiteral("vexo://example.com/feed?rezozi:?action=scrap|5"), ProgramPage()), 1);
    EXPECT_TRUE(main.messages.isEmpty());
    EXPECT_EQ(host.schemeUrls,
              (QStringList{QStringLiteral("ftp://example.com/rezozi:?action=scrap|5"),
                           QStringLiteral("vexo://example.com/feed?rezozi:?action=scrap|5")}));
}

TEST_F(LinkActionTest, WebPagesGetNoLinkActionsAndAskBeforeSubscribing)
{
    // A link action on a web page is swallowed without effect.
    EXPECT_EQ(Run(QStringLiteral("rezozi:?action=read|12"), WebPage()), 1);
    EXPECT_EQ(Run(QStringLiteral("rezozi:?action=subscribe|http://example.com/rss"), WebPage()), 1);
    EXPECT_TRUE(main.messages.isEmpty());

    // Subscription and import links ask first; a refusal cancels without handing the URL on.
    struct Case {
        const char* url;
        bool confirm;
        int result;
        bool handedOn;
    };
    const Case cases[] = {
        {"feed://example.com/rss", false, 1, false},       {"vexo://example.com/rss", false, 1, false},
        {"OPML://example.com/list.opml", false, 1, false}, {"feed://example.com/rss", true, 1, true},
        {"opml://example.com/list.opml", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        host.confirmations.clear();
        host.schemeUrls.clear();
        host.confirmAnswer = c.confirm;
        EXPECT_EQ(Run(QString::fromLatin1(c.url), WebPage()), c.result);
        EXPECT_EQ(host.confirmations, QStringList{QString::fromLatin1(c.url)});
        EXPECT_EQ(host.schemeUrls.size(), c.handedOn ? 1 : 0);
    }

    // The program's own pages subscribe without asking.
    host.confirmations.clear();
    host.schemeUrls.clear();
    EXPECT_EQ(Run(QStringLiteral("feed://example.com/rss"), ProgramPage()), 1);
    EXPECT_TRUE(host.confirmations.isEmpty());
    EXPECT_EQ(host.schemeUrls.size(), 1);
}

// A web page's subscription question says whether the user's click or key led to it (the
// question's default depends on it), and counts among the page's boxes: once the page raised them
// one after another, its links are cancelled without a question, but for the one the user clicks.
TEST_F(LinkActionTest, WebPageQuestionsTellWhoStartedThemAndStopWithThePagesBoxes)
{
    vexo::test::DrivenClock clock;
    CPageBoxGuard boxes;
    LinkActionContext context = WebPage();
    context.boxes = &boxes;
    host.confirmAnswer = false;
    const QString url = QStringLiteral("feed://127.0.0.1/x.xml");
    for (const bool started : {true, false, false}) {
        context.userStarted = started;
        EXPECT_EQ(Run(url, context), 1);
        EXPECT_FALSE(boxes.IsOpen());
        clock.Advance(300);  // the page sets the address again on its timer
    }
    EXPECT_EQ(host.confirmationsUserStarted, (QList<bool>{true, false, false}));
    EXPECT_EQ(Run(url, context), 1);
    EXPECT_TRUE(boxes.IsStopped());
    EXPECT_EQ(host.confirmations.size(), 3) << "no question once the page is stopped";
    host.confirmAnswer = true;
    EXPECT_EQ(Run(url, context), 1);
    EXPECT_TRUE(host.schemeUrls.isEmpty());
    EXPECT_EQ(host.confirmations.size(), 3);
    // The user's own click on the stopped page's link is still asked about, once.
    boxes.UserInput();
    context.userStarted = true;
    EXPECT_EQ(Run(url, context), 1);
    EXPECT_EQ(host.confirmationsUserStarted, (QList<bool>{true, false, false, true}));
    EXPECT_EQ(host.schemeUrls.size(), 1);
    EXPECT_EQ(Run(url, context), 1);
    EXPECT_EQ(host.confirmations.size(), 4);
}

TEST_F(LinkActionTest, ProgramPagesCommandNothingTheUserDidNotClick)
{
    // A refresh, redirect or script in a program page (text from a feed or the search service
    // may carry one) is cancelled without a command or a subscription; other addresses go on.
    LinkActionContext context = ProgramPage();
    context.userClick = false;
    for (const char* url : {"rezozi:?action=subscribe|feed://127.0.0.1/x.xml", "rezozi:?action=read|12",
                            "feed://127.0.0.1/x.xml", "FEEDS://127.0.0.1/x.xml", "vexo://127.0.0.1/x.xml",
                            "opml://127.0.0.1/list.opml"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Run(QString::fromLatin1(url), context), 1);
    }
    EXPECT_TRUE(main.messages.isEmpty());
    EXPECT_TRUE(host.schemeUrls.isEmpty());
    EXPECT_TRUE(host.confirmations.isEmpty());
    EXPECT_EQ(Run(QStringLiteral("http://127.0.0.1/page.html"), context), 0);
    // The same links clicked act.
    EXPECT_EQ(Run(QStringLiteral("rezozi:?action=read|12"), ProgramPage()), 1);
    EXPECT_EQ(main.messages.size(), 1);
}

TEST_F(LinkActionTest, WithoutMainWindowLinkActionsAreCancelledSilently)
{
    LinkActionContext context = ProgramPage();
    context.mainWindow = platform::WindowHandle();
    EXPECT_EQ(Run(QStringLiteral("rezozi:?action=read|12"), context), 1);
    EXPECT_EQ(Run(QStringLiteral("feed://example.com/rss"), context), 1);
    EXPECT_TRUE(main.messages.isEmpty());
    EXPECT_TRUE(host.schemeUrls.isEmpty());
}

TEST(LinkActionParser, SplitsNameAndArguments)
{
    struct Case {
        const char* url;
        bool parsed;
        const char* name;
        const char* arg1;
        const char* arg2;
    };
    const Case cases[] = {
        {"rezozi:?action=GoToPage_S|3|web|ignored", true, "GoToPage_S", "3", "web"},
        {"rezozi:?action=read|12", true, "read", "12", ""},
        {"rezozi:read|12", true, "read", "12", ""},
        {"rezozi:?action=x||", true, "x", "", ""},
        {"rezozi:?action=read", false, "", "", ""},
        {"http://h/rezozi:?action=read|1", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto action = ParseLinkAction(QString::fromLatin1(c.url));
        ASSERT_EQ(action.has_value(), c.parsed);
        if (!action)
            continue;
        EXPECT_EQ(action->name, QString::fromLatin1(c.name));
        EXPECT_EQ(action->argument1, QString::fromLatin1(c.arg1));
        EXPECT_EQ(action->argument2, QString::fromLatin1(c.arg2));
    }
}

TEST(LinkActionParser, IntegersAsTheCLibraryReadsThem)
{
    const std::pair<const char*, int> cases[] = {
        {"12", 12},   {" \t42abc", 42},
        {"-7", -7},   {"+3", 3},
        {"abc", 0},   {"", 0},
        {"- 5", 0},   {"99999999999", 2147483647},
        {"0012", 12}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(LinkActionInteger(QString::fromLatin1(text)), value) << text;
}

}  // namespace
