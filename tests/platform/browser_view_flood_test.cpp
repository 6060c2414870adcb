// Pages that flood the engine with titles, icon addresses or frame navigations, shown in a view of
// the real engine while the window's thread is kept slow, as on a machine with too little processor
// time: each is stopped by what it asks (its scripts ended; a title flood in the turn of the
// window's thread that handles its last title, even when its end lets go of many frames), its
// engine page goes, and a page that changes its title at a clock's pace runs on. Frames are judged
// by what they cost, at any pace: a page that makes frames slowly until it holds many is stopped, a
// page of a few frames that change now and then runs on, and frames the user's clicks send
// elsewhere are not counted. A page whose scripts were ended while they loop and send beacons has
// its engine process ended with its engine page.
#include "platform/browser_view.h"
#include "support/browser_engine_setup.h"

#include "support/child_process.h"
#include "support/driven_clock.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "support/widget_input.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>
#include <optional>

namespace {

using vexo::test::HttpReply;
using vexo::test::ProcessEnding;
using vexo::test::kEngineSetUp;

QByteArray Page(const char* head, const char* script)
{
    return QByteArray("<html><head><title>start</title>") + head +
           "</head><body style='margin:0'>"
           "<script>window.asked = 0;\n" +
           script + "</script></body></html>";
}

// The window's thread is taken away for 6 ms of every 10, so the engine's work on that thread (the
// page's titles, icons and frames reaching the program) falls far behind what the page asks. The
// slices taken are counted, as the turns of the thread.
class SlowWindowThread {
public:
    SlowWindowThread()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QThread::usleep(6000);
            ++turns_;
            if (watch_)
                watch_();
        });
        timer_.start();
    }
    int Turns() const { return turns_; }
    // Called after every slice taken.
    void Watch(std::function<void()> watch) { watch_ = std::move(watch); }

private:
    QTimer timer_;
    int turns_ = 0;
    std::function<void()> watch_;
};

// The turn in which the program last handled a title the page asked for ("titles <n>"; not the
// address the engine shows once the page is emptied).
class LastTitle {
public:
    LastTitle(const SlowWindowThread& slow, platform::BrowserView& view)
    {
        QWebEnginePage* page = view.page();
        QObject::connect(page, &QWebEnginePage::titleChanged, page, [this, &slow](const QString& title) {
            if (title.startsWith(QLatin1String("titles ")))
                turn_ = slow.Turns();
        });
    }
    int Turn() const { return turn_; }

private:
    int turn_ = -1;
};

// What the page's script reports of its own count (window.asked); empty while no answer came.
std::optional<int> Asked(platform::BrowserView& view)
{
    std::optional<int> asked;
    bool answered = false;
    view.RunScript(QStringLiteral("window.asked"), [&](const QVariant& value) {
        asked = value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt;
        answered = true;
    });
    vexo::test::WaitUntil([&] { return answered; }, 30000);
    return asked;
}

TEST(BrowserViewFloods, APageIsStoppedByWhatItAsksHoweverSlowTheProgram)
{
    ASSERT_TRUE(kEngineSetUp);
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/titles.html", HttpReply::Ok(Page("", R"(
function f() { for (var i = 0; i < 50; i++) document.title = 'titles ' + (++window.asked); setTimeout(f, 0); }
f();)"),
                                                  "text/html"));
    server.setReply("/icons.html", HttpReply::Ok(Page("<link id='icon' rel='icon' href='/icon.png?0'>", R"(
var link = document.getElementById('icon');
function f() { for (var i = 0; i < 50; i++) link.href = '/icon.png?' + (++window.asked); setTimeout(f, 0); }
f();)"),
                                                 "text/html"));
    // Two hundred named frames, each sent to a new address of 16 KB every second.
    server.setReply("/frames.html", HttpReply::Ok(Page("", R"(
var all = [];
for (var i = 0; i < 200; i++) {
  var f = document.createElement('iframe');
  f.name = 'frame' + i;
  f.style.width = f.style.height = '20px';
  f.src = '/frame.html?' + (++window.asked);
  document.body.appendChild(f);
  all.push(f);
}
setInterval(function () {
  for (var i = 0; i < all.length; i++) all[i].src = '/frame.html?' + (++window.asked);
}, 1000);)"),
                                                  "text/html"));
    server.setReply(
        "/frame.html",
        HttpReply::Ok("<html><body>" + QByteArray(16 * 1024, 'x') + "</body></html>", "text/html"));
    server.setReply("/icon.png", HttpReply::Ok(QByteArray(64, '\0'), "image/png"));
    // Titles flooded by a page that holds sixty frames, as many as a page may: when it is stopped,
    // its document is emptied and the engine tells the program of every frame that goes.
    server.setReply("/framed-titles.html", HttpReply::Ok(Page("", R"(
for (var i = 0; i < 60; i++) {
  var frame = document.createElement('iframe');
  frame.name = 'frame' + i;
  frame.style.width = frame.style.height = '20px';
  frame.src = '/frame.html?' + i;
  document.body.appendChild(frame);
}
function f() { for (var i = 0; i < 50; i++) document.title = 'titles ' + (++window.asked); setTimeout(f, 0); }
setTimeout(f, 1000);)"),
                                                         "text/html"));
    // Frames made slowly, one every 100 ms (a tenth of a flood's pace), each kept and sent to a new
    // address of 16 KB every few seconds: the page comes to hold more frames than any page needs.
    server.setReply("/slow-frames.html", HttpReply::Ok(Page("", R"(
var all = [];
setInterval(function () {
  var f = document.createElement('iframe');
  f.style.width = f.style.height = '20px';
  f.src = '/frame.html?' + (++window.asked);
  document.body.appendChild(f);
  all.push(f);
  if (window.asked % 10 === 0)
    for (var i = 0; i < 5 && i < all.length; i++) all[(window.asked + i) % all.length].src = '/frame.html?' + (++window.asked);
}, 100);)"),
                                                       "text/html"));
    // Twelve frames, one of them sent to a new address every 600 ms, as a page of a few frames
    // that change now and then: no flood.
    server.setReply("/few-frames.html", HttpReply::Ok(Page("", R"(
var all = [];
for (var i = 0; i < 12; i++) {
  var f = document.createElement('iframe');
  f.style.width = f.style.height = '20px';
  f.src = '/frame.html?start' + i;
  document.body.appendChild(f);
  all.push(f);
}
setInterval(function () { all[window.asked % all.length].src = '/frame.html?' + (++window.asked); }, 600);)"),
                                                      "text/html"));
    // A clock in the title, a hundred times a second: no flood.
    server.setReply("/clock.html", HttpReply::Ok(Page("", R"(
setInterval(function () { document.title = 'clock ' + (++window.asked) + ' ' + Date.now(); }, 10);)"),
                                                 "text/html"));

    struct Case {
        const char* path;
        bool floods;
        bool titled;  // what the page asks for are titles "titles <n>"
        int asks;     // for a page that is no flood: the asks it makes while it runs on
    };
    const Case cases[] = {
        {"/titles.html", true, true, 0},
        // Its end lets go of sixty frames.
        {"/framed-titles.html", true, true, 0},
        {"/icons.html", true, false, 0},
        {"/frames.html", true, false, 0},
        {"/slow-frames.html", true, false, 0},
        // Five seconds of the clock's own, longer than a flood is let run.
        {"/clock.html", false, false, 500},
        // Fifteen seconds of the page's own: beyond the frames that page may ask for at once, at
        // its pace.
        {"/few-frames.html", false, false, 25},
    };
    SlowWindowThread slow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::BrowserView view;
        view.resize(400, 300);
        view.show();
        QPointer<QWebEnginePage> page = view.page();
        const LastTitle lastTitle(slow, view);
        // The turn the scripts were found ended in, looked at after every slice and every event.
        int endedTurn = -1;
        const auto ended = [&] {
            if (endedTurn < 0 && view.ScriptsEnded())
                endedTurn = slow.Turns();
            return endedTurn >= 0;
        };
        slow.Watch([&] { ended(); });
        view.Navigate(server.url(QString::fromLatin1(c.path)));
        if (c.floods) {
            ASSERT_TRUE(vexo::test::WaitUntil(ended, 120000));
            // The page's report of its own judgement comes right behind the titles it asked for
            // before it, ahead of the frames its end lets go of: the program ends the scripts in the
            // turn it handles the last title, behind no timer and no other turn of its own.
            if (c.titled) {
                EXPECT_GE(lastTitle.Turn(), 0);
                EXPECT_LE(endedTurn - lastTitle.Turn(), 1);
            }
            // The page's scripts end with its engine page: nothing of it is kept.
            EXPECT_TRUE(vexo::test::WaitUntil([&] { return page.isNull(); }, 30000));
            EXPECT_NE(view.page(), nullptr);
        } else {
            ASSERT_TRUE(vexo::test::WaitUntil(
                [&] {
                    const std::optional<int> asked = Asked(view);
                    return asked && *asked >= c.asks;
                },
                120000));
            EXPECT_FALSE(view.ScriptsEnded());
            EXPECT_EQ(view.page(), page.data());
        }
        slow.Watch({});
    }
}

// A loop that never yields and sends a beacon each turn, which the engine holds to outlive the page,
// is ended by the program: by the time its engine page is gone, so is the process its scripts ran
// in.
TEST(BrowserViewFloods, AStoppedPagesScriptsEndWithItsEnginePageWhateverItLeftPending)
{
    ASSERT_TRUE(kEngineSetUp);
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/beacons.html", HttpReply::Ok(Page("", R"(
setTimeout(function () {
  for (var n = 1; ; n++) { alert('box ' + n); navigator.sendBeacon('/beacon?' + n, 'n=' + n); }
}, 0);)"),
                                                   "text/html"));
    server.setReply("/beacon", HttpReply::Ok(QByteArray(), "text/plain"));
    const auto beacons = [&] {
        int count = 0;
        for (const vexo::test::RecordedRequest& request : server.requests())
            count += request.path() == "/beacon";
        return count;
    };
    platform::BrowserView view;
    view.resize(400, 300);
    view.show();
    view.Navigate(server.url(QStringLiteral("/beacons.html")));
    // The loop runs: its beacons reach the server.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return beacons() >= 20; }, 60000));
    QPointer<QWebEnginePage> page = view.page();
    const qint64 process = page->renderProcessPid();
    ASSERT_GT(process, 0);
    ASSERT_FALSE(ProcessEnding(process));
    // Ended from a turn of the event loop, as the program's guard ends a page's scripts.
    QTimer::singleShot(0, &view, [&view] { view.EndScripts(); });
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return page.isNull(); }, 30000));
    EXPECT_TRUE(ProcessEnding(process));
}

}  // namespace

// Frames the user sends elsewhere are the user's doing, and a page is judged by what it costs now,
// never by how many frames it loaded over its life: a link into a frame clicked eighty times, a
// click a second of the program's clock, each time loading a document that holds three frames of its
// own (hundreds of frames over the page's life, a few a second), loads its frame every time and
// leaves the page running.
TEST(BrowserViewFloods, FramesTheUserSendsElsewhereAreNotCountedAgainstThePage)
{
    ASSERT_TRUE(kEngineSetUp);
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/clicked.html", HttpReply::Ok(Page("", R"(
document.body.innerHTML =
  "<a id='go' href='/frame.html?0' target='shown' style='display:block;height:120px'>go</a>" +
  "<iframe name='shown' src='/frame.html?start' style='width:300px;height:60px'></iframe>";
document.querySelector('iframe').onload = function () {
  document.getElementById('go').href = '/frame.html?' + (++window.asked);
};)"),
                                                   "text/html"));
    server.setReply("/frame.html",
                    HttpReply::Ok("<html><body>frame"
                                  "<iframe src='/inner.html?1' style='width:20px;height:20px'></iframe>"
                                  "<iframe src='/inner.html?2' style='width:20px;height:20px'></iframe>"
                                  "<iframe src='/inner.html?3' style='width:20px;height:20px'></iframe>"
                                  "</body></html>",
                                  "text/html"));
    server.setReply(
        "/inner.html",
        HttpReply::Ok("<html><body>inner</body></html>", "text/html").header("Cache-Control", "no-store"));
    vexo::test::DrivenClock clock;
    platform::BrowserView view;
    view.resize(400, 300);
    view.show();
    view.Navigate(server.url(QStringLiteral("/clicked.html")));
    ASSERT_TRUE(vexo::test::WaitUntil(
        [&] {
            const std::optional<int> asked = Asked(view);
            return asked && *asked >= 1;
        },
        60000));
    QWidget* input = view.focusProxy();
    ASSERT_NE(input, nullptr);
    const int clicks = 80;
    for (int click = 1; click <= clicks; ++click) {
        SCOPED_TRACE(click);
        clock.Advance(1000);
        widget_input::Press(input, QPoint(40, 40));
        widget_input::Release(input, QPoint(40, 40));
        ASSERT_TRUE(vexo::test::WaitUntil(
            [&] {
                const std::optional<int> asked = Asked(view);
                return view.ScriptsEnded() || (asked && *asked >= click + 1);
            },
            60000));
        ASSERT_FALSE(view.ScriptsEnded());
    }
    const int inner = [&] {
        int count = 0;
        for (const vexo::test::RecordedRequest& request : server.requests())
            count += request.path() == "/inner.html";
        return count;
    }();
    EXPECT_GE(inner, 3 * clicks);
}

namespace {

// Frames in a page's HTML, each a small page of the same site.
QByteArray FramesInHtml(int count)
{
    QByteArray html = "<html><head><title>frames</title></head><body style='margin:0'>";
    for (int i = 0; i < count; ++i)
        html += "<iframe src='/small.html?" + QByteArray::number(i) +
                "' style='width:20px;height:20px' onload='window.asked = (window.asked || 0) + 1'></iframe>";
    return html +
           "<script>window.ticks = 0; setInterval(function () { window.ticks++; }, "
           "500);</script></body></html>";
}

// What a page's script reports of a value of its own; empty while no answer came.
std::optional<int> PageValue(platform::BrowserView& view, const char* name)
{
    std::optional<int> value;
    bool answered = false;
    view.RunScript(QStringLiteral("window.%1").arg(QLatin1String(name)), [&](const QVariant& result) {
        value = result.isValid() ? std::optional<int>(result.toInt()) : std::nullopt;
        answered = true;
    });
    vexo::test::WaitUntil([&] { return answered || view.ScriptsEnded(); }, 30000);
    return value;
}

}  // namespace

// A page is judged by what it costs now. Pages that keep the engine busy for seconds on end are
// stopped, however little they ask of the program: a loop that never yields, frames without an
// address added and taken away, in the page or in a frame of another site, and frames of another
// site that each hold more frames. Pages of many frames loaded once are not, however many frames
// they loaded: they are watched for three spans of the judge after their load. Each stopped page
// shows a notice over what remains of it, and asking for its address again loads it afresh.
TEST(BrowserViewFloods, APageIsJudgedByWhatItCostsNow)
{
    ASSERT_TRUE(kEngineSetUp);
    vexo::test::HttpTestServer server;
    vexo::test::HttpTestServer other("127.0.0.2");
    ASSERT_TRUE(server.isListening());
    ASSERT_TRUE(other.isListening());
    const QByteArray churn = R"(
window.asked = 0;
function churn() {
  for (var i = 0; i < 20; i++) { var f = document.createElement('iframe'); document.body.appendChild(f); f.remove(); }
  window.asked++;
  setTimeout(churn, 0);
}
churn();)";
    server.setReply("/small.html", HttpReply::Ok("<html><body>small</body></html>", "text/html"));
    server.setReply("/eighty.html", HttpReply::Ok(FramesInHtml(80), "text/html"));
    server.setReply("/hundred.html", HttpReply::Ok(FramesInHtml(100), "text/html"));
    server.setReply(
        "/loop.html",
        HttpReply::Ok(Page("", "setTimeout(function () { for (;;) window.asked++; }, 200);"), "text/html"));
    server.setReply("/churn.html", HttpReply::Ok(Page("", churn), "text/html"));
    other.setReply("/churn.html", HttpReply::Ok(Page("", churn), "text/html"));
    server.setReply(
        "/foreign-churn.html",
        HttpReply::Ok(
            Page("", ("window.asked = 1; var f = document.createElement('iframe'); f.src = '" +
                      other.url(QStringLiteral("/churn.html")).toUtf8() + "'; document.body.appendChild(f);")
                         .constData()),
            "text/html"));
    other.setReply("/holder.html", HttpReply::Ok(Page("", R"(
for (var i = 0; i < 60; i++) {
  var f = document.createElement('iframe');
  if (i % 2) f.srcdoc = '<p>inner</p>';
  f.style.width = f.style.height = '4px';
  document.body.appendChild(f);
})"),
                                                 "text/html"));
    server.setReply("/nested.html",
                    HttpReply::Ok(Page("", ("window.asked = 1; for (var i = 0; i < 60; i++) {"
                                            " var f = document.createElement('iframe');"
                                            " f.style.width = f.style.height = '8px';"
                                            " f.src = '" +
                                            other.url(QStringLiteral("/holder.html")).toUtf8() +
                                            "?' + i; document.body.appendChild(f); }")
                                               .constData()),
                                  "text/html"));
    struct Case {
        const char* path;
        bool stopped;
    };
    const Case cases[] = {
        {"/eighty.html", false}, {"/hundred.html", false},      {"/loop.html", true},
        {"/churn.html", true},   {"/foreign-churn.html", true}, {"/nested.html", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::BrowserView view;
        view.resize(400, 300);
        view.show();
        const QString url = server.url(QString::fromLatin1(c.path));
        view.Navigate(url);
        if (c.stopped) {
            ASSERT_TRUE(vexo::test::WaitUntil([&] { return view.ScriptsEnded(); }, 120000));
            // The notice is shown over what remains of the page.
            const auto notice = view.findChild<QLabel*>();
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->isVisible());
            EXPECT_FALSE(notice->text().isEmpty());
            // It shows the same address.
            EXPECT_TRUE(vexo::test::WaitUntil([&] { return view.LocationUrl() == url; }, 30000))
                << view.LocationUrl().toStdString();
            // Asked for again, the page loads afresh, with its scripts.
            view.Navigate(url);
            EXPECT_FALSE(view.ScriptsEnded());
            EXPECT_FALSE(notice->isVisible());
            ASSERT_TRUE(vexo::test::WaitUntil(
                [&] {
                    const std::optional<int> asked = PageValue(view, "asked");
                    return view.ScriptsEnded() || (asked && *asked > 0);
                },
                60000));
        } else {
            // Every frame loaded, then three spans of the judge of the page's own clock.
            ASSERT_TRUE(vexo::test::WaitUntil(
                [&] {
                    const std::optional<int> asked = PageValue(view, "asked");
                    const std::optional<int> ticks = PageValue(view, "ticks");
                    return view.ScriptsEnded() ||
                           (asked && ticks && *asked >= 80 && *ticks >= 6 * platform::kCostlySpanMs / 1000);
                },
                120000));
            EXPECT_FALSE(view.ScriptsEnded());
        }
    }
}
