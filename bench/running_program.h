#pragma once
// For the benchmarks that run the real program in their own process: the engine's ports it is
// given, a driver that runs it, its main window and its paints, the panes a driver acts through,
// the user-interface thread's stalls, and the process's resident memory.

#include "app/app_main.h"
#include "app/vexo_app.h"
#include "core/registry_access.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "p2p/gnu_core.h"
#include "platform/window_base.h"
#include "search/dlg_search20.h"
#include "subscriptions/repository_pane.h"
#include "views/spare_browser_page.h"
#include "views/wnd_inform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <functional>

namespace bench {

// Gives the program this benchmark starts (in this process or in its children, which share the
// private home) ports of its peer engine that are free now: LAN discovery (UDP, "Gnulanport") and
// the listening port (TCP, "Gnuhostport", within the engine's range). A copy of VEXO running on the
// machine may hold the well-known ones, and a benchmark must neither take them from it nor answer
// its peers. Call once the private home is in place; false when no free port was found.
inline bool UseFreeEnginePorts()
{
    QUdpSocket lan;
    if (!lan.bind(QHostAddress::AnyIPv4, 0))
        return false;
    quint16 host = 0;
    // The system picks each port from its ephemeral range, which reaches beyond the engine's.
    for (int tries = 0; tries < 100 && host == 0; ++tries) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::AnyIPv4, 0) && probe.serverPort() >= CGnuCore::kMinListenPort &&
            probe.serverPort() <= CGnuCore::kMaxListenPort)
            host = probe.serverPort();
    }
    if (host == 0)
        return false;
    RegWriteString(QString(), QStringLiteral("Gnulanport"), QString::number(lan.localPort()), true, true);
    RegWriteString(QString(), QStringLiteral("Gnuhostport"), QString::number(host), true, true);
    return true;
}

// The running program's main window; null before it exists or after it went.
inline CVEXODlg* RunningMainWindow()
{
    CVEXOApp* app = CVEXOApp::Instance();
    if (app == nullptr || app->MainWindow() == nullptr)
        return nullptr;
    return dynamic_cast<CVEXODlg*>(platform::WindowBase::FromHandle(app->MainWindow()->Handle()));
}

inline CRepositoryPane* SubscriptionPane(CVEXODlg& main)
{
    CRefPtr<IMainSubscriptionPane> slot;
    main.GetSubscriptionPane(slot);
    auto* repositorySlot = dynamic_cast<CRepositoryPaneSlot*>(slot.Get());
    return repositorySlot != nullptr ? repositorySlot->Pane() : nullptr;
}

inline CDlg_Search20* SearchPane(CVEXODlg& main)
{
    for (QWidget* child : main.findChildren<QWidget*>()) {
        if (auto* pane = dynamic_cast<CDlg_Search20*>(child))
            return pane;
    }
    return nullptr;
}

// Whether the web panel has its page made ahead ready for the next tab.
inline bool SparePageReady(CVEXODlg& main)
{
    auto* right = dynamic_cast<CInformRightPane*>(main.GetRightPane().Get());
    CWND_Inform* panel = right != nullptr ? right->Panel() : nullptr;
    return panel != nullptr && panel->SparePage() != nullptr && panel->SparePage()->IsReady();
}

// A memory figure of this process in bytes, by its name in /proc/self/status ("VmRSS:" for the
// resident memory, "VmHWM:" for its peak); 0 when it cannot be read.
inline double StatusBytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() * 1024.0;
    }
    return 0;
}

// The resident memory of this process in bytes (0 when it cannot be read).
inline double ResidentBytes()
{
    return StatusBytes("VmRSS:");
}

// A language of the program's string table for the program started in this process or its
// children: another locale shows a notice at start-up.
inline void UseKoreanDesktop()
{
    qputenv("LANG", "ko_KR.UTF-8");
    qunsetenv("LC_ALL");
}

// Measures how long the user-interface thread stays away from its event loop: a timer of that
// thread beats every few milliseconds, and each gap beyond the beat counts as a stall.
class StallWatch {
public:
    explicit StallWatch(int goalMs, int beatMs = 5) : goalMs_(goalMs), beatMs_(beatMs)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(beatMs_);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (lastBeat_ >= 0) {
                const double stall = double(now - lastBeat_ - beatMs_);
                longestMs_ = std::max(longestMs_, stall);
                if (stall > goalMs_)
                    ++overGoal_;
            }
            lastBeat_ = now;
        });
    }
    // Starts beating now; a stall before the first beat counts too.
    void Start()
    {
        clock_.start();
        lastBeat_ = 0;
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    bool Running() const { return timer_.isActive(); }
    double LongestMs() const { return longestMs_; }
    int OverGoal() const { return overGoal_; }

private:
    int goalMs_;
    int beatMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastBeat_ = -1;
    double longestMs_ = 0;
    int overGoal_ = 0;
};

// Watches the main window of the program running in this process for the first paint of each
// native window it gets: the toolkit may make a window's native window again (a window that starts
// drawing with OpenGL only once shown is unmapped, destroyed and mapped anew), and each one paints
// anew. `onPainted` runs after each such paint is done (with the window's flush), `onFirst` after
// the first. Install it on the application before the program starts.
class MainWindowPaints : public QObject {
public:
    std::function<void()> onPainted;
    std::function<void()> onFirst;
    // Whether the first paint is done.
    bool Painted() const { return firstDone_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* main = dynamic_cast<CVEXODlg*>(watched);
        if (main == nullptr || main->internalWinId() == lastWindow_)
            return false;
        const bool first = lastWindow_ == 0;
        lastWindow_ = main->internalWinId();
        QTimer::singleShot(0, this, [this, first] {
            if (onPainted)
                onPainted();
            if (first) {
                firstDone_ = true;
                if (onFirst)
                    onFirst();
            }
        });
        return false;
    }

private:
    WId lastWindow_ = 0;
    bool firstDone_ = false;
};

// Runs the program in this process, with `step` called every 10 ms on its user-interface thread
// with a clock started as the run began. Once `step` returns true (the run is done or given
// up) the watchdog stops and the program ends through its own orderly shutdown.
inline void RunProgramDriven(StallWatch& watchdog,
                             const std::function<bool(const QElapsedTimer& clock)>& step)
{
    QElapsedTimer clock;
    clock.start();
    bool closing = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (closing || !step(clock))
            return;
        closing = true;
        watchdog.Stop();
        if (CVEXOApp* app = CVEXOApp::Instance())
            app->RequestShutdown();
        else
            QApplication::quit();
    });
    driver.start();
    RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

}  // namespace bench
