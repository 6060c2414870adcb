#include "app/app_event_display.h"

#include "mainwnd/vexo_dlg.h"
// The window holds its scrap-box menu by a guarded pointer, which needs the whole class.
#include "subscriptions/scrap_box_menu.h"
#include "views/dlg_rss_main.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// One handed-over step: the worker waits until the window's thread marks it done.
struct StepState {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    bool finished = false;
};

}  // namespace

CAppEventDisplay::CAppEventDisplay(CVEXODlg& window, std::function<void(const QString&)> openUrl,
                                   std::function<bool()> closing,
                                   std::shared_ptr<platform::BrowserCookieMirror> cookies)
    : window_(&window),
      openUrl_(std::move(openUrl)),
      shared_(std::make_shared<Shared>()),
      cookies_(std::move(cookies))
{
    shared_->closing = std::move(closing);
}

void CAppEventDisplay::Stop()
{
    shared_->stopped = true;
}

bool CAppEventDisplay::IsStopped() const
{
    return shared_->stopped.load() || (shared_->closing && shared_->closing());
}

bool CAppEventDisplay::RunOnWindowThread(const std::function<void(CVEXODlg&)>& step) const
{
    if (IsStopped())
        return false;
    QPointer<CVEXODlg> window = window_;
    std::shared_ptr<Shared> shared = shared_;
    auto state = std::make_shared<StepState>();
    // The step checks again on the window's thread: the window may have begun to close since.
    auto run = [window, shared, state, step]() {
        bool ran = false;
        if (window && !shared->stopped.load() && !(shared->closing && shared->closing())) {
            step(*window);
            ran = true;
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ran = ran;
        state->finished = true;
        state->done.notify_all();
    };
    QObject* context = window_.data();
    if (context == nullptr)
        return false;
    if (QThread::currentThread() == context->thread()) {
        run();
        return state->ran;
    }
    // A window that goes before the step runs drops it; the stop flag ends the wait.
    if (!QMetaObject::invokeMethod(context, run, Qt::QueuedConnection))
        return false;
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->finished) {
        if (shared_->stopped.load())
            return false;
        state->done.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    }
    return state->ran;
}

bool CAppEventDisplay::HasMainWindow() const
{
    return !IsStopped();
}

bool CAppEventDisplay::HasPostView() const
{
    auto has = std::make_shared<std::atomic<bool>>(false);
    RunOnWindowThread([has](CVEXODlg& window) { *has = window.GetPostView() != nullptr; });
    return has->load();
}

QRect CAppEventDisplay::WorkArea() const
{
    auto area = std::make_shared<QRect>();
    auto mutex = std::make_shared<std::mutex>();
    RunOnWindowThread([area, mutex](CVEXODlg&) {
        // The work area of the desktop's main screen, as the panels leave it.
        QScreen* screen = QGuiApplication::primaryScreen();
        std::lock_guard<std::mutex> lock(*mutex);
        *area = screen ? screen->availableGeometry() : QRect();
    });
    std::lock_guard<std::mutex> lock(*mutex);
    return *area;
}

void CAppEventDisplay::ShowHtmlPage(const QString& html, const QString& windowName)
{
    RunOnWindowThread([html, windowName](CVEXODlg& window) {
        if (auto* view = dynamic_cast<CDlg_RSSMain*>(window.GetPostView()))
            view->ShowHtmlPage(html, windowName);
    });
}

void CAppEventDisplay::OpenUrl(const QString& url)
{
    std::function<void(const QString&)> open = openUrl_;
    RunOnWindowThread([open, url](CVEXODlg&) {
        if (open)
            open(url);
    });
}

bool CAppEventDisplay::GetCookie(const QString& url, const QString& name, QString& cookie) const
{
    return cookies_ && cookies_->Find(QUrl(url), name, cookie);
}
