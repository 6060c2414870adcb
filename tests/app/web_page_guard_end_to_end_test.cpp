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
#include "box_driver.h"
#include "controls/vexo_message_box.h"
#include "controls/vexo_tab_ctrl.h"
#include "korean_child_test.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "subscriptions/repository_tree.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "views/dlg_browser.h"
#include "views/spare_browser_page.h"
#include "views/wnd_inform.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <optional>

namespace {

using apptest::ReadText;
using apptest::RunningMainWindow;

// The resident memory of a process and of every process below it (the engine's helpers), in kB.
qint64 TreeResidentKb(qint64 pid)
{
    qint64 total = 0;
    const QStringList status = ReadText(QStringLiteral("/proc/%1/status").arg(pid)).split(u'\n');
    for (const QString& line : status) {
        if (line.startsWith(QLatin1String("VmRSS:")))
            total += line.mid(6).trimmed().section(u' ', 0, 0).toLongLong();
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString children = ReadText(tasks.filePath(task + QStringLiteral("/children")));
        for (const QString& child : children.split(u' ', Qt::SkipEmptyParts))
            total += TreeResidentKb(child.toLongLong());
    }
    return total;
}

CWND_Inform* WebPanel()
{
    CVEXODlg* main = RunningMainWindow();
    auto* right = main != nullptr ? dynamic_cast<CInformRightPane*>(main->GetRightPane().Get()) : nullptr;
    return right != nullptr ? right->Panel() : nullptr;
}

// The web tabs as "title at location", in strip order.
QStringList Tabs()
{
    QStringList tabs;
    CWND_Inform* panel = WebPanel();
    for (int i = 0; panel != nullptr && i < panel->TabCtrl()->TabCount(); ++i) {
        const CVexoTabItem& tab = panel->TabCtrl()->Item(i);
        CDlg_Browser* page = panel->FindPage(tab.key);
        tabs << QStringLiteral("%1 at %2").arg(tab.title, page ? page->GetLocation() : QString());
    }
    return tabs;
}

// The number in the title of the tab whose page is at `url`, as the page wrote it after `word`;
// -1 without such a tab.
int TabCount(const QString& url, const QString& word)
{
    CWND_Inform* panel = WebPanel();
    for (int i = 0; panel != nullptr && i < panel->TabCtrl()->TabCount(); ++i) {
        const CVexoTabItem& tab = panel->TabCtrl()->Item(i);
        CDlg_Browser* page = panel->FindPage(tab.key);
        if (page != nullptr && page->GetLocation() == url && tab.title.startsWith(word + u' '))
            return tab.title.mid(word.size() + 1).section(u' ', 0, 0).toInt();
    }
    return -1;
}

// The main window is the active one, as after the user's click on it; false (asking for it) when not.
bool MainWindowActive(QString& seen)
{
    QWidget* window = RunningMainWindow()->window();
    if (QApplication::activeWindow() == window)
        return true;
    window->activateWindow();
    seen = QStringLiteral("the main window is not active");
    return false;
}

// A key typed into the main window, from the main loop as the window system delivers it.
void TypeIntoMainWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTimer::singleShot(0, [key, modifiers] {
        if (CVEXODlg* main = RunningMainWindow())
            QTest::keyClick(main->window()->windowHandle(), key, modifiers);
    });
}

// A left click typed into `widget`'s window at `at` (in `widget`), from the main loop as the window
// system delivers it (what it starts may run a loop of its own).
void ClickIntoWindow(QWidget* widget, const QPoint& at)
{
    QTimer::singleShot(0, [target = QPointer<QWidget>(widget), at] {
        if (target == nullptr)
            return;
        QWidget* window = target->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(window, at));
    });
}

// Plays a user at every message box that opens: its text, its buttons and which of them is the
// default go into the report, one line a box, and the box gets Enter, typed into it.
class EnterAtEveryBox {
public:
    explicit EnterAtEveryBox(QString report) : report_(std::move(report))
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }

    // The boxes of a report whose text holds `text`, as "buttons/default".
    static QStringList Boxes(const QString& report, const QString& text)
    {
        QStringList boxes;
        for (const QString& line : ReadText(report).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.section(u'\t', 1).contains(text))
                boxes << line.section(u'\t', 0, 0);
        }
        return boxes;
    }

private:
    void Tick()
    {
        for (CVexoMessageBox* box : apptest::NewlyOpenedBoxes()) {
            QString text;
            for (const CVexoMessageBox::Glyph& glyph : box->LayoutCharacters())
                text += glyph.ch;
            QFile file(report_);
            if (file.open(QIODevice::Append))
                file.write(QStringLiteral("%1/%2\t%3\n")
                               .arg(box->ButtonCount())
                               .arg(box->DefaultButton())
                               .arg(text.simplified())
                               .toUtf8());
            QTimer::singleShot(0, [box = QPointer<CVexoMessageBox>(box)] {
                if (box && box->windowHandle() != nullptr)
                    QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            });
        }
    }

    QString report_;
    QTimer timer_;
};

// Opens `url` in a new web tab once; true when a tab shows it.
class OpenTab {
public:
    bool Done(const QString& url, QString& seen)
    {
        CWND_Inform* panel = WebPanel();
        if (panel == nullptr) {
            seen = QStringLiteral("no web panel");
            return false;
        }
        if (!std::exchange(asked_, true))
            panel->OpenUrlInNewPage(url, true);
        seen = Tabs().join(QStringLiteral("; "));
        for (int i = 0; i < panel->TabCtrl()->TabCount(); ++i) {
            CDlg_Browser* page = panel->FindPage(panel->TabCtrl()->Item(i).key);
            if (page != nullptr && page->GetLocation() == url)
                return true;
        }
        return false;
    }

private:
    bool asked_ = false;
};

// Ctrl+F4 typed into the main window closes the tab in front; true once `url` has no tab.
class CloseTab {
public:
    bool Done(const QString& url, QString& seen)
    {
        seen = Tabs().join(QStringLiteral("; "));
        bool shown = false;
        for (const QString& tab : Tabs())
            shown = shown || tab.endsWith(QStringLiteral(" at ") + url);
        if (!shown)
            return true;
        if (!typed_ && MainWindowActive(seen)) {
            typed_ = true;
            TypeIntoMainWindow(Qt::Key_F4, Qt::ControlModifier);
        }
        return false;
    }

private:
    bool typed_ = false;
};

// A left click typed into the main window on the middle of the element `id` of the page in front.
class ClickInPage {
public:
    explicit ClickInPage(QString id) : id_(std::move(id)) {}

    bool Done(const QString& url, QString& seen)
    {
        if (clicked_)
            return true;
        CWND_Inform* panel = WebPanel();
        CDlg_Browser* page = nullptr;
        for (int i = 0; panel != nullptr && i < panel->TabCtrl()->TabCount(); ++i) {
            CDlg_Browser* candidate = panel->FindPage(panel->TabCtrl()->Item(i).key);
            if (candidate != nullptr && candidate->GetLocation() == url)
                page = candidate;
        }
        platform::BrowserView* view = page != nullptr ? page->GetBrowser() : nullptr;
        if (view == nullptr || view->focusProxy() == nullptr || !view->isVisible()) {
            seen = QStringLiteral("the page of %1 is not in front").arg(url);
            return false;
        }
        if (!MainWindowActive(seen))
            return false;
        if (!answer_) {
            auto answer = answer_ = std::make_shared<std::optional<QString>>();
            view->RunScript(QStringLiteral("(function () { var e = document.getElementById('%1');"
                                           " if (document.readyState !== 'complete' || !e) return '';"
                                           " var r = e.getBoundingClientRect();"
                                           " return Math.round(r.left + r.width / 2) + ','"
                                           " + Math.round(r.top + r.height / 2); })()")
                                .arg(id_),
                            [answer](const QVariant& value) { *answer = value.toString(); });
        }
        if (!answer_->has_value()) {
            seen = QStringLiteral("waiting for the place of '%1'").arg(id_);
            return false;
        }
        const QStringList place = (**answer_).split(u',');
        answer_.reset();
        if (place.size() != 2) {
            seen = QStringLiteral("'%1' is not on the page yet").arg(id_);
            return false;
        }
        ClickIntoWindow(view->focusProxy(), QPoint(place[0].toInt(), place[1].toInt()));
        clicked_ = true;
        return true;
    }

private:
    QString id_;
    bool clicked_ = false;
    std::shared_ptr<std::optional<QString>> answer_;
};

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
        const int refused = TabCount(alerts, QStringLiteral("alerts"));
        seen = QStringLiteral("%1 alerts; %2").arg(refused).arg(seen);
        return refused >= 3000;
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

INSTANTIATE_TEST_SUITE_P(Locales, WebPageGuardEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
