#pragma once
// The program's icon in the desktop's notification area: a plain and a new-posts picture from the
// skin, a frame animation while channel refreshes run, and the click protocol (a left click brings the
// main window back, a right click asks the main window for the tray menu).
//
// The icon lives in a hidden window of its own that receives the icon's callback message (wParam the
// icon id, lParam's low word the mouse message) and its animation timer. The notification area itself
// is reached through TrayIconShell, so the icon's states can be driven without a desktop.
//
// User-interface thread only.

#include "platform/message_types.h"
#include "platform/window.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QSystemTrayIcon;

// What the notification area keeps of the icon.
struct TrayIconData {
    platform::WindowHandle owner;
    platform::UINT id = 0;
    platform::UINT callbackMessage = 0;
    QImage icon;  // with transparency; null for none
    QString tip;  // at most kTrayTipLength characters
};

constexpr int kTrayTipLength = 127;

class TrayIconShell {
public:
    virtual ~TrayIconShell() = default;
    virtual bool Add(const TrayIconData& data) = 0;
    virtual bool Modify(const TrayIconData& data) = 0;
    virtual bool Delete(const TrayIconData& data) = 0;
};

// The desktop's notification area through QSystemTrayIcon. Clicks come back as the callback
// message, posted to the owner as a press and a release of the left button (activation) or the right
// button (context request).
class QtTrayIconShell : public TrayIconShell {
public:
    QtTrayIconShell();
    ~QtTrayIconShell() override;
    bool Add(const TrayIconData& data) override;
    bool Modify(const TrayIconData& data) override;
    bool Delete(const TrayIconData& data) override;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

// Posted to the main window when the tray menu is asked for.
constexpr platform::UINT WM_VEXO_TRAYMENU = 0x806B;
// The tray menu's "열기(&O)" command, sent to the main window by a left click while it is away.
constexpr int ID_TRAY_OPEN = 32774;
constexpr platform::UINT kTrayAnimationTimer = 1026;
constexpr platform::UINT kTrayAnimationPeriodMs = 100;

class CTrayIcon : public platform::Window {
public:
    // Without a shell the desktop's notification area is used.
    explicit CTrayIcon(std::unique_ptr<TrayIconShell> shell = nullptr);
    ~CTrayIcon() override;

    // Adds the icon. Without an icon picture the state icons are built from the skin and the current
    // one shown. True when the notification area took the icon.
    bool Create(platform::WindowHandle owner, platform::UINT callbackMessage, const QString& tip,
                const QImage& icon, platform::UINT id);
    // The window that clicks are reported to.
    void SetMainWindow(platform::WindowHandle mainWindow) { mainWindow_ = mainWindow; }

    // Adds the icon again after the notification area came (back), also when it was missing when the
    // icon was created; an icon removed on purpose stays away.
    void ReAddIcon();
    void RemoveIcon();
    bool SetTooltipText(const QString& text);
    bool SetIconIndex(int index, bool force);
    // 0 starts the refresh animation; other states are ignored.
    void SetIconState(int state);
    void StopAnimation();
    void OnSkinChanged();

    virtual platform::LRESULT OnTrayNotification(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    const platform::MessageMap* messageMap() const override;

    bool IsAdded() const { return added_; }
    bool IsAnimating() const { return animating_; }
    int CurrentIcon() const { return currentIcon_; }
    int AnimationFrame() const { return frame_; }
    const std::vector<QImage>& StateIcons() const { return stateIcons_; }
    const std::vector<QImage>& AnimationFrames() const { return frames_; }
    const TrayIconData& Data() const { return data_; }

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    void BuildStateIcons(bool show);
    void AddIcon(const QImage& image, bool show);
    void ShowCurrentIcon();
    void ShowIcon(const QImage& image);
    void LoadAnimationFrames();

    std::unique_ptr<TrayIconShell> shell_;
    TrayIconData data_;
    platform::UINT animationTimer_ = 0;
    int frame_ = 0;
    int currentIcon_ = 0;
    std::vector<QImage> stateIcons_;
    std::vector<QImage> frames_;
    bool added_ = false;
    bool wanted_ = false;  // created and not removed: the icon belongs in the notification area
    bool animating_ = false;
    bool leftDown_ = false;
    bool rightDown_ = false;
    int animationState_ = -1;
    platform::WindowHandle mainWindow_;
};

// The registered message "TaskbarCreated": the notification area has come (back), icons must be
// added again.
extern const platform::UINT WM_VEXO_TASKBARCREATED;

// The desktop's notification area goes away when its panel ends or restarts, and the icons it held
// are gone with it. Nothing announces its return on this desktop, so its availability is looked at
// every few seconds; when it turns from absent to present, "TaskbarCreated" is posted to the window,
// which adds its icon again.
class CTrayAreaWatch {
public:
    using Probe = std::function<bool()>;
    static constexpr int kPollMs = 3000;

    // Without a probe the desktop's notification area is asked (QSystemTrayIcon).
    explicit CTrayAreaWatch(platform::WindowHandle target, Probe probe = {}, int periodMs = kPollMs);
    ~CTrayAreaWatch();

    // One look at the area; true when it came back and the window was told.
    bool Check();
    bool LastSeenAvailable() const { return available_; }
    // Asks the desktop now, without telling the window anything.
    bool IsAvailable() const { return probe_(); }

private:
    platform::WindowHandle target_;
    Probe probe_;
    bool available_ = false;
    QTimer timer_;
};
