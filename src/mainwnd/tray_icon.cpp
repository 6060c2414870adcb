/*
 * Keeps one icon in the notification area and turns clicks on it into actions on the main window.
 * CTrayIcon holds the wanted picture, tip and callback in data_ and pushes each change through a
 * TrayIconShell, whose Qt version posts clicks back as callback messages. Those arrive in
 * windowProc and go on to OnTrayNotification, while timer messages take the message map to OnTimer
 * and step the animation. State pictures and animation frames are cut from skin parts and rebuilt
 * when the skin changes. CTrayAreaWatch polls the area and posts a message when it reappears;
 * ReAddIcon then registers data_ again.
 */
#include "mainwnd/tray_icon.h"

#include "controls/drawing_helpers.h"
#include "controls/skin_manager.h"
#include "platform/bitmap.h"
#include "platform/message_map.h"
#include "platform/message_queue.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>

using namespace platform;

namespace {

constexpr int kSkinPartTrayPlain = 159;
constexpr int kSkinPartTrayAnimation = 160;
constexpr int kSkinPartTrayOverlay = 184;
constexpr int kTrayIconSide = 16;

// The first 16 × 16 cell of a picture, the key colour made transparent; null without a picture.
QImage IconFromImage(const QImage& image, int x = 0)
{
    // x is the left edge of the cell; a picture with no column there gives a null image.
    if (image.isNull() || image.width() < x + 1)
        return {};
    QImage cell(kTrayIconSide, kTrayIconSide, QImage::Format_RGB32);
    cell.fill(qRgb(255, 0, 255));  // what the picture does not cover stays see-through
    // The copy is clamped to the picture because QImage::copy fills whatever lies outside it with
    // black, which would then overwrite the key colour in the cell.
    const QImage part =
        image.copy(x, 0, std::min(kTrayIconSide, image.width() - x), std::min(kTrayIconSide, image.height()));
    for (int row = 0; row < part.height(); ++row)
        for (int col = 0; col < part.width(); ++col)
            cell.setPixel(col, row, part.pixel(col, row));
    return WithColourKeyTransparent(cell, kColourKey);
}

QString CutTip(const QString& text)
{
    return text.left(kTrayTipLength);
}

}  // namespace

QtTrayIconShell::QtTrayIconShell() = default;
QtTrayIconShell::~QtTrayIconShell() = default;

bool QtTrayIconShell::Add(const TrayIconData& data)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
    } else {
        icon_->hide();  // a fresh registration, as after the desktop's panel came back
    }
    // Copied to locals for the lambda, which runs on later clicks when the reference to data may
    // no longer be valid.
    const WindowHandle owner = data.owner;
    const UINT id = data.id;
    const UINT message = data.callbackMessage;
    // Add can run again on the same object; without dropping the old connection each click would
    // be posted once per registration.
    QObject::disconnect(icon_.get(), nullptr, nullptr, nullptr);
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [owner, id, message](QSystemTrayIcon::ActivationReason reason) {
                         UINT down = 0;
                         UINT up = 0;
                         if (reason == QSystemTrayIcon::Context) {
                             down = WM_RBUTTONDOWN;
                             up = WM_RBUTTONUP;
                         } else if (reason == QSystemTrayIcon::Trigger) {
                             down = WM_LBUTTONDOWN;
                             up = WM_LBUTTONUP;
                         } else {
                             return;
                         }
                         // The press must go first: OnTrayNotification acts on a release only
                         // after it has seen the press.
                         PostMessage(owner, message, id, static_cast<LPARAM>(down));
                         PostMessage(owner, message, id, static_cast<LPARAM>(up));
                     });
    // Picture and tip are set before show, so the icon does not appear without them.
    Modify(data);
    icon_->show();
    return icon_->isVisible();
}

bool QtTrayIconShell::Modify(const TrayIconData& data)
{
    if (!icon_)
        return false;
    icon_->setIcon(data.icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(data.icon)));
    icon_->setToolTip(data.tip);
    return true;
}

bool QtTrayIconShell::Delete(const TrayIconData&)
{
    if (!icon_)
        return false;
    icon_->hide();
    icon_.reset();
    return true;
}

CTrayIcon::CTrayIcon(std::unique_ptr<TrayIconShell> shell)
    : Window(nullptr, Qt::Tool | Qt::FramelessWindowHint), shell_(std::move(shell))
{
    if (!shell_)
        shell_ = std::make_unique<QtTrayIconShell>();
    // The window only receives the icon's messages; it is never shown.
    setGeometry(0, 0, 10, 10);
    setAttribute(Qt::WA_DontShowOnScreen);
}

CTrayIcon::~CTrayIcon()
{
    // Runs while shell_ still exists, since members are destroyed only after this body; removing
    // an icon that is already gone does not reach the shell's Delete.
    RemoveIcon();
}

bool CTrayIcon::Create(WindowHandle, UINT callbackMessage, const QString& tip, const QImage& icon, UINT id)
{
    // Callbacks go to this hidden window, not to the window passed as first argument; clicks reach
    // the main window through SetMainWindow.
    data_.owner = handle();
    data_.id = id;
    data_.callbackMessage = callbackMessage;
    data_.icon = icon;
    data_.tip = CutTip(tip);
    // Set before the attempt and whatever its result, so that ReAddIcon can try again after a
    // failed Add.
    wanted_ = true;
    // added_ has to be known before the pictures are set, because ShowIcon only calls the shell
    // when it is true.
    added_ = shell_->Add(data_);
    if (!icon.isNull())
        AddIcon(icon, true);
    else
        BuildStateIcons(true);
    return added_;
}

void CTrayIcon::AddIcon(const QImage& image, bool show)
{
    if (image.isNull())
        return;
    stateIcons_.push_back(image);
    if (show) {
        currentIcon_ = static_cast<int>(stateIcons_.size()) - 1;
        ShowIcon(image);
    }
}

// Fills the list so that index 0 is the plain picture and index 1 the one with the overlay,
// matching currentIcon_. A missing skin part can leave the list shorter, which ShowCurrentIcon
// copes with.
void CTrayIcon::BuildStateIcons(bool show)
{
    stateIcons_.clear();
    CSkinManager* skin = GetSkinManager();
    CBitmap base;
    if (!CopyBitmap(skin->GetPart(kSkinPartTrayPlain), &base))
        return;
    const QImage plain = IconFromImage(base.image());
    stateIcons_.push_back(plain);
    if (show && currentIcon_ == 0)
        ShowIcon(plain);

    CBitmap overlay;
    CBitmap composite;
    CopyBitmap(skin->GetPart(kSkinPartTrayOverlay), &overlay);
    // The size differences put the overlay in the bottom right corner: a 10 pixel wide overlay on
    // a 16 pixel wide base starts at column 6.
    OverlayBitmapTransparent(&base, &overlay, &composite, base.image().width() - overlay.image().width(),
                             base.image().height() - overlay.image().height(), kColourKey);
    const QImage withPosts = IconFromImage(composite.image());
    if (withPosts.isNull())
        return;
    stateIcons_.push_back(withPosts);
    if (show && currentIcon_ == 1)
        ShowIcon(withPosts);
}

void CTrayIcon::ShowIcon(const QImage& image)
{
    // Stored even while the icon is not added, so a later Add registers the latest picture.
    data_.icon = image;
    if (added_)
        shell_->Modify(data_);
}

void CTrayIcon::ShowCurrentIcon()
{
    if (stateIcons_.empty())
        return;
    // An index without a picture falls back to entry 0 and leaves currentIcon_ alone: with index 1
    // set and only the plain picture built, the plain one is shown.
    const size_t index = currentIcon_ >= 0 && static_cast<size_t>(currentIcon_) < stateIcons_.size()
                             ? static_cast<size_t>(currentIcon_)
                             : 0;
    ShowIcon(stateIcons_[index]);
}

bool CTrayIcon::SetIconIndex(int index, bool force)
{
    // Remembered even when showing is put off, since StopAnimation shows whatever index is current
    // by then. With force the picture appears at once, but the next animation tick replaces it.
    currentIcon_ = index;
    if (!force && animating_)
        return true;  // shown when the animation stops
    ShowCurrentIcon();
    return true;
}

bool CTrayIcon::SetTooltipText(const QString& text)
{
    if (!added_)
        return false;
    data_.tip = CutTip(text);
    return shell_->Modify(data_);
}

void CTrayIcon::LoadAnimationFrames()
{
    frames_.clear();
    CBitmap strip;
    if (!CopyBitmap(GetSkinManager()->GetPart(kSkinPartTrayAnimation), &strip))
        return;
    // Only whole cells count: a strip 70 pixels wide gives 4 frames and its last 6 columns are
    // unused.
    const int count = strip.image().width() / kTrayIconSide;
    frames_.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        frames_.push_back(IconFromImage(strip.image(), i * kTrayIconSide));
}

void CTrayIcon::SetIconState(int state)
{
    // animationState_ is -1 when idle and 0 once started, so repeated requests neither reload the
    // frames nor restart a running animation.
    if (state != 0 || animationState_ == 0)
        return;
    animationState_ = 0;
    LoadAnimationFrames();
    frame_ = 0;
    animationTimer_ = SetTimer(kTrayAnimationTimer, kTrayAnimationPeriodMs);
    animating_ = animationTimer_ != 0;
}

void CTrayIcon::StopAnimation()
{
    animating_ = false;
    animationState_ = -1;
    KillTimer(kTrayAnimationTimer);
    animationTimer_ = 0;
    // Puts the state picture back in place of the last frame, including an index set while the
    // animation ran.
    ShowCurrentIcon();
}

LRESULT CTrayIcon::OnTimer(WPARAM wParam, LPARAM)
{
    // The empty check also protects the modulo below from a division by zero.
    if (wParam != kTrayAnimationTimer || frames_.empty())
        return 0;
    // Advances before showing, so four frames appear as 1, 2, 3, 0. Wrapping here also keeps
    // frame_ in range after a skin change shortens the strip: 7 with 4 new frames becomes 0.
    frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
    ShowIcon(frames_[static_cast<size_t>(frame_)]);
    return 0;
}

void CTrayIcon::OnSkinChanged()
{
    // While the animation runs the state pictures are rebuilt without being shown, leaving the
    // icon to the frames.
    BuildStateIcons(animationState_ == -1);
    LoadAnimationFrames();
}

// Registers data_ as it stands, with the latest picture and tip. A failed attempt leaves added_ as
// it was.
void CTrayIcon::ReAddIcon()
{
    // A desktop whose panel starts after the program had no notification area at first: the icon
    // comes as soon as the area does, or the window could never be brought back from the tray.
    if (wanted_)
        added_ = shell_->Add(data_) || added_;
}

void CTrayIcon::RemoveIcon()
{
    // Comes first so the timer is stopped before the frames go and the state pictures are still
    // there to be shown.
    StopAnimation();
    stateIcons_.clear();
    frames_.clear();
    if (added_)
        shell_->Delete(data_);
    added_ = false;
    // Keeps ReAddIcon from bringing the icon back until Create is called again.
    wanted_ = false;
}

LRESULT CTrayIcon::OnTrayNotification(WPARAM wParam, LPARAM lParam)
{
    // Returns 0 for another icon's id or when there is no live main window; handled notifications
    // return 1.
    if (wParam != data_.id || !IsWindow(mainWindow_))
        return 0;
    switch (LoWord(static_cast<uintptr_t>(lParam))) {
        case WM_RBUTTONDOWN:
            rightDown_ = true;
            break;
        case WM_RBUTTONUP:
            // A release counts only after its own press, and clearing the flag makes each press
            // good for one action.
            if (rightDown_) {
                rightDown_ = false;
                PostMessage(mainWindow_, WM_VEXO_TRAYMENU, 0, 0);
            }
            break;
        case WM_LBUTTONDOWN:
            leftDown_ = true;
            break;
        case WM_LBUTTONUP:
            if (leftDown_) {
                leftDown_ = false;
                WindowBase* main = WindowBase::FromHandle(mainWindow_);
                QWidget* widget = main ? main->widget() : nullptr;
                // A window already on screen is just brought to the front; a hidden or minimized
                // one gets the open command and restores itself.
                if (widget && widget->isVisible() && !widget->isMinimized()) {
                    widget->raise();
                    widget->activateWindow();
                } else {
                    SendMessage(mainWindow_, WM_COMMAND, MakeWParam(ID_TRAY_OPEN, 0), 0);
                }
            }
            break;
        default:
            break;
    }
    return 1;
}

LRESULT CTrayIcon::windowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The callback number is chosen in Create, so it cannot sit in the static message map. Zero
    // means Create has not run yet, and message 0 must not match it.
    if (message != 0 && message == data_.callbackMessage)
        return OnTrayNotification(wParam, lParam);
    return Window::windowProc(message, wParam, lParam);
}

const MessageMap* CTrayIcon::messageMap() const
{
    static const MessageMap map =
        MessageMapOf<CTrayIcon>(Window::messageMap()).on(WM_TIMER, &CTrayIcon::OnTimer).build();
    return &map;
}

const UINT WM_VEXO_TASKBARCREATED = RegisterWindowMessage(QStringLiteral("TaskbarCreated"));

CTrayAreaWatch::CTrayAreaWatch(WindowHandle target, Probe probe, int periodMs)
    : target_(target), probe_(std::move(probe))
{
    if (!probe_)
        probe_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // The starting state is sampled here, so an area already present is not reported as a return,
    // while one missing now is reported when it first appears.
    available_ = probe_();
    timer_.setInterval(periodMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Check(); });
    timer_.start();
}

CTrayAreaWatch::~CTrayAreaWatch() = default;

bool CTrayAreaWatch::Check()
{
    const bool now = probe_();
    // Only the change from absent to present counts: looks giving absent, present, present post
    // one message.
    const bool cameBack = now && !available_;
    available_ = now;
    if (cameBack)
        PostMessage(target_, WM_VEXO_TASKBARCREATED, 0, 0);
    return cameBack;
}
