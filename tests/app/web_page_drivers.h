#pragma once
// Plays a user beside the program's web tabs, for the end-to-end tests of hostile pages that run
// the program in a child of the test executable: the processes' memory and processor time, the
// tabs as the strip shows them, tabs opened and closed, clicks in a page, the message boxes
// answered (in the window or through the X server), and the window's answers to the X server's
// pings, asked from a thread of their own.

#include "box_driver.h"
#include "controls/vexo_message_box.h"
#include "controls/vexo_tab_ctrl.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "running_main_window.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/x_server.h"
#include "views/dlg_browser.h"
#include "views/wnd_inform.h"
#include "x_display.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace apptest {

// A page of the test server: its title, what goes into its body, and into its head.
inline vexo::test::HttpReply HtmlPage(const QString& title, const QString& body, const QString& head = {})
{
    return vexo::test::HttpReply::Ok(
        QStringLiteral("<html><head><title>%1</title>%2</head><body style=\"margin:0\">%3</body></html>")
            .arg(title, head, body)
            .toUtf8(),
        "text/html");
}

// Starts the child `name` of the test executable on the X server `display` (":<number>").
inline std::unique_ptr<QProcess> StartChildOnDisplay(const QString& display, const QString& name,
                                                     const QStringList& args)
{
    const vexo::test::XDisplayEnvironment onX(display);
    return vexo::test::StartChild(name, args);
}

// The value of `key` in a findings text of "key=value" lines; empty without one.
inline QString Finding(const QString& findings, const QString& key)
{
    return findings.section(key + u'=', 1).section(u'\n', 0, 0);
}

// A process and every process below it (the engine's helpers).
inline QList<qint64> ProcessTree(qint64 pid)
{
    QList<qint64> tree{pid};
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString children = ReadText(tasks.filePath(task + QStringLiteral("/children")));
        for (const QString& child : children.split(u' ', Qt::SkipEmptyParts))
            tree += ProcessTree(child.toLongLong());
    }
    return tree;
}

// The resident memory of one process, in kB.
inline qint64 OwnResidentKb(qint64 pid)
{
    const QString status = ReadText(QStringLiteral("/proc/%1/status").arg(pid));
    return status.section(QStringLiteral("VmRSS:"), 1).trimmed().section(u' ', 0, 0).toLongLong();
}

// The resident memory of a process and of every process below it, in kB.
inline qint64 TreeResidentKb(qint64 pid)
{
    qint64 total = 0;
    for (const qint64 process : ProcessTree(pid))
        total += OwnResidentKb(process);
    return total;
}

// The processor time (user and system, in clock ticks) of a process and of every process below it.
inline qint64 TreeCpuTicks(qint64 pid)
{
    qint64 total = 0;
    for (const qint64 process : ProcessTree(pid)) {
        // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(process));
        const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
        total += fields.value(11).toLongLong() + fields.value(12).toLongLong();
    }
    return total;
}

inline CWND_Inform* WebPanel()
{
    CVEXODlg* main = RunningMainWindow();
    auto* right = main != nullptr ? dynamic_cast<CInformRightPane*>(main->GetRightPane().Get()) : nullptr;
    return right != nullptr ? right->Panel() : nullptr;
}

// The web tabs as "title at location", in strip order.
inline QStringList Tabs()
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
inline int TabCount(const QString& url, const QString& word)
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

// The page of the tab at `url`; null without one.
inline CDlg_Browser* PageAt(const QString& url)
{
    CWND_Inform* panel = WebPanel();
    for (int i = 0; panel != nullptr && i < panel->TabCtrl()->TabCount(); ++i) {
        CDlg_Browser* page = panel->FindPage(panel->TabCtrl()->Item(i).key);
        if (page != nullptr && page->GetLocation() == url)
            return page;
    }
    return nullptr;
}

// The main window is the active one, as after the user's click on it; false (asking for it) when not.
inline bool MainWindowActive(QString& seen)
{
    QWidget* window = RunningMainWindow()->window();
    if (QApplication::activeWindow() == window)
        return true;
    window->activateWindow();
    seen = QStringLiteral("the main window is not active");
    return false;
}

// A key typed into the main window, from the main loop as the window system delivers it.
inline void TypeIntoMainWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTimer::singleShot(0, [key, modifiers] {
        if (CVEXODlg* main = RunningMainWindow())
            QTest::keyClick(main->window()->windowHandle(), key, modifiers);
    });
}

// A left click typed into `widget`'s window at `at` (in `widget`), from the main loop as the window
// system delivers it (what it starts may run a loop of its own).
inline void ClickIntoWindow(QWidget* widget, const QPoint& at)
{
    QTimer::singleShot(0, [target = QPointer<QWidget>(widget), at] {
        if (target == nullptr)
            return;
        QWidget* window = target->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(window, at));
    });
}

// A box's line in a report: its buttons, which of them is the default, and its text.
inline QString BoxLine(const CVexoMessageBox& box)
{
    QString text;
    for (const CVexoMessageBox::Glyph& glyph : box.LayoutCharacters())
        text += glyph.text;
    return QStringLiteral("%1/%2\t%3\n")
        .arg(box.ButtonCount())
        .arg(box.DefaultButton())
        .arg(text.simplified());
}

inline void AppendLine(const QString& file, const QString& line)
{
    QFile out(file);
    if (out.open(QIODevice::Append))
        out.write(line.toUtf8());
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
            AppendLine(report_, BoxLine(*box));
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

// A click on the middle of the element `id` of the page in front, given to `click` with the page's
// input widget and the point in it (by default a left click typed into the main window).
class ClickInPage {
public:
    using Clicker = std::function<void(QWidget* target, const QPoint& at)>;
    explicit ClickInPage(QString id, Clicker click = ClickIntoWindow)
        : id_(std::move(id)), click_(std::move(click))
    {
    }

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
        click_(view->focusProxy(), QPoint(place[0].toInt(), place[1].toInt()));
        clicked_ = true;
        return true;
    }

private:
    QString id_;
    Clicker click_;
    bool clicked_ = false;
    std::shared_ptr<std::optional<QString>> answer_;
};

// The processor time (user and system, in clock ticks) of one process.
inline qint64 OwnCpuTicks(qint64 pid)
{
    const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid));
    const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// The share of one core a process (with `tree`, the process and every process below it) took
// since a mark, in per mille.
class CpuShare {
public:
    explicit CpuShare(qint64 pid, bool tree = false) : pid_(pid), tree_(tree) {}
    void Mark()
    {
        ticks_ = Ticks();
        wall_.start();
    }
    qint64 ElapsedMs() const { return wall_.isValid() ? wall_.elapsed() : 0; }
    qint64 PerMille() const
    {
        return (Ticks() - ticks_) * 1000000 / sysconf(_SC_CLK_TCK) / std::max<qint64>(ElapsedMs(), 1);
    }

private:
    qint64 Ticks() const { return tree_ ? TreeCpuTicks(pid_) : OwnCpuTicks(pid_); }

    qint64 pid_;
    bool tree_;
    qint64 ticks_ = 0;
    QElapsedTimer wall_;
};

// Ctrl+F4 typed through the X server into the main window closes the tab in front; Done is true
// once `url` has no tab, and Took tells how long after the key that was.
class XCloseTab {
public:
    explicit XCloseTab(XWindowWatch& x) : x_(x) {}
    bool Done(const QString& url, QString& seen)
    {
        seen = Tabs().join(QStringLiteral("; "));
        if (PageAt(url) == nullptr) {
            if (took_ < 0)
                took_ = typed_.isValid() ? typed_.elapsed() : 0;
            return true;
        }
        if (!typed_.isValid() && MainWindowActive(seen)) {
            typed_.start();
            x_.Key(static_cast<uint32_t>(RunningMainWindow()->window()->winId()), 0xffc1, 4);  // Ctrl+F4
        }
        return false;
    }
    qint64 Took() const { return took_; }

private:
    XWindowWatch& x_;
    QElapsedTimer typed_;
    qint64 took_ = -1;
};

// Plays a user at every message box through the X server: the box's line goes into the report,
// then "y" and Return are typed into it, as keys the server delivers, once its window is on the
// screen, and again while it stays open. A box whose text holds `keepOpen` is left open; one whose
// text holds `refuse` gets Escape instead.
class XKeysAtEveryBox {
public:
    XKeysAtEveryBox(QString report, XWindowWatch& x, QString keepOpen, QString refuse = {})
        : report_(std::move(report)), x_(x), keepOpen_(std::move(keepOpen)), refuse_(std::move(refuse))
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    bool HoldsOneOpen() const { return held_ != nullptr && held_->isVisible(); }
    // A box is on show that this player is answering.
    bool Answering() const
    {
        for (const auto& open : open_) {
            if (open.box != nullptr && open.box->isVisible())
                return true;
        }
        return false;
    }

private:
    void Tick()
    {
        for (CVexoMessageBox* box : NewlyOpenedBoxes()) {
            const QString line = BoxLine(*box);
            AppendLine(report_, line);
            if (!keepOpen_.isEmpty() && line.contains(keepOpen_))
                held_ = box;
            else
                open_.append({box, 0, !refuse_.isEmpty() && line.contains(refuse_)});
        }
        for (auto it = open_.begin(); it != open_.end();) {
            CVexoMessageBox* box = it->box;
            if (box == nullptr || !box->isVisible()) {
                it = open_.erase(it);
                continue;
            }
            // Typed when the box shows, and every second after while it is still there.
            if (box->windowHandle() != nullptr && box->windowHandle()->isExposed() && it->wait-- <= 0) {
                it->wait = 20;
                const uint32_t window = static_cast<uint32_t>(box->winId());
                if (it->refuse) {
                    x_.Key(window, 0xff1b);
                } else {
                    x_.Key(window, 'y');
                    x_.Key(window, 0xff0d);
                }
            }
            ++it;
        }
    }

    struct OpenBox {
        QPointer<CVexoMessageBox> box;
        int wait = 0;  // ticks until the keys are typed (again)
        bool refuse = false;
    };
    QString report_;
    XWindowWatch& x_;
    QString keepOpen_;
    QString refuse_;
    QPointer<CVexoMessageBox> held_;
    QList<OpenBox> open_;
    QTimer timer_;
};

// A click of `button` through the X server at `at` in `target`, a widget of the program's window.
inline ClickInPage::Clicker XClick(XWindowWatch& x, uint8_t button)
{
    return [&x, button](QWidget* target, const QPoint& at) {
        QWidget* window = target->window();
        x.Click(static_cast<uint32_t>(window->winId()), target->mapTo(window, at), target->mapToGlobal(at),
                button);
    };
}

// Asks the main window of the program to answer over and over from a thread of its own, through
// a connection of its own to the X server, and keeps the longest wait for an answer while asked to.
class WindowPinger {
public:
    WindowPinger(const QString& display, uint32_t window)
        : thread_([this, display, window] {
              XWindowWatch x(display);
              while (!stop_) {
                  QElapsedTimer clock;
                  clock.start();
                  const bool answered = x.Ping(window, 5000, &stop_);
                  const qint64 waited = answered ? clock.elapsed() : 5000;
                  // A ping Stop cut short is no wait of the program's.
                  if (measuring_ && !stop_)
                      longest_ = std::max<qint64>(longest_, waited);
                  QThread::msleep(20);  // the pace of the asking, not a wait for the program
              }
          })
    {
    }
    ~WindowPinger() { Stop(); }
    void Measure(bool on) { measuring_ = on; }
    qint64 Longest() const { return longest_; }
    // Forgets the longest wait so far.
    void Reset() { longest_ = 0; }
    // Ends the asking. The caller is usually the program's own thread, which cannot answer while
    // it waits here: the ping in flight is given up, not counted.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> measuring_{false};
    std::atomic<qint64> longest_{0};
    std::thread thread_;
};

}  // namespace apptest
