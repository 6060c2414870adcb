#pragma once
// The event notices' road to the windows: the notices are read and judged on the start-up
// worker, but showing one acts on the main window, the post view and the web panel, which belong
// to the user-interface thread. Each step is handed to that thread and the worker waits for it.
//
// The main window waits for the worker before it goes, while the worker may be waiting for the
// user-interface thread: Stop (set by the window before that wait) makes every step still to come
// do nothing and releases a worker that waits, so a closing program never hangs.

#include "links/event_notifier.h"
#include "platform/browser_cookies.h"

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class CVEXODlg;

class CAppEventDisplay : public EventDisplayLink {
public:
    // `openUrl` opens an address as the main window does (the web panel, or the desktop's
    // browser while Shift is held); `closing` tells that the program is ending. `cookies` may be
    // null: then no notice is held back by a cookie.
    CAppEventDisplay(CVEXODlg& window, std::function<void(const QString&)> openUrl,
                     std::function<bool()> closing, std::shared_ptr<platform::BrowserCookieMirror> cookies);

    // Any thread; called by the window before it waits for the worker.
    void Stop();
    bool IsStopped() const;

    // EventDisplayLink (the worker's thread; each step runs on the window's thread).
    bool HasMainWindow() const override;
    bool HasPostView() const override;
    QRect WorkArea() const override;
    void ShowHtmlPage(const QString& html, const QString& windowName) override;
    void OpenUrl(const QString& url) override;
    bool GetCookie(const QString& url, const QString& name, QString& cookie) const override;

    // How often a waiting worker looks at the stop flag.
    static constexpr int kStopPollMs = 50;

private:
    struct Shared {
        std::atomic<bool> stopped{false};
        std::function<bool()> closing;
    };
    // Runs the step on the window's thread and waits until it ran; false when it did not run
    // (stopped, closing, or the window is gone).
    bool RunOnWindowThread(const std::function<void(CVEXODlg&)>& step) const;

    QPointer<CVEXODlg> window_;
    std::function<void(const QString&)> openUrl_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<platform::BrowserCookieMirror> cookies_;
};
