// What an opened text is, the subscribe and OPML queues with timer 5, and the URL and page
// operations of the main window, against a recording host.
#include "mainwnd/main_url.h"
#include "support/private_home.h"
#include "views/dlg_browser.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <memory>
#include <vector>

namespace {

using Kind = OpenTextRoute::Kind;

// One row of the classification table. The target is the address or path expected back, empty when
// the text is refused.
struct RouteCase {
    const char* text;
    Kind kind;
    const char* target;
};

// Turns the kind into text so that a failed comparison prints a readable word. Whatever is not one
// of the three named kinds becomes "none".
const char* KindName(Kind kind)
{
    switch (kind) {
        case Kind::Subscribe:
            return "subscribe";
        case Kind::ImportOpml:
            return "opml";
        case Kind::SkinPackage:
            return "skin";
        default:
            return "none";
    }
}

TEST(OpenTextRouteTest, SchemeAtTheStartDecides)
{
    // Two forms are accepted. With "//" after the scheme, the scheme is replaced: feeds gives
    // https, the others give http. With a complete http or https address after the colon, only the
    // prefix is dropped. The scheme is matched in any letter case and comes out in lower case,
    // while host and path keep their spelling.
    const RouteCase cases[] = {
        {"vexo://example.org/rss.xml", Kind::Subscribe, "http://example.org/rss.xml"},
        {"feed://example.org/rss.xml", Kind::Subscribe, "http://example.org/rss.xml"},
        {"FEED://Example.org/Path/RSS.xml", Kind::Subscribe, "http://Example.org/Path/RSS.xml"},
        {"Feed://example.org/a?b=feed://c", Kind::Subscribe, "http://example.org/a?b=feed://c"},
        {"feeds://example.org/atom", Kind::Subscribe, "https://example.org/atom"},
        {"feed:https://example.org/atom", Kind::Subscribe, "https://example.org/atom"},
        {"feed:http://example.org/rss", Kind::Subscribe, "http://example.org/rss"},
        {"feeds:https://example.org/x", Kind::Subscribe, "https://example.org/x"},
        {"feed:HTTPS://example.org/x", Kind::Subscribe, "https://example.org/x"},
        {"opml://example.org/list.opml", Kind::ImportOpml, "http://example.org/list.opml"},
        {"opml:https://example.org/list.opml", Kind::ImportOpml, "https://example.org/list.opml"},
        // Text that merely carries a subscription scheme inside is an ordinary address.
        {"http://example.org/?u=feed://evil.example/x", Kind::None, ""},
        {"see feed://example.org/rss", Kind::None, ""},
        {"http://example.org/x.opml?opml://y", Kind::None, ""},
        // Inner addresses other than the web's, and forms without a host, are refused.
        {"feed:javascript:alert(1)", Kind::None, ""},
        {"feed:file:///etc/passwd", Kind::None, ""},
        {"feed:", Kind::None, ""},
        {"feed://", Kind::None, ""},
        {"feed:example.org/rss", Kind::None, ""},
        {"opml:ftp://example.org/x", Kind::None, ""},
        {"https://example.org/rss.xml", Kind::None, ""},
        {"", Kind::None, ""},
        // ".vkz" names that are no existing local file.
        {".vkz", Kind::None, ""},
        {"http://example.org/skin.vkz", Kind::None, ""},
        {"/nowhere/skin.vkz", Kind::None, ""},
    };
    for (const RouteCase& c : cases) {
        // The file probe is passed in and answers no here, so the table does not depend on the
        // disk and no row can become a skin package.
        const OpenTextRoute route =
            ClassifyOpenText(QString::fromUtf8(c.text), [](const QString&) { return false; });
        EXPECT_STREQ(KindName(route.kind), KindName(c.kind)) << c.text;
        EXPECT_EQ(route.target, QString::fromUtf8(c.target)) << c.text;
    }
}

TEST(OpenTextRouteTest, SkinPackageOnlyForAnExistingLocalFile)
{
    vexo::test::PrivateHome home;
    const QString skin = home.tempDir() + QStringLiteral("/Blue.vkz");
    QFile file(skin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK");
    file.close();
    // A folder that carries the extension: it exists, but must not count as a package.
    ASSERT_TRUE(QDir().mkpath(home.tempDir() + QStringLiteral("/folder.vkz")));

    // isFile() is false for a directory, where a plain existence check would accept folder.vkz.
    const auto isFile = [](const QString& path) { return QFileInfo(path).isFile(); };
    struct Case {
        QString text;
        Kind kind;
        QString target;
    };
    // A plain path and a file URL both lead to the same local path as target. The last three rows
    // have the right ending but no regular file behind them.
    const Case cases[] = {
        {skin, Kind::SkinPackage, skin},
        {QUrl::fromLocalFile(skin).toString(), Kind::SkinPackage, skin},
        {home.tempDir() + QStringLiteral("/Missing.vkz"), Kind::None, QString()},
        {home.tempDir() + QStringLiteral("/folder.vkz"), Kind::None, QString()},
        {home.tempDir() + QStringLiteral("/.vkz"), Kind::None, QString()},
    };
    for (const Case& c : cases) {
        const OpenTextRoute route = ClassifyOpenText(c.text, isFile);
        EXPECT_STREQ(KindName(route.kind), KindName(c.kind)) << c.text.toStdString();
        EXPECT_EQ(route.target, c.target) << c.text.toStdString();
    }
}

TEST(OpenTextRouteTest, CleaningRemovesLineBreaksBlanksAndQuotes)
{
    // The line break in the middle is removed rather than replaced by a blank, so the two halves
    // join into one address. Blanks and the tab at the ends are trimmed.
    EXPECT_EQ(CleanOpenText(QStringLiteral("  feed://a.example/\r\nrss \t")),
              QStringLiteral("feed://a.example/rss"));
    EXPECT_EQ(CleanOpenText(QStringLiteral("\"feed://a.example/rss\"")),
              QStringLiteral("feed://a.example/rss"));
    // A lone quote cannot be both the opening and the closing one, so it stays.
    EXPECT_EQ(CleanOpenText(QStringLiteral("\"")), QStringLiteral("\""));
}

// Host double for CMainUrl: actions are written to one shared log, so a test can compare the order
// across different kinds of calls. Plain queries such as the layout, the Shift key and the temp
// folder answer from fields and leave no entry.
class RecordingHost : public IMainUrlHost {
public:
    std::vector<QString> log;
    bool firstLayout = true;
    bool shift = false;
    bool timerSet = false;
    QString temp;
    // Declared before the pages on purpose. Members are destroyed in reverse order, so the pages
    // go first; a child widget still alive when its Qt parent dies would be deleted by the parent
    // and then again by its unique_ptr.
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    std::vector<std::unique_ptr<CDlg_Browser>> pages;
    // Stays null unless a test sets it, which stands for a main window without an active browser
    // page.
    CDlg_Browser* active = nullptr;
    // Lets a test run code while the channel dialog counts as open, as a modal dialog's own
    // message loop would.
    std::function<void(const QString&)> onChannelDialog;

    void SetUrlTimer() override
    {
        timerSet = true;
        log.push_back(QStringLiteral("timer"));
    }
    // Leaves no log entry, so tests see a killed timer only through timerSet.
    void KillUrlTimer() override { timerSet = false; }
    void RunChannelDialog(const QString& url) override
    {
        // Logged before the callback runs, so whatever the callback causes appears after this
        // entry.
        log.push_back(QStringLiteral("channel ") + url);
        // Calling an empty std::function throws, so tests that set no callback need this check.
        if (onChannelDialog)
            onChannelDialog(url);
    }
    void ImportOpml(const QString& url) override { log.push_back(QStringLiteral("opml ") + url); }
    void InvalidateSubscriptionPane() override { log.push_back(QStringLiteral("invalidate")); }
    void ApplySkinPackage(const QString& path) override { log.push_back(QStringLiteral("skin ") + path); }
    void RestoreAndFlash() override { log.push_back(QStringLiteral("front")); }
    bool HasFirstLayout() const override { return firstLayout; }
    bool IsShiftDown() const override { return shift; }
    bool OpenOutside(const QString& url) override
    {
        log.push_back(QStringLiteral("outside ") + url);
        return true;
    }
    int OpenUrlInNewPage(const QString& url, bool activate) override
    {
        log.push_back(QStringLiteral("newpage ") + url +
                      (activate ? QStringLiteral(" 1") : QStringLiteral(" 0")));
        // A value different from the 0 and 1 that OpenUrl also returns, so a test can tell that
        // the result came from the new page.
        return 7;
    }
    CDlg_Browser* GetOrCreateActiveBrowser(bool create) override
    {
        log.push_back(QStringLiteral("active"));
        return create ? active : nullptr;
    }
    CDlg_Browser* OpenPage(const QString& key, const QString& title, int kind, bool, int) override
    {
        // The key is logged as passed, even when it is empty; the page itself then gets "fresh" as
        // its key.
        log.push_back(QStringLiteral("open %1 %2 %3").arg(key, title).arg(kind));
        pages.push_back(
            std::make_unique<CDlg_Browser>(parent.get(), key.isEmpty() ? QStringLiteral("fresh") : key));
        // The vector keeps ownership. When it grows it moves only the unique_ptrs, so pointers
        // handed out earlier stay valid.
        return pages.back().get();
    }
    void ShowBusy(bool show) override
    {
        log.push_back(show ? QStringLiteral("busy") : QStringLiteral("unbusy"));
    }
    QString TempFolder() const override { return temp; }
    bool IsLocalFile(const QString& path) const override { return QFileInfo(path).isFile(); }
};

// Covers re-entry: the timer handler opens dialogs, and while one is open new texts can be queued
// and the timer can expire again. Subscriptions come first, then the OPML list, even for those
// that arrived after it.
TEST(MainUrlTest, QueuesAreServedInOrderAlsoWhenUrlsArriveDuringADialog)
{
    RecordingHost host;
    CMainUrl url(host);
    EXPECT_EQ(url.HandleUrlScheme(QStringLiteral("feed://a.example/1")), 1);
    EXPECT_EQ(url.HandleUrlScheme(QStringLiteral("opml://a.example/list")), 1);
    // The subscription scheme sits inside an ordinary address, so the text is not taken and 0
    // comes back.
    EXPECT_EQ(url.HandleUrlScheme(QStringLiteral("http://a.example/?x=feed://b")), 0);
    EXPECT_TRUE(host.timerSet);

    // While the first channel dialog is open, two more hand-overs arrive and the timer fires
    // again from the dialog's own loop: the nested expiry only kills the timer.
    bool nested = false;
    host.onChannelDialog = [&](const QString&) {
        // The callback runs for each of the three dialogs. Without this check every dialog would
        // queue two more addresses and the queue would never run empty.
        if (nested)
            return;
        nested = true;
        url.OpenFileOrUrl(QStringLiteral("feed://a.example/2"));
        url.OpenFileOrUrl(QStringLiteral("vexo://a.example/3"));
        // Must not open a second dialog on top of the first; the outer call picks up the new
        // entries once its dialog returns.
        url.OnUrlTimer();
    };
    // Drops the timer entries of the first hand-overs, so the expected list starts with the expiry
    // itself.
    host.log.clear();
    url.OnUrlTimer();
    // The two timer entries come from the addresses queued inside the first dialog. The nested
    // expiry adds no line, and the outer call goes on with 2 and 3 before it turns to the OPML
    // list.
    const std::vector<QString> expected = {
        QStringLiteral("channel http://a.example/1"),
        QStringLiteral("timer"),
        QStringLiteral("timer"),
        QStringLiteral("channel http://a.example/2"),
        QStringLiteral("channel http://a.example/3"),
        QStringLiteral("opml http://a.example/list"),
        QStringLiteral("invalidate"),
    };
    EXPECT_EQ(host.log, expected);
    EXPECT_TRUE(url.SubscribeQueue().empty());
    EXPECT_TRUE(url.OpmlQueue().empty());
    // The nested expiry killed the timer that the new addresses had set, and the outer call
    // emptied both queues, so no further expiry is needed.
    EXPECT_FALSE(host.timerSet);
}

TEST(MainUrlTest, CopyDataOpensOnlyTheHandOverAndAlwaysComesToTheFront)
{
    vexo::test::PrivateHome home;
    RecordingHost host;
    CMainUrl url(host);
    // An unknown message number: the text is ignored although it would be a valid subscription,
    // but the window still comes to the front.
    url.OnCopyData(0x1234, QStringLiteral("feed://a.example/x"));
    EXPECT_TRUE(url.SubscribeQueue().empty());
    url.OnCopyData(VEXO_COPYDATA_OPEN, QStringLiteral("\"feed://a.example/x\"\r\n"));
    // Has to stop the test on failure, because front() on an empty queue is undefined.
    ASSERT_EQ(url.SubscribeQueue().size(), 1u);
    EXPECT_EQ(url.SubscribeQueue().front(), QStringLiteral("http://a.example/x"));

    const QString skin = home.tempDir() + QStringLiteral("/Green.vkz");
    // The file is left empty: its name and its existence are enough to route it as a skin package.
    QFile file(skin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    url.OnCopyData(VEXO_COPYDATA_OPEN, skin);
    // Read as three calls: front alone for the unknown number, timer and front for the address,
    // skin and front for the package. The action comes before the window is raised, and a skin is
    // applied at once instead of waiting for the timer.
    const std::vector<QString> expected = {QStringLiteral("front"), QStringLiteral("timer"),
                                           QStringLiteral("front"), QStringLiteral("skin ") + skin,
                                           QStringLiteral("front")};
    EXPECT_EQ(host.log, expected);
}

TEST(MainUrlTest, OpenUrlNeedsTheLayoutAndSendsOnlyWebAddressesOutside)
{
    RecordingHost host;
    CMainUrl url(host);
    host.firstLayout = false;
    // Before the first layout the call returns 0 and asks the host for no page.
    EXPECT_EQ(url.OpenUrl(QStringLiteral("http://a.example/"), 1), 0);
    EXPECT_TRUE(host.log.empty());

    host.firstLayout = true;
    host.shift = true;
    // With Shift held, a web address goes to the outside program and gives 1. The next two calls
    // keep Shift down but carry other schemes, so they open in a page and return the page's 7. The
    // second argument arrives as the activate flag.
    EXPECT_EQ(url.OpenUrl(QStringLiteral("https://a.example/"), 1), 1);
    EXPECT_EQ(url.OpenUrl(QStringLiteral("file:///etc/passwd"), 0), 7);
    EXPECT_EQ(url.OpenUrl(QStringLiteral("javascript:alert(1)"), 1), 7);
    host.shift = false;
    EXPECT_EQ(url.OpenUrl(QStringLiteral("http://a.example/"), 1), 7);
    const std::vector<QString> expected = {
        QStringLiteral("outside https://a.example/"), QStringLiteral("newpage file:///etc/passwd 0"),
        QStringLiteral("newpage javascript:alert(1) 1"), QStringLiteral("newpage http://a.example/ 1")};
    EXPECT_EQ(host.log, expected);
}

// OnNewWindow first asks for the active browser and, when it gets none, opens a new page; the log
// shows both attempts in that order.
TEST(MainUrlTest, NewWindowWithoutABrowserViewGivesNothing)
{
    RecordingHost host;
    CMainUrl url(host);
    host.firstLayout = false;
    EXPECT_EQ(url.OnNewWindow(0), 0);
    EXPECT_TRUE(host.log.empty());
    // Pages that have no browser view (none was created) cannot take the window either.
    host.firstLayout = true;
    EXPECT_EQ(url.OnNewWindow(1), 0);
    // The second entry has three blanks in a row because key and title are both empty between
    // them, followed by kind 0.
    const std::vector<QString> expected = {QStringLiteral("active"), QStringLiteral("open   0")};
    EXPECT_EQ(host.log, expected);
}

TEST(MainUrlTest, FramedSearchPageWritesBodyTopAndFrameFiles)
{
    vexo::test::PrivateHome home;
    RecordingHost host;
    // The slash at the end is needed, since file names are appended to this folder by plain
    // concatenation.
    host.temp = home.tempDir() + QLatin1Char('/');
    CMainUrl url(host);

    // The first text becomes the body file and the empty second one stands for the top part.
    EXPECT_EQ(url.ShowIntegratedSearch(QStringLiteral("<p>결과</p>"), QString()), 1);
    const QString base =
        host.temp + QStringLiteral("~vexo_") + QString::fromLatin1(CMainUrl::kIntegratedSearchKey);
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("_body.html")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("_top.html")));  // empty top: no file
    QFile frame(base + QStringLiteral("_frame.html"));
    ASSERT_TRUE(frame.open(QIODevice::ReadOnly));
    const QByteArray bytes = frame.readAll();
    // Guards the index access below and the subtraction of the two mark bytes.
    ASSERT_GE(bytes.size(), 2);
    // Where char is signed, the byte would otherwise compare as -1 and never equal 0xFF.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);  // UTF-16LE with its mark
    // Skips the two mark bytes and halves the rest, because fromUtf16 counts 16-bit units, not
    // bytes.
    const QString html =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(html.contains(QStringLiteral("통합검색결과")));
    // The top frame gets a fixed 36 pixels and the body takes the remaining height.
    EXPECT_TRUE(html.contains(QStringLiteral("rows=\"36,*\"")));
    // The frame still references the top file by name.
    EXPECT_TRUE(html.contains(QStringLiteral("_top.html\" scrolling=\"no\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("_body.html\" scrolling=\"auto\"")));
    // The page is opened under the search key with kind 11, and the busy display is switched off
    // as the last action.
    const std::vector<QString> expected = {QStringLiteral("open ") +
                                               QString::fromLatin1(CMainUrl::kIntegratedSearchKey) +
                                               QStringLiteral(" 통합검색 11"),
                                           QStringLiteral("unbusy")};
    EXPECT_EQ(host.log, expected);

    // Before the first layout nothing is opened or written.
    host.firstLayout = false;
    host.log.clear();
    EXPECT_EQ(
        url.ShowFramedSearchPage(QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("k"), QString(), 1),
        0);
    // Has no result to check, so the empty log below is what shows that it did nothing.
    url.ShowSearchPage(QStringLiteral("x"), QStringLiteral("k"), QString(), 1);
    EXPECT_TRUE(host.log.empty());
}

TEST(MainUrlTest, SearchPageIsWrittenUnderThePagesKey)
{
    vexo::test::PrivateHome home;
    RecordingHost host;
    host.temp = home.tempDir() + QLatin1Char('/');
    CMainUrl url(host);
    url.ShowSearchPage(QStringLiteral("<p>OPML</p>"), QStringLiteral("import"), QStringLiteral("OPML"), 3);
    // A plain search page is one file named after its key, without the body, top and frame endings
    // of the framed form.
    EXPECT_TRUE(QFileInfo::exists(host.temp + QStringLiteral("~vexo_import.html")));
    // A page whose file cannot be written (the folder is missing) stays as it was.
    host.temp = home.tempDir() + QStringLiteral("/missing/");
    url.ShowSearchPage(QStringLiteral("<p>x</p>"), QStringLiteral("other"), QString(), 3);
    EXPECT_FALSE(QFileInfo::exists(host.temp + QStringLiteral("~vexo_other.html")));
    // The busy display must be switched off on the failure path too, or it would remain on the
    // page.
    EXPECT_EQ(host.log.back(), QStringLiteral("unbusy"));
}

}  // namespace
