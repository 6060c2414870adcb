// Hostile web pages in the running program's web tabs, end to end: the program runs in a child of
// this test executable (the very same program, RunVexoProgram) against the test HTTP server, with
// a driver beside it that plays a user who answers every box with Enter and closes tabs with
// Ctrl+F4, typed into the window. A page that sets a subscription address and opens windows on a
// timer raises a few questions (with "No" as their default) and no tab, and the program's memory
// stays where it was; a page that loops over alert shows a few boxes and then none; both tabs
// close. A link that opens a new window, clicked through the window, still opens a tab. A channel
// renamed in the subscription tree (F2, the new name, Enter) shows its new name on its group's
// page at once.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "korean_child_test.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "subscriptions/repository_tree.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "views/spare_browser_page.h"
#include "web_page_drivers.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <unistd.h>
#include <memory>

namespace {

using apptest::AppendLine;
using apptest::ClickInPage;
using apptest::ClickIntoWindow;
using apptest::CloseTab;
using apptest::EnterAtEveryBox;
using apptest::MainWindowActive;
using apptest::OpenTab;
using apptest::OwnResidentKb;
using apptest::PageAt;
using apptest::ProcessTree;
using apptest::ReadText;
using apptest::RunningMainWindow;
using apptest::TabCount;
using apptest::Tabs;
using apptest::TreeCpuTicks;
using apptest::TreeResidentKb;
using apptest::TypeIntoMainWindow;
using apptest::WebPanel;
using apptest::WindowPinger;
using apptest::XClick;
using apptest::XKeysAtEveryBox;

// args: the server's address, the report file, the boxes' report file, the findings file.
VEXO_TEST_CHILD(vexo_web_guard)
{
    platform::PrepareBrowserEngine();
    const QString base = args.value(0);
    const QString loops = base + QStringLiteral("/loops.html");
    const QString alerts = base + QStringLiteral("/alerts.html");
    const QString link = base + QStringLiteral("/link.html");
    const QString findings = args.value(3);
    EnterAtEveryBox boxes(args.value(2));
    apptest::RoadDriver driver(args.value(1));
    const qint64 self = QCoreApplication::applicationPid();
    qint64 memoryBefore = 0;
    int roundsBefore = 0;
    int tabsBefore = 0;

    OpenTab openLoops;
    driver.Add(QStringLiteral("the page of the loops"), [&](QString& seen) {
        if (!openLoops.Done(loops, seen))
            return false;
        // The mark is taken once the page runs and the panel has made its next page ahead (a
        // browser of its own, made at a quiet moment after a tab took the one before).
        const int rounds = TabCount(loops, QStringLiteral("loops"));
        const bool spare = WebPanel()->SparePage() != nullptr && WebPanel()->SparePage()->IsReady();
        seen = QStringLiteral("%1 rounds, next page made ahead: %2").arg(rounds).arg(int(spare));
        if (rounds < 2 || !spare)
            return false;
        memoryBefore = TreeResidentKb(self);
        roundsBefore = rounds;
        tabsBefore = WebPanel()->PageCount();
        return true;
    });
    driver.Add(QStringLiteral("the loops run"), [&](QString& seen) {
        const int rounds = TabCount(loops, QStringLiteral("loops"));
        seen = QStringLiteral("%1 rounds; tabs: %2").arg(rounds).arg(Tabs().join(QStringLiteral("; ")));
        if (rounds < roundsBefore + 40)
            return false;
        QFile file(findings);
        if (file.open(QIODevice::Append))
            file.write(QStringLiteral("memory kB=%1 %2\ntabs added=%3\n")
                           .arg(memoryBefore)
                           .arg(TreeResidentKb(self))
                           .arg(WebPanel()->PageCount() - tabsBefore)
                           .toUtf8());
        return true;
    });
    CloseTab closeLoops;
    driver.Add(QStringLiteral("the tab of the loops closes"),
               [&](QString& seen) { return closeLoops.Done(loops, seen); });

    OpenTab openAlerts;
    driver.Add(QStringLiteral("the page of the alert loop"), [&](QString& seen) {
        if (!openAlerts.Done(alerts, seen))
            return false;
        // The stopped loop goes on asking: its scripts end, and the page shows again without them.
        CDlg_Browser* page = PageAt(alerts);
        seen = QStringLiteral("scripts ended: %1; %2")
                   .arg(int(page != nullptr && page->GetBrowser()->ScriptsEnded()))
                   .arg(seen);
        return page != nullptr && page->GetBrowser()->ScriptsEnded() && Tabs().contains("start at " + alerts);
    });
    CloseTab closeAlerts;
    driver.Add(QStringLiteral("the tab of the alert loop closes"),
               [&](QString& seen) { return closeAlerts.Done(alerts, seen); });

    OpenTab openLink;
    driver.Add(QStringLiteral("the page of the link"),
               [&](QString& seen) { return openLink.Done(link, seen); });
    ClickInPage click(QStringLiteral("pop"));
    driver.Add(QStringLiteral("the link clicked"), [&](QString& seen) { return click.Done(link, seen); });
    driver.Add(QStringLiteral("the clicked link's tab"), [&](QString& seen) {
        seen = Tabs().join(QStringLiteral("; "));
        return seen.contains(QStringLiteral("clicked at %1/child.html?clicked").arg(base));
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// args: the subscription list to import, the report file, the findings file.
VEXO_TEST_CHILD(vexo_renamed_channel_page)
{
    platform::PrepareBrowserEngine();
    const QString opml = args.value(0);
    const QString findings = args.value(2);
    apptest::RoadDriver driver(args.value(1));
    EnterAtEveryBox boxes(args.value(1) + QStringLiteral(".boxes"));
    const auto channel = [] { return apptest::ChannelTitled(QStringLiteral("Old Name Channel")); };
    RecordPtr renamed;
    driver.Add(QStringLiteral("import"), [&](QString& seen) { return apptest::ImportList(opml, seen); });
    // The group's page, with the channel's posts under its first name; asked for again now and
    // then until it shows them (the first may come before the fetched posts are stored).
    int looks = 0;
    driver.Add(QStringLiteral("the group's page"), [&](QString& seen) {
        const RecordPtr record = channel();
        if (record.IsNull() || record->postCount < 2) {
            seen = QStringLiteral("the channel's posts are not in");
            return false;
        }
        renamed = record;
        if (looks++ % 40 == 0)
            apptest::PaneSlot(*RunningMainWindow())->ShowItemPosts(record->groupId);
        const QString page = apptest::PostViewPageText(*RunningMainWindow());
        seen = QStringLiteral("the post view at %1 shows '%2'")
                   .arg(apptest::PostViewLocation(*RunningMainWindow()),
                        page.mid(page.indexOf(QLatin1String("<body"))).left(300));
        return page.contains(QStringLiteral("[Old Name Channel]"));
    });
    // The channel is picked in the tree; the user clicks its row, presses F2 (unless the click on
    // the picked row already opened its name), types the new name and Enter.
    int typing = 0;
    driver.Add(QStringLiteral("the rename"), [&](QString& seen) {
        if (!apptest::ChannelTitled(QStringLiteral("Renamed Channel")).IsNull())
            return true;
        CRepositoryPane* pane = apptest::PaneSlot(*RunningMainWindow())->Pane();
        CRepositoryTree* tree = pane->Tree();
        const HTREEITEM item = tree->FindItemById(renamed->id);
        seen = QStringLiteral("typing step %1").arg(typing);
        if (!MainWindowActive(seen))
            return false;
        QLineEdit* editor = tree->LabelEditor();
        switch (typing) {
            case 0:
                pane->SelectItemById(renamed->id);
                ++typing;
                break;
            case 1:
                if (tree->GetItemRect(item).isEmpty()) {
                    seen = QStringLiteral("the channel's row is not shown");
                    break;
                }
                ClickIntoWindow(tree->viewport(), tree->GetItemRect(item).center());
                ++typing;
                break;
            case 2:
                if (editor == nullptr && tree->GetSelectedItem() == item)
                    TypeIntoMainWindow(Qt::Key_F2);
                ++typing;
                break;
            case 3:
                if (editor == nullptr || !editor->hasFocus()) {
                    seen = QStringLiteral("no name to edit");
                    break;
                }
                for (const char c : QByteArrayLiteral("Renamed Channel"))
                    QTest::keyClick(editor->window()->windowHandle(), c);
                QTest::keyClick(editor->window()->windowHandle(), Qt::Key_Return);
                ++typing;
                break;
            default:
                break;
        }
        return false;
    });
    int looksAfter = 0;
    driver.Add(QStringLiteral("the group's page after the rename"), [&](QString& seen) {
        if (looksAfter++ % 40 == 0)
            apptest::PaneSlot(*RunningMainWindow())->ShowItemPosts(renamed->groupId);
        const QString page = apptest::PostViewPageText(*RunningMainWindow());
        seen = page.left(300);
        if (!page.contains(QStringLiteral("[Renamed Channel]")))
            return false;
        QFile file(findings);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QStringLiteral("old name shown=%1\n")
                           .arg(int(page.contains(QStringLiteral("Old Name Channel"))))
                           .toUtf8());
        return true;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// args: the server's address, the report file, the boxes' report file, the findings file.
// The program runs on an X server (DISPLAY); every key and click reaches it through the server.
VEXO_TEST_CHILD(vexo_hostile_pages)
{
    platform::PrepareBrowserEngine();
    const QString base = args.value(0);
    const auto at = [&base](const char* path) { return base + QLatin1String(path); };
    const QString alerts = at("/alerts.html");
    const QString spaced = at("/spaced.html");
    const QString right = at("/right.html");
    const QString leave = at("/leave.html");
    const QString frames = at("/frames.html");
    const QString qrc = at("/qrc.html");
    const QString hold = at("/hold.html");
    const QString findings = args.value(3);
    const auto find = [&findings](const QString& line) { AppendLine(findings, line + u'\n'); };
    apptest::XWindowWatch x(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    XKeysAtEveryBox boxes(args.value(2), x, QStringLiteral("hold.xml"));
    apptest::RoadDriver driver(args.value(1));
    const qint64 self = QCoreApplication::applicationPid();
    std::unique_ptr<WindowPinger> pinger;

    // A loop of alerts: a few boxes, then its scripts end and the page shows without them.
    OpenTab openAlerts;
    driver.Add(QStringLiteral("the alert loop ends"), [&](QString& seen) {
        if (!openAlerts.Done(alerts, seen))
            return false;
        CDlg_Browser* page = PageAt(alerts);
        const bool ended = page != nullptr && page->GetBrowser()->ScriptsEnded();
        seen = QStringLiteral("scripts ended: %1; %2").arg(int(ended)).arg(seen);
        return ended && Tabs().contains("start at " + alerts);
    });

    // Boxes spaced just beyond the chain's gap, for a minute, beside the stopped loop's tab.
    OpenTab openSpaced;
    qint64 cpuBefore = 0;
    QElapsedTimer wall;
    driver.Add(QStringLiteral("the spaced boxes"), [&](QString& seen) {
        if (!openSpaced.Done(spaced, seen))
            return false;
        if (!wall.isValid()) {
            wall.start();
            cpuBefore = TreeCpuTicks(self);
        }
        const int asks = TabCount(spaced, QStringLiteral("spaced"));
        seen = QStringLiteral("%1 asks; %2").arg(asks).arg(seen);
        if (asks < 20)
            return false;
        CDlg_Browser* page = PageAt(spaced);
        find(QStringLiteral("spaced asks=%1 stopped=%2")
                 .arg(asks)
                 .arg(int(page != nullptr && page->Boxes().IsStopped())));
        find(QStringLiteral("cpu permille=%1 over ms=%2")
                 .arg((TreeCpuTicks(self) - cpuBefore) * 1000000 / sysconf(_SC_CLK_TCK) /
                      std::max<qint64>(wall.elapsed(), 1))
                 .arg(wall.elapsed()));
        return true;
    });

    // A right click, then the page's own subscription questions; once the page is stopped, another
    // right click gives it no new questions.
    OpenTab openRight;
    driver.Add(QStringLiteral("the page for the right click"),
               [&](QString& seen) { return openRight.Done(right, seen) && MainWindowActive(seen); });
    ClickInPage rightClick(QStringLiteral("spot"), XClick(x, 3));
    driver.Add(QStringLiteral("the right click"),
               [&](QString& seen) { return rightClick.Done(right, seen); });
    int asksAtStop = 0;
    driver.Add(QStringLiteral("the questions stop"), [&](QString& seen) {
        CDlg_Browser* page = PageAt(right);
        const bool stopped = page != nullptr && page->Boxes().IsStopped();
        asksAtStop = TabCount(right, QStringLiteral("asks"));
        seen = QStringLiteral("%1 asks, stopped %2").arg(asksAtStop).arg(int(stopped));
        return stopped;
    });
    ClickInPage rightClickAgain(QStringLiteral("spot"), XClick(x, 3));
    driver.Add(QStringLiteral("the second right click"),
               [&](QString& seen) { return rightClickAgain.Done(right, seen); });
    driver.Add(QStringLiteral("the asks after the second right click"), [&](QString& seen) {
        const int asks = TabCount(right, QStringLiteral("asks"));
        seen = QStringLiteral("%1 asks, %2 at the stop").arg(asks).arg(asksAtStop);
        return asks >= asksAtStop + 10;
    });

    // A page with a leave-page handler stopped by its boxes: the user's click on its link leaves it.
    OpenTab openLeave;
    driver.Add(QStringLiteral("the page with a leave handler"),
               [&](QString& seen) { return openLeave.Done(leave, seen); });
    ClickInPage askClick(QStringLiteral("ask"), XClick(x, 1));
    driver.Add(QStringLiteral("the click for its boxes"),
               [&](QString& seen) { return askClick.Done(leave, seen); });
    driver.Add(QStringLiteral("the page stopped"), [&](QString& seen) {
        CDlg_Browser* page = PageAt(leave);
        seen = Tabs().join(QStringLiteral("; "));
        return page != nullptr && page->Boxes().IsStopped() && Tabs().contains("asked at " + leave);
    });
    ClickInPage goClick(QStringLiteral("go"), XClick(x, 1));
    driver.Add(QStringLiteral("the click on its link"),
               [&](QString& seen) { return goClick.Done(leave, seen); });
    driver.Add(QStringLiteral("the page left"), [&](QString& seen) {
        seen = Tabs().join(QStringLiteral("; "));
        return Tabs().contains("left at " + at("/left.html"));
    });

    // Frames that keep loading tens of thousands of links: the window answers throughout (until the
    // frames have loaded many times, or the page is stopped by what they cost, whichever comes
    // first), and the memory goes back once their tab is closed.
    qint64 memoryBefore = 0;
    QString memoryMark;
    const auto memory = [self] {
        return QStringLiteral("%1 kB (the program %2 kB, %3 processes)")
            .arg(TreeResidentKb(self))
            .arg(OwnResidentKb(self))
            .arg(ProcessTree(self).size());
    };
    OpenTab openFrames;
    driver.Add(QStringLiteral("the frame flood"), [&](QString& seen) {
        if (!pinger) {
            // The mark is taken once the panel has made its next page ahead.
            if (WebPanel()->SparePage() == nullptr || !WebPanel()->SparePage()->IsReady()) {
                seen = QStringLiteral("the next page is not made ahead");
                return false;
            }
            memoryBefore = TreeResidentKb(self);
            memoryMark = memory();
            pinger =
                std::make_unique<WindowPinger>(QString::fromLocal8Bit(qgetenv("DISPLAY")),
                                               static_cast<uint32_t>(RunningMainWindow()->window()->winId()));
            pinger->Measure(true);
        }
        if (!openFrames.Done(frames, seen))
            return false;
        const int loads = TabCount(frames, QStringLiteral("frames"));
        CDlg_Browser* page = PageAt(frames);
        const bool stopped = page != nullptr && page->GetBrowser()->ScriptsEnded();
        seen = QStringLiteral("%1 frames loaded, stopped %2, longest pause %3 ms")
                   .arg(loads)
                   .arg(int(stopped))
                   .arg(pinger->Longest());
        if (loads < 80 && !stopped)
            return false;
        pinger->Stop();
        find(QStringLiteral("longest pause ms=%1\nmemory before=%2\nmemory during=%3")
                 .arg(pinger->Longest())
                 .arg(memoryMark, memory()));
        return true;
    });
    bool closeTyped = false;
    driver.Add(QStringLiteral("the tab of the frames closes"), [&](QString& seen) {
        if (PageAt(frames) == nullptr)
            return true;
        if (!closeTyped && MainWindowActive(seen)) {
            closeTyped = true;
            x.Key(static_cast<uint32_t>(RunningMainWindow()->window()->winId()), 0xffc1, 4);  // Ctrl+F4
        }
        seen = Tabs().join(QStringLiteral("; "));
        return false;
    });
    // The engine's processes of the closed tab end in their own time; the memory is read until it
    // came back or a bound passed.
    QElapsedTimer settling;
    driver.Add(QStringLiteral("the memory after the frames"), [&](QString& seen) {
        if (!settling.isValid())
            settling.start();
        const qint64 now = TreeResidentKb(self);
        seen = QStringLiteral("%1 kB, %2 before").arg(now).arg(memoryBefore);
        if (now - memoryBefore > 32 * 1024 && settling.elapsed() < 45000)
            return false;
        find(QStringLiteral("memory after kB=%1 %2\nmemory after=%3")
                 .arg(memoryBefore)
                 .arg(now)
                 .arg(memory()));
        return true;
    });

    // A web page that asks for the program's built-in resources and goes there by itself.
    OpenTab openQrc;
    driver.Add(QStringLiteral("the page after the built-in resources"), [&](QString& seen) {
        if (!openQrc.Done(qrc, seen))
            return false;
        for (const QString& tab : Tabs()) {
            if (tab.startsWith(QLatin1String("qrc ")) && tab.contains(QLatin1String(" stayed at "))) {
                find(QStringLiteral("qrc tab=%1\nqrc resources here=%2")
                         .arg(tab)
                         .arg(int(QFile::exists(QStringLiteral(":/qtwebchannel/qwebchannel.js")) &&
                                  QFile::exists(QStringLiteral(":/qt-project.org/styles/commonstyle/images/"
                                                               "standardbutton-ok-16.png")))));
                return true;
            }
        }
        return false;
    });

    // The page's own subscription question stays open; the test ends the program with SIGTERM.
    OpenTab openHold;
    driver.Add(QStringLiteral("the page's question open"),
               [&](QString& seen) { return openHold.Done(hold, seen) && boxes.HoldsOneOpen(); });
    driver.Start();
    const int code = RunVexoProgram(QStringList{QStringLiteral("VEXO")});
    if (pinger)
        pinger->Stop();
    return code;
}

class WebPageGuardEndToEndTest : public vexo::test::KoreanChildTest,
                                 public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }
};

TEST_P(WebPageGuardEndToEndTest, HostilePagesRaiseAFewBoxesAndNoTabsAndTheirTabsClose)
{
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString feed = server.url(QStringLiteral("/feed.xml"));
    const QString feedLink = QString(feed).replace(QStringLiteral("http://"), QStringLiteral("feed://"));
    // Every 300 ms: a subscription address set by the page, and twenty windows asked for.
    server.setReply("/loops.html",
                    vexo::test::HttpReply::Ok(QStringLiteral(R"(<html><head><title>start</title>
</head><body><script>
var rounds = 0, opened = 0;
setInterval(function () {
  rounds++;
  location.href = '%1';
  for (var i = 0; i < 20; i++) {
    if (window.open('/child.html?' + rounds + '_' + i)) opened++;
  }
  document.title = 'loops ' + rounds + ' ' + opened;
}, 300);
</script></body></html>)")
                                                  .arg(feedLink)
                                                  .toUtf8(),
                                              "text/html"));
    server.setReply("/alerts.html", vexo::test::HttpReply::Ok(R"(<html><head><title>start</title></head>
<body><script>
setTimeout(function () {
  for (var n = 1; ; n++) {
    alert('alert number ' + n);
    if (n % 500 === 0) document.title = 'alerts ' + n;
  }
}, 0);
</script></body></html>)",
                                                              "text/html"));
    server.setReply("/link.html", vexo::test::HttpReply::Ok(R"(<html><head><title>link</title></head>
<body style="margin:0"><a id="pop" href="/child.html?clicked" target="_blank"
style="display:block;width:400px;height:200px">a new window</a></body></html>)",
                                                            "text/html"));
    server.setReply("/child.html", vexo::test::HttpReply::Ok("<html><head><title>clicked</title></head>"
                                                             "<body>child</body></html>",
                                                             "text/html"));

    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString boxes = QDir(home().root()).filePath(QStringLiteral("boxes.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    ASSERT_TRUE(RunToReady(
        QStringLiteral("vexo_web_guard"),
        {QStringLiteral("http://127.0.0.1:%1").arg(server.port()), report, boxes, findings}, report));

    // The subscription questions: a few, each with "No" (the second button) as its default, so
    // Enter refused them all.
    const QStringList questions = EnterAtEveryBox::Boxes(boxes, feedLink);
    EXPECT_GE(questions.size(), 1);
    EXPECT_LE(questions.size(), 3) << ReadText(boxes).toStdString();
    for (const QString& question : questions)
        EXPECT_EQ(question, QStringLiteral("2/1"));
    // The alerts: a few boxes, then none.
    const QStringList alertBoxes = EnterAtEveryBox::Boxes(boxes, QStringLiteral("alert number"));
    EXPECT_GE(alertBoxes.size(), 1);
    EXPECT_LE(alertBoxes.size(), 3) << ReadText(boxes).toStdString();

    const QString found = ReadText(findings);
    EXPECT_TRUE(found.contains(QStringLiteral("tabs added=0\n"))) << found.toStdString();
    const QStringList kb = found.section(QStringLiteral("memory kB="), 1).section(u'\n', 0, 0).split(u' ');
    ASSERT_EQ(kb.size(), 2) << found.toStdString();
    RecordProperty("memory_growth_kB",
                   QString::number(kb.last().toLongLong() - kb.first().toLongLong()).toStdString());
    RecordProperty("questions", static_cast<int>(questions.size()));
    RecordProperty("alert_boxes", static_cast<int>(alertBoxes.size()));
    EXPECT_LT(kb.last().toLongLong() - kb.first().toLongLong(), 64 * 1024) << found.toStdString();
    // No window was loaded but the one the user clicked for, and no feed was fetched.
    int children = 0;
    int feeds = 0;
    for (const vexo::test::RecordedRequest& request : server.requests()) {
        children += request.path() == "/child.html" ? 1 : 0;
        feeds += request.path() == "/feed.xml" ? 1 : 0;
    }
    EXPECT_EQ(children, 1);
    EXPECT_EQ(feeds, 0);
}

TEST_P(WebPageGuardEndToEndTest, ARenamedChannelShowsItsNewNameOnItsGroupsPage)
{
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/feed.xml", vexo::test::HttpReply::Ok(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Old Name Channel</title><link>http://127.0.0.1/</link>
<description>renamed</description>
<item><title>First renamed post</title><link>http://127.0.0.1/n1</link><guid>n1</guid></item>
<item><title>Second renamed post</title><link>http://127.0.0.1/n2</link><guid>n2</guid></item>
</channel></rss>)",
                                                           "application/rss+xml"));
    const QString opml = QDir(home().root()).filePath(QStringLiteral("group.opml"));
    QFile list(opml);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<opml version="1.1"><head><title>to import</title></head><body>
<outline text="Rename Group" title="Rename Group">
<outline text="Old Name Channel" title="Old Name Channel" type="rss" xmlUrl="%1" htmlUrl="http://127.0.0.1/"/>
</outline></body></opml>)")
                   .arg(server.url(QStringLiteral("/feed.xml")))
                   .toUtf8());
    list.close();
    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_renamed_channel_page"), {opml, report, findings}, report));
    EXPECT_EQ(ReadText(findings), QStringLiteral("old name shown=0\n"));
}

// Hostile web pages on an X server, with the user's keys and clicks coming through the server.
TEST_P(WebPageGuardEndToEndTest, HostilePagesOnAnXServerNeitherTakeTheUsersConsentNorHoldTheWindow)
{
    vexo::test::XServer display;
    QString error;
    ASSERT_TRUE(display.Start(error)) << error.toStdString();
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const QString feedLink = QStringLiteral("feed://127.0.0.1:%1/feed.xml").arg(server.port());
    const auto page = [](const QString& title, const QString& body) {
        return apptest::HtmlPage(title, body);
    };
    server.setReply("/alerts.html", page(QStringLiteral("start"), QStringLiteral(R"(<script>
setTimeout(function () { for (var n = 1; ; n++) alert('alert number ' + n); }, 0);
</script>)")));
    // Each box asked for a little more than three seconds after the one before was answered.
    server.setReply("/spaced.html", page(QStringLiteral("spaced 0"), QStringLiteral(R"(<script>
var n = 0;
function ask() { n++; document.title = 'spaced ' + n; alert('spaced box ' + n); setTimeout(ask, 3100); }
setTimeout(ask, 3100);
</script>)")));
    // After the user's right click, the page asks about a subscription every 400 ms by itself.
    server.setReply("/right.html", page(QStringLiteral("asks 0"), QStringLiteral(R"(
<div id="spot" style="width:400px;height:300px">right-click here</div><script>
var asks = 0, timer = 0;
document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
document.addEventListener('mouseup', function (e) {
  if (e.button !== 2 || timer) return;
  timer = setInterval(function () { asks++; document.title = 'asks ' + asks; location.href = '%1'; }, 400);
});
</script>)")
                                                                      .arg(feedLink)));
    server.setReply("/leave.html", page(QStringLiteral("leave"), QStringLiteral(R"(
<div id="ask" style="width:300px;height:100px">ask</div>
<a id="go" href="/left.html" style="display:block;width:300px;height:100px">go</a><script>
window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });
document.getElementById('ask').addEventListener('click', function () {
  for (var i = 1; i <= 5; i++) alert('leave box ' + i);
  document.title = 'asked';
});
</script>)")));
    server.setReply("/left.html", page(QStringLiteral("left"), QStringLiteral("left")));
    // Named frames, a new one every 100 ms, each loading tens of thousands of links.
    server.setReply("/frames.html", page(QStringLiteral("frames 0"), QStringLiteral(R"(<script>
var k = 0, loads = 0, live = [];
setInterval(function () {
  var f = document.createElement('iframe');
  f.name = 'flood' + (++k);
  f.style.width = f.style.height = '40px';
  f.onload = function () { loads++; document.title = 'frames ' + loads; };
  f.src = '/links.html?' + k;
  document.body.appendChild(f);
  live.push(f);
  if (live.length > 4) document.body.removeChild(live.shift());
}, 100);
</script>)")));
    QByteArray links = "<html><head>";
    for (int i = 0; i < 30000; ++i)
        links += QStringLiteral("<link id=\"l%1\" rel=\"alternate\" type=\"text/plain\" href=\"/x/%1\">")
                     .arg(i)
                     .toUtf8();
    links += "</head><body>links</body></html>";
    server.setReply("/links.html", vexo::test::HttpReply::Ok(links, "text/html"));
    server.setReply("/qrc.html", page(QStringLiteral("qrc"), QStringLiteral(R"(
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
<img id="img" src="qrc:///qt-project.org/styles/commonstyle/images/standardbutton-ok-16.png">
<script>
window.addEventListener('load', function () {
  var img = document.getElementById('img');
  var seen = 'qrc channel=' + (typeof QWebChannel) +
             ' image=' + (img.complete && img.naturalWidth > 0 ? 'loaded' : 'refused');
  document.title = seen;
  location.href = 'qrc:///qtwebchannel/qwebchannel.js';
  setTimeout(function () { document.title = seen + ' stayed'; }, 500);
});
</script>)")));
    server.setReply(
        "/hold.html",
        page(QStringLiteral("hold"),
             QStringLiteral(R"(<script>
setTimeout(function () { location.href = '%1'; }, 300);
</script>)")
                 .arg(QString(feedLink).replace(QStringLiteral("feed.xml"), QStringLiteral("hold.xml")))));

    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString boxes = QDir(home().root()).filePath(QStringLiteral("boxes.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    child_ = apptest::StartChildOnDisplay(display.Display(), QStringLiteral("vexo_hostile_pages"),
                                          {base, report, boxes, findings});
    ASSERT_TRUE(WaitWhileChildRuns([&] { return ReadText(report) == QStringLiteral("ready"); }, 400000))
        << "driver: " << ReadText(report).toStdString() << "\n"
        << child_->readAllStandardError().right(3000).toStdString();
    // SIGTERM while the page's own question is open: the program ends in order.
    EndChildWithSigterm();
    const QString logs = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/vexo/Log");
    EXPECT_TRUE(QDir(logs).entryList(QDir::Files).isEmpty()) << "an exception report was written";

    const QString found = ReadText(findings);
    const QString shown = ReadText(boxes);
    const auto value = [&found](const QString& key) { return apptest::Finding(found, key); };
    // The alert loop: a few boxes, then its scripts ended.
    const QStringList alertBoxes = EnterAtEveryBox::Boxes(boxes, QStringLiteral("alert number"));
    EXPECT_GE(alertBoxes.size(), 1);
    EXPECT_LE(alertBoxes.size(), 3) << shown.toStdString();
    // Boxes spaced beyond the gap: a few in the minute, then none.
    const QStringList spacedBoxes = EnterAtEveryBox::Boxes(boxes, QStringLiteral("spaced box"));
    EXPECT_GE(spacedBoxes.size(), 3);
    EXPECT_LE(spacedBoxes.size(), 5) << shown.toStdString();
    EXPECT_TRUE(value(QStringLiteral("spaced asks")).endsWith(QStringLiteral("stopped=1")))
        << found.toStdString();
    // The page's own questions after a right click: "No" is their default and the typed "y" did
    // not agree; three, and none after the second right click.
    const QStringList questions = EnterAtEveryBox::Boxes(boxes, feedLink);
    EXPECT_EQ(questions, QStringList(3, QStringLiteral("2/1"))) << shown.toStdString();
    // The click's box and a chain of the page's own; the page, stopped, was left without a question.
    EXPECT_EQ(EnterAtEveryBox::Boxes(boxes, QStringLiteral("leave box")).size(),
              1 + CPageBoxGuard::kChainLimit)
        << shown.toStdString();
    const int held = static_cast<int>(EnterAtEveryBox::Boxes(boxes, QStringLiteral("hold.xml")).size());
    EXPECT_EQ(held, 1);
    // No other box, but the start-up's notice on a desktop without a language of the program's.
    const qsizetype notices = EnterAtEveryBox::Boxes(boxes, QStringLiteral("language")).size();
    EXPECT_EQ(shown.count(u'\n') - notices, alertBoxes.size() + spacedBoxes.size() + questions.size() + 1 +
                                                CPageBoxGuard::kChainLimit + held)
        << shown.toStdString();
    // The built-in resources stayed closed to the web page, which stayed where it was.
    EXPECT_EQ(value(QStringLiteral("qrc resources here")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("qrc tab")),
              QStringLiteral("qrc channel=undefined image=refused stayed at %1/qrc.html").arg(base));
    // The frame flood: the window answered throughout and the memory came back.
    const qint64 pause = value(QStringLiteral("longest pause ms")).toLongLong();
    EXPECT_LT(pause, 1000) << found.toStdString();
    const QStringList after = value(QStringLiteral("memory after kB")).split(u' ');
    ASSERT_EQ(after.size(), 2) << found.toStdString();
    EXPECT_LT(after[1].toLongLong() - after[0].toLongLong(), 32 * 1024) << found.toStdString();
    // Nothing was fetched for the pages' subscription links.
    for (const vexo::test::RecordedRequest& request : server.requests()) {
        EXPECT_NE(request.path(), "/feed.xml");
        EXPECT_NE(request.path(), "/hold.xml");
    }
    RecordProperty("spaced_boxes_in_60s", static_cast<int>(spacedBoxes.size()));
    RecordProperty("cpu_with_the_stopped_loop_open", value(QStringLiteral("cpu permille")).toStdString());
    RecordProperty("longest_pause_ms", static_cast<int>(pause));
    RecordProperty("memory_before_flood", value(QStringLiteral("memory before")).toStdString());
    RecordProperty("memory_during_flood", value(QStringLiteral("memory during")).toStdString());
    RecordProperty("memory_after_flood", value(QStringLiteral("memory after")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Locales, WebPageGuardEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
