#pragma once
// The new-post pop-up: a small always-on-top window near the notification area that tells what the
// last refreshes brought (per channel, or the newest titles). It is never activated; it fades out a
// few seconds after it showed unless pinned or while the mouse rests on it. A press on a line opens
// that channel or post in the main window; its settings button opens the notification options.
//
// The pop-up lives for the whole run and also holds the collection of new posts between two
// showings (CNotifyItemStore).
//
// User-interface thread only.

#include "core/local_properties.h"
#include "mainwnd/notify_item_store.h"
#include "mainwnd/notify_list_box.h"
#include "platform/window.h"
#include "subscriptions/repository_links.h"

#include <QFont>
#include <QRect>
#include <QRegion>
#include <functional>

// Sent to the main window: the settings button was clicked (0, 0).
constexpr platform::UINT WM_VEXO_NOTIFYOPTIONS = 0x806A;
// Sent to the main window: a line was pressed (channel id, post id); (0, -1) for the summary line,
// (channel id, -1) for a channel line.
constexpr platform::UINT WM_VEXO_NOTIFYSELECT = 0x806C;

constexpr platform::UINT kNotifyHideTimer = 1;
constexpr platform::UINT kNotifyFadeTimer = 2;
constexpr platform::UINT kNotifyHoverTimer = 3;
constexpr int kNotifyDefaultWidth = 322;
constexpr int kNotifyDefaultHeight = 250;
constexpr int kNotifyMinWidth = 200;
constexpr int kNotifyMinHeight = 80;

class CWndNotify : public platform::Window, public IRepositoryNotifier {
public:
    enum Button { NoButton = 0, PinButton = 1, SettingsButton = 2, CloseButton = 3 };

    // Plays a sound file.
    using SoundPlayer = std::function<void(const QString& path)>;
    // Plays it on the desktop's sound output.
    static void PlayOnDesktop(const QString& path);

    CWndNotify(CLocalProperties& settings, NotifyChannelTitle channelTitle,
               SoundPlayer playSound = PlayOnDesktop);
    ~CWndNotify() override;

    // Places the hidden window (saved place, else the bottom-right corner of the work area) and
    // builds its list. Width and height count from 100 up, else the default size; transparency -1
    // takes "NotifyTransparent".
    bool CreatePopup(int width, int height, int transparencyPercent);
    void SetMainWnd(platform::WindowHandle mainWindow) { mainWindow_ = mainWindow; }

    CNotifyItemStore& Store() { return store_; }

    // IRepositoryNotifier
    void FindChannel(int32_t id) override;
    void RemoveChannel(int32_t id) override;
    bool TakeChanged() override;
    void ShowNewPosts() override;

    void ScheduleHide(bool hideNow, bool useHideTime);
    void PreviewTransparency(int percent, bool release);
    void SaveGeometry();

    // What the window shows, for its owner and tests.
    bool IsPinned() const { return pinned_; }
    bool IsHeld() const { return held_; }
    int BaseTransparency() const { return baseTransparency_; }
    int AppliedTransparency() const { return appliedTransparency_; }
    platform::UINT HideTimer() const { return hideTimer_; }
    platform::UINT HoverTimer() const { return hoverTimer_; }
    int FadeStep() const { return fadeStep_; }
    QRect ButtonRect(Button button) const;
    CNotifyListBox& List() { return list_; }
    int HotButton() const { return hotButton_; }

    const platform::MessageMap* messageMap() const override;

protected:
    // Whether the mouse rests on the pop-up or one of its children.
    virtual bool IsCursorOver() const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnMouseLeave(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnListPress(platform::NotifyHeader* header, platform::LRESULT* result);
    void Layout();
    void ApplyTransparency(int transparency);
    void SetBaseTransparency(int percent);
    void SetListMode(const QString& windowText, int lineHeight);
    void FillList();
    void HoverWatch();
    void ShowNoActivate();
    void SetHoverWatch(bool run);
    Button ButtonAt(const QPoint& point) const;
    // The sizing zone under a point of the frame: a WMSZ_ code, 0 off the frame.
    int FrameZone(const QPoint& point) const;
    void UpdateCursor(const QPoint& point);
    bool MainWindowVisible() const;
    // Whether the window system shows the window (always, for a window without its own surface).
    bool IsOnScreen() const;

    CNotifyListBox list_;
    CNotifyItemStore store_;
    QRect pinRect_;
    QRect settingsRect_;
    QRect closeRect_;
    platform::UINT hideTimer_ = 0;
    platform::UINT hoverTimer_ = 0;
    QFont captionFont_;
    int baseTransparency_ = 0;
    int fadeStep_ = 0;
    int fadeIncrement_ = 10;
    bool pinned_ = false;
    int pressedButton_ = NoButton;
    int hotButton_ = NoButton;
    bool held_ = false;
    // A showing waits for the window to be on screen before its countdown starts.
    bool countdownOnScreen_ = false;
    platform::COLORREF captionTextColour_ = platform::RGB(0xF7, 0xF9, 0xF6);
    platform::COLORREF backgroundColour_ = platform::RGB(0xF5, 0xF5, 0xF5);
    platform::WindowHandle mainWindow_;
    QRegion frameRegion_;
    QRect leftEdge_, rightEdge_, bottomEdge_, topEdge_;
    QRect topLeft_, topRight_, bottomLeft_, bottomRight_;
    QRect caption_;

    CLocalProperties& settings_;
    NotifyChannelTitle channelTitle_;
    SoundPlayer playSound_;
    int appliedTransparency_ = 0;
    bool created_ = false;
};
