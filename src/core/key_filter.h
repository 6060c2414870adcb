#pragma once
// The application's filter in front of the event loop: global shortcuts of the main window become
// window messages to it, and the main window's splitters get the first look at mouse messages.
//
// CKeyFilter decides on messages; CKeyFilterHook feeds it the key and mouse events that reach the
// program's top-level windows (each event once, before any widget sees it) and swallows the events
// it consumes. The program's parts the filter calls into are given as hooks, since they are built
// on top of this core.

#include "platform/message_types.h"

#include <QObject>
#include <functional>

// The process-wide slot for the window that receives the navigation keys pressed with Ctrl
// (the post view pane names itself; null when none).
void SetKeyTargetWindow(platform::WindowHandle window);
platform::WindowHandle GetKeyTargetWindow();

struct KeyFilterHooks {
    std::function<platform::WindowHandle()> mainWindow;  // null handle while there is none
    std::function<void()> requestVacuum;                 // the post store's database optimisation
    std::function<void()> showHelp;                      // the main window's help page
    // Splitter filters: true when the splitter took the mouse message.
    std::function<bool(const platform::Message&)> mainSplitterFilter;
    std::function<bool(const platform::Message&)> innerSplitterFilter;
    std::function<int()> currentWebTab;  // the web panel's current tab, -1 for none
};

class CKeyFilter {
public:
    explicit CKeyFilter(KeyFilterHooks hooks);

    // True when the message was consumed.
    bool PreTranslateMessage(const platform::Message& message);

    // Between Ctrl+Tab and the end of the tab cycling (the next other key with Ctrl, or Ctrl up).
    bool IsCtrlTabActive() const { return ctrlTab_; }

private:
    bool FilterKeyDown(const platform::Message& message, platform::WindowHandle main);
    bool FilterMouse(const platform::Message& message, platform::WindowHandle main);
    void EndCtrlTab(platform::WindowHandle main);

    KeyFilterHooks hooks_;
    bool ctrlTab_ = false;
};

class CKeyFilterHook : public QObject {
public:
    // Installs itself as an application event filter; the filter must outlive the hook.
    explicit CKeyFilterHook(CKeyFilter& filter, QObject* parent = nullptr);
    ~CKeyFilterHook() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CKeyFilter& filter_;
};
