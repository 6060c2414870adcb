/*
 * Runs the new-post pop-up from its placing to its fading out. FindChannel and RemoveChannel feed
 * the store's batch; ShowNewPosts then shows the window, fills the list and starts a countdown
 * unless pinned, and OnTimer turns the end of that countdown into a fade that hides the window.
 * hideTimer_ stands for the countdown and the fade alike, so killing it stops whichever runs.
 * HoverWatch polls the cursor to stop that timer or start a short one. CreatePopup has to run
 * before ShowNewPosts will show the window, and button, frame and caption hits rely on the
 * rectangles Layout sets.
 */
#include "mainwnd/notify_window.h"

#include "controls/drawing_helpers.h"
#include "controls/skin_manager.h"
#include "core/registry_access.h"
#include "platform/device_context.h"
#include "platform/first_paint.h"
#include "platform/font.h"
#include "platform/message_map.h"
#include "platform/message_queue.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSoundEffect>
#include <QUrl>
#include <QWindow>
#include <algorithm>

using namespace platform;

namespace {

constexpr int kSkinPartCaption = 180;
constexpr int kSkinPartPinIdle = 169;
constexpr int kSkinPartPinHot = 170;
constexpr int kSkinPartPinPressed = 171;
constexpr int kSkinPartPinnedIdle = 172;
constexpr int kSkinPartPinnedHot = 173;
constexpr int kSkinPartSettingsIdle = 174;
constexpr int kSkinPartSettingsHot = 175;
constexpr int kSkinPartSettingsPressed = 176;
constexpr int kSkinPartCloseIdle = 177;
constexpr int kSkinPartCloseHot = 178;
constexpr int kSkinPartClosePressed = 179;
constexpr int kFrame = 3;
constexpr int kCorner = 25;
constexpr int kCaptionHeight = 25;
constexpr UINT kFadeTickMs = 50;
constexpr UINT kHoverTickMs = 100;
constexpr UINT kShortHideMs = 100;
constexpr COLORREF kBorderColour = RGB(0x8C, 0x8C, 0x8C);

// The numbers follow the Win32 WM_SIZING edges, which start at 1 and leave 0 for a point off the
// frame.
constexpr int WMSZ_LEFT = 1;
constexpr int WMSZ_RIGHT = 2;
constexpr int WMSZ_TOP = 3;
constexpr int WMSZ_TOPLEFT = 4;
constexpr int WMSZ_TOPRIGHT = 5;
constexpr int WMSZ_BOTTOM = 6;
constexpr int WMSZ_BOTTOMLEFT = 7;
constexpr int WMSZ_BOTTOMRIGHT = 8;

const QString kLeftValue = QStringLiteral("notify_left");
const QString kTopValue = QStringLiteral("notify_top");
const QString kWidthValue = QStringLiteral("notify_cx");
const QString kHeightValue = QStringLiteral("notify_cy");

bool OnSomeScreen(const QRect& rect)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(rect))
            return true;
    return false;
}

QRect WorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

}  // namespace

// Plays the file once on the desktop's sound output; an unplayable file is silent.
void CWndNotify::PlayOnDesktop(const QString& path)
{
    static QSoundEffect* effect = nullptr;
    // Made once and kept, because play returns at once and a local effect would be destroyed while
    // still sounding; the application object owns it.
    if (!effect)
        effect = new QSoundEffect(qApp);
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
}

CWndNotify::CWndNotify(CLocalProperties& settings, NotifyChannelTitle channelTitle, SoundPlayer playSound)
    : Window(nullptr,
             Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      list_(this),
      settings_(settings),
      channelTitle_(std::move(channelTitle)),
      playSound_(std::move(playSound))
{
    // Together with the no-focus flag this keeps the keyboard in the window the user is working
    // in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    captionFont_ = CreateFont(12, FW_NORMAL, QStringLiteral("굴림"));
    list_.hide();
}

CWndNotify::~CWndNotify() = default;

bool CWndNotify::CreatePopup(int width, int height, int transparencyPercent)
{
    QRect place;
    const QString left = RegReadString(QString(), kLeftValue, true, true);
    if (!left.isEmpty()) {
        const int top = RegReadString(QString(), kTopValue, true, true).toInt();
        const int cx = RegReadString(QString(), kWidthValue, true, true).toInt();
        const int cy = RegReadString(QString(), kHeightValue, true, true).toInt();
        place = QRect(left.toInt(), top, std::max(cx, kNotifyMinWidth), std::max(cy, kNotifyMinHeight));
    }
    // A saved place that touches no screen, such as one on a monitor since unplugged, falls back
    // to the corner.
    if (left.isEmpty() || !OnSomeScreen(place)) {
        const int w = width >= 100 ? width : kNotifyDefaultWidth;
        const int h = height >= 100 ? height : kNotifyDefaultHeight;
        const QRect work = WorkArea();
        // The corner lies 5 pixels inside the work area, and QRect's edges are inclusive: in an
        // area of 1920 by 1040 at 0,0 a 300 by 200 window goes to 1615, 835.
        const int right = work.right() + 1 - 5;
        const int bottom = work.bottom() + 1 - 5;
        place = QRect(right - w, bottom - h, w, h);
    }
    setMinimumSize(kNotifyMinWidth, kNotifyMinHeight);
    setGeometry(place);
    list_.show();
    // Called directly because Qt holds back the resize event of a hidden window until it is shown.
    Layout();
    SetBaseTransparency(transparencyPercent == -1 ? settings_.GetNotifyTransparent() : transparencyPercent);
    ApplyTransparency(baseTransparency_);
    SetListMode(QStringLiteral("벡소 알림 (글)"), kNotifyPostLineHeight);
    created_ = true;
    return true;
}

void CWndNotify::SetBaseTransparency(int percent)
{
    // Stored on a scale from 0, opaque, to 255, gone: 20 percent becomes 51, which
    // ApplyTransparency turns into an opacity of 0.8.
    baseTransparency_ = std::clamp(percent * 255 / 100, 0, 255);
}

void CWndNotify::ApplyTransparency(int transparency)
{
    // The fade raises this value and leaves baseTransparency_ alone, so hovering can restore the
    // base.
    appliedTransparency_ = transparency;
    setWindowOpacity((255 - transparency) / 255.0);
}

void CWndNotify::SetListMode(const QString& windowText, int lineHeight)
{
    setWindowTitle(windowText);
    list_.SetLineHeight(lineHeight);
    update();
}

void CWndNotify::Layout()
{
    const QRect client = rect();
    // The margins leave the 3 pixel frame and the 25 pixel caption uncovered, since the list would
    // take mouse events there itself.
    list_.setGeometry(client.adjusted(4, 29, -4, -4));
    const QSize buttonSize = GetSkinManager()->GetPart(kSkinPartCloseIdle)->image().size();
    // Buttons are placed leftwards from the close button and share its size: in a window 300 wide
    // with 20 pixel buttons they start at 277, 257 and 237.
    closeRect_ = QRect(QPoint(client.right() + 1 - 3 - buttonSize.width(), client.top() + 3), buttonSize);
    settingsRect_ = closeRect_.translated(-buttonSize.width(), 0);
    pinRect_ = settingsRect_.translated(-buttonSize.width(), 0);
    caption_ = QRect(0, 0, client.width(), kCaptionHeight);
    frameRegion_ = QRegion(client) - QRegion(client.adjusted(kFrame, kFrame, -kFrame, -kFrame));
    const int w = client.width();
    const int h = client.height();
    leftEdge_ = QRect(0, 0, kFrame, h);
    rightEdge_ = QRect(w - kFrame, 0, kFrame, h);
    bottomEdge_ = QRect(0, h - kFrame, w, kFrame);
    topEdge_ = QRect(0, 0, w, kFrame);
    topLeft_ = QRect(0, 0, kCorner, kCorner);
    topRight_ = QRect(w - kCorner, 0, kCorner, kCorner);
    bottomLeft_ = QRect(0, h - kCorner, kCorner, kCorner);
    bottomRight_ = QRect(w - kCorner, h - kCorner, kCorner, kCorner);
    update();
}

void CWndNotify::resizeEvent(QResizeEvent*)
{
    Layout();
}

QRect CWndNotify::ButtonRect(Button button) const
{
    switch (button) {
        case PinButton:
            return pinRect_;
        case SettingsButton:
            return settingsRect_;
        case CloseButton:
            return closeRect_;
        default:
            // An empty rectangle makes update do nothing, so callers can pass NoButton.
            return {};
    }
}

void CWndNotify::FindChannel(int32_t id)
{
    // Posts are kept only for a mode that shows them; otherwise they would pile up for the whole run.
    const int type = settings_.GetNotifyType();
    // Read again at the start of a refresh, so a changed setting takes effect then. The channel is
    // registered in either case, and TakeChanged still reports the end of the batch.
    store_.SetCollecting(type == 0 || type == 1);
    store_.FindChannel(id);
}

void CWndNotify::RemoveChannel(int32_t id)
{
    store_.RemoveChannel(id);
}

bool CWndNotify::TakeChanged()
{
    return store_.TakeChanged();
}

bool CWndNotify::MainWindowVisible() const
{
    const WindowBase* main = WindowBase::FromHandle(mainWindow_);
    return main && main->widget()->isVisible() && !main->widget()->isMinimized();
}

void CWndNotify::ShowNewPosts()
{
    if (store_.Posts().empty())
        return;
    // Settled before the window is shown, because showEvent starts the hover watch by pinned_.
    const bool pinned = settings_.GetAutoDisAppear() == 0;
    if (pinned != pinned_) {
        pinned_ = pinned;
        update(pinRect_);
    }
    if (!isVisible()) {
        // With "NotifyMinimized" the pop-up stays away while the main window is away; those posts
        // are dropped, not kept for a later showing.
        if (settings_.GetNotifyMinimized() != 0 && !mainWindow_.isNull() && !MainWindowVisible()) {
            store_.Clear();
            return;
        }
        // Before CreatePopup the posts stay in the store.
        if (!created_)
            return;
        // showEvent cancels a pending hide, so the countdown has to be scheduled after this.
        ShowNoActivate();
    }
    FillList();
    if (settings_.GetPlaySound() != 0)
        playSound_(settings_.GetNotifySound());
    // A finished fade leaves the window fully transparent and one under way leaves it partly so;
    // without this the new posts would show up faint or not at all.
    SetBaseTransparency(settings_.GetNotifyTransparent());
    ApplyTransparency(baseTransparency_);
    if (!pinned_) {
        // The time on screen counts from when the window is there: at a busy moment (the
        // program starting) the window system shows it seconds after it was asked to, and a
        // countdown begun before would fade it out before anyone could see it.
        if (IsOnScreen()) {
            ScheduleHide(false, true);
        } else {
            countdownOnScreen_ = true;
            platform::RunAfterFirstPaint(this, this, [this] {
                // A hide or another showing since then cleared the flag: nothing to count.
                if (countdownOnScreen_)
                    ScheduleHide(false, true);
            });
        }
    }
}

bool CWndNotify::IsOnScreen() const
{
    const QWindow* window = windowHandle();
    return window == nullptr || window->isExposed();
}

void CWndNotify::FillList()
{
    list_.ResetContent();
    const NotifyListContent content =
        TakeNotifyLines(store_, settings_.GetNotifyAs(), settings_.GetNotifyPostCnt(), channelTitle_);
    SetListMode(content.windowText, content.lineHeight);
    for (const QString& line : content.lines)
        list_.AddString(line);
}

void CWndNotify::ShowNoActivate()
{
    show();
    raise();
}

void CWndNotify::ScheduleHide(bool hideNow, bool useHideTime)
{
    countdownOnScreen_ = false;
    if (hideTimer_ != 0) {
        KillTimer(hideTimer_);
        hideTimer_ = 0;
    }
    if (hideNow) {
        hide();
        return;
    }
    // The setting is in seconds: 5 gives 5000 ms, while 0 or less ends up at the 10 ms floor
    // below. Without useHideTime it is 100 ms.
    const UINT period =
        useHideTime ? static_cast<UINT>(std::max(settings_.GetNotifyHideTime(), 0) * 1000) : kShortHideMs;
    hideTimer_ = SetTimer(kNotifyHideTimer, std::max<UINT>(period, 10));
}

void CWndNotify::PreviewTransparency(int percent, bool release)
{
    // Release changes nothing on screen; it lets HoverWatch start the hide again once the pointer
    // is off the window.
    if (release) {
        held_ = false;
        return;
    }
    held_ = true;
    if (!isVisible())
        ShowNoActivate();
    if (hideTimer_ != 0) {
        KillTimer(hideTimer_);
        hideTimer_ = 0;
    }
    SetBaseTransparency(percent);
    ApplyTransparency(baseTransparency_);
}

void CWndNotify::SaveGeometry()
{
    // The keys and the text form must match what CreatePopup reads; the window has no system
    // frame, so this rectangle can go back through setGeometry unchanged.
    const QRect r = frameGeometry();
    RegWriteString(QString(), kWidthValue, QString::number(r.width()), true, true);
    RegWriteString(QString(), kHeightValue, QString::number(r.height()), true, true);
    RegWriteString(QString(), kLeftValue, QString::number(r.left()), true, true);
    RegWriteString(QString(), kTopValue, QString::number(r.top()), true, true);
}

void CWndNotify::SetHoverWatch(bool run)
{
    if (run) {
        hoverTimer_ = SetTimer(kNotifyHoverTimer, kHoverTickMs);
    } else if (hoverTimer_ != 0) {
        KillTimer(kNotifyHoverTimer);
        hoverTimer_ = 0;
    }
}

void CWndNotify::showEvent(QShowEvent* event)
{
    Window::showEvent(event);
    SetHoverWatch(!pinned_);
    if (hideTimer_ != 0) {
        KillTimer(hideTimer_);
        hideTimer_ = 0;
    }
}

void CWndNotify::hideEvent(QHideEvent* event)
{
    Window::hideEvent(event);
    // Reached by the fade's end, ScheduleHide and the close button alike, so no timer is left to
    // act on a hidden window.
    countdownOnScreen_ = false;
    SetHoverWatch(false);
    if (hideTimer_ != 0) {
        KillTimer(hideTimer_);
        hideTimer_ = 0;
    }
}

bool CWndNotify::IsCursorOver() const
{
    // widgetAt knows this application's widgets alone, so a pointer over another program's window
    // counts as away. The list is a child and counts as the window.
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    return under != nullptr && (under == this || isAncestorOf(under));
}

void CWndNotify::HoverWatch()
{
    if (IsCursorOver()) {
        // Stops a countdown or a fade in progress and brings back the base opacity; the full time
        // on screen is not granted again, since leaving starts the 100 ms one.
        if (hideTimer_ != 0) {
            KillTimer(hideTimer_);
            hideTimer_ = 0;
            ApplyTransparency(baseTransparency_);
        }
    } else if (hideTimer_ == 0 && !held_ && !countdownOnScreen_) {
        // Reached with no timer running, so a longer countdown is left to finish; a preview or a
        // wait for the first paint holds it off.
        hideTimer_ = SetTimer(kNotifyHideTimer, kShortHideMs);
    }
}

LRESULT CWndNotify::OnTimer(WPARAM wParam, LPARAM)
{
    switch (wParam) {
        case kNotifyHideTimer:
            // The timer repeats, so it is stopped after one tick; the fade then takes over
            // hideTimer_, which keeps the other cancel paths working.
            KillTimer(kNotifyHideTimer);
            fadeStep_ = 0;
            hideTimer_ = SetTimer(kNotifyFadeTimer, kFadeTickMs);
            break;
        case kNotifyFadeTimer: {
            ++fadeStep_;
            // With a base of 51 and an increment of 10, for example, step 20 gives 251 and step 21
            // is capped to 255, about a second at 50 ms a tick.
            const int t = std::min(fadeStep_ * fadeIncrement_ + baseTransparency_, 255);
            ApplyTransparency(t);
            if (t == 255)
                hide();
            break;
        }
        case kNotifyHoverTimer:
            HoverWatch();
            break;
        default:
            break;
    }
    return 0;
}

CWndNotify::Button CWndNotify::ButtonAt(const QPoint& point) const
{
    if (closeRect_.contains(point))
        return CloseButton;
    if (settingsRect_.contains(point))
        return SettingsButton;
    if (pinRect_.contains(point))
        return PinButton;
    return NoButton;
}

int CWndNotify::FrameZone(const QPoint& point) const
{
    if (!frameRegion_.contains(point))
        return 0;
    // Corners go first because the edge rectangles run through them. In a window 300 by 200, point
    // 10,1 is the top left corner, 100,1 the top edge, and 10,10 already failed the ring test
    // above.
    if (topLeft_.contains(point))
        return WMSZ_TOPLEFT;
    if (bottomRight_.contains(point))
        return WMSZ_BOTTOMRIGHT;
    if (topRight_.contains(point))
        return WMSZ_TOPRIGHT;
    if (bottomLeft_.contains(point))
        return WMSZ_BOTTOMLEFT;
    if (leftEdge_.contains(point))
        return WMSZ_LEFT;
    if (rightEdge_.contains(point))
        return WMSZ_RIGHT;
    if (topEdge_.contains(point))
        return WMSZ_TOP;
    if (bottomEdge_.contains(point))
        return WMSZ_BOTTOM;
    return 0;
}

void CWndNotify::UpdateCursor(const QPoint& point)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (ButtonAt(point) == NoButton) {
        switch (FrameZone(point)) {
            case WMSZ_TOPLEFT:
            case WMSZ_BOTTOMRIGHT:
                shape = Qt::SizeFDiagCursor;
                break;
            case WMSZ_TOPRIGHT:
            case WMSZ_BOTTOMLEFT:
                shape = Qt::SizeBDiagCursor;
                break;
            case WMSZ_LEFT:
            case WMSZ_RIGHT:
                shape = Qt::SizeHorCursor;
                break;
            case WMSZ_TOP:
            case WMSZ_BOTTOM:
                shape = Qt::SizeVerCursor;
                break;
            default:
                break;
        }
    }
    setCursor(shape);
}

void CWndNotify::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    UpdateCursor(point);
    const int hot = ButtonAt(point);
    if (hot != hotButton_) {
        const QRect old = ButtonRect(static_cast<Button>(hotButton_));
        hotButton_ = hot;
        update(old);
        update(ButtonRect(static_cast<Button>(hot)));
    }
    // A leave message is needed while a button is hot, to cool it when the pointer goes straight
    // out of the window.
    if (hotButton_ != NoButton)
        TrackMouseEvent(handle(), TME_LEAVE);
}

LRESULT CWndNotify::OnMouseLeave(WPARAM, LPARAM)
{
    const QRect old = ButtonRect(static_cast<Button>(hotButton_));
    hotButton_ = NoButton;
    update(old);
    return 0;
}

void CWndNotify::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    pressedButton_ = ButtonAt(point);
    if (pressedButton_ != NoButton) {
        update(ButtonRect(static_cast<Button>(pressedButton_)));
        return;
    }
    QWindow* window = windowHandle();
    if (!window)
        return;
    Qt::Edges edges;
    switch (FrameZone(point)) {
        case WMSZ_LEFT:
            edges = Qt::LeftEdge;
            break;
        case WMSZ_RIGHT:
            edges = Qt::RightEdge;
            break;
        case WMSZ_TOP:
            edges = Qt::TopEdge;
            break;
        case WMSZ_TOPLEFT:
            edges = Qt::TopEdge | Qt::LeftEdge;
            break;
        case WMSZ_TOPRIGHT:
            edges = Qt::TopEdge | Qt::RightEdge;
            break;
        case WMSZ_BOTTOM:
            edges = Qt::BottomEdge;
            break;
        case WMSZ_BOTTOMLEFT:
            edges = Qt::BottomEdge | Qt::LeftEdge;
            break;
        case WMSZ_BOTTOMRIGHT:
            edges = Qt::BottomEdge | Qt::RightEdge;
            break;
        default:
            break;
    }
    // The frame comes before the caption, which it overlaps at the top: away from the sides, y 0
    // to 2 resizes and y 3 to 24 moves. The window system runs the drag from there.
    if (edges != Qt::Edges())
        window->startSystemResize(edges);
    else if (caption_.contains(point))
        window->startSystemMove();
}

void CWndNotify::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int pressed = pressedButton_;
    pressedButton_ = NoButton;
    // Letting go elsewhere cancels the press, so the button it ended on must be the one it began
    // on.
    if (pressed == NoButton || ButtonAt(event->position().toPoint()) != pressed)
        return;
    switch (pressed) {
        case PinButton:
            pinned_ = !pinned_;
            // Unpinning starts the watch, which begins a hide once the pointer is away; pinning
            // stops the watch and, below, a running countdown or fade.
            SetHoverWatch(!pinned_ && isVisible());
            if (pinned_ && hideTimer_ != 0) {
                KillTimer(hideTimer_);
                hideTimer_ = 0;
                ApplyTransparency(baseTransparency_);
            }
            // The setting is the reverse of the flag, 0 for pinned, as ShowNewPosts reads it.
            settings_.SetAutoDisAppear(pinned_ ? 0 : 1);
            update(pinRect_);
            break;
        case SettingsButton:
            update(settingsRect_);
            SendMessage(mainWindow_, WM_VEXO_NOTIFYOPTIONS, 0, 0);
            break;
        case CloseButton:
            hide();
            break;
        default:
            break;
    }
}

void CWndNotify::OnListPress(NotifyHeader* header, LRESULT*)
{
    // Valid because the list sends the header as the first member of NotifyListPress; the map ties
    // this handler to the list's code and id.
    const int index = reinterpret_cast<NotifyListPress*>(header)->index;
    NotifyLineFields fields;
    // An index of -1 gives an empty text, which has fewer than three fields and ends here.
    if (!SplitNotifyLine(list_.GetText(index), fields))
        return;
    // The defaults go out for the summary line. A post with id 7,42 sends 7 and 42, a channel line
    // its id and -1.
    WPARAM channel = 0;
    LPARAM post = -1;
    if (fields.kind == QLatin1String("post")) {
        const qsizetype comma = fields.id.indexOf(u',');
        if (comma > 0) {
            channel = static_cast<WPARAM>(fields.id.left(comma).toInt());
            post = fields.id.mid(comma + 1).toInt();
        }
    } else if (fields.kind == QLatin1String("channel")) {
        channel = static_cast<WPARAM>(fields.id.toInt());
    }
    SendMessage(mainWindow_, WM_VEXO_NOTIFYSELECT, channel, post);
}

void CWndNotify::paintEvent(QPaintEvent*)
{
    // Composed off screen and copied in one step, so half-drawn states do not show. The inner
    // block ends the DeviceContext before the image is read.
    QImage buffer(size(), QImage::Format_RGB32);
    {
        DeviceContext dc(&buffer);
        dc.fillSolidRect(rect(), backgroundColour_);
        CSkinManager* skin = GetSkinManager();
        const CBitmap* caption = skin->GetPart(kSkinPartCaption);
        const QImage& captionImage = caption->image();
        if (!captionImage.isNull()) {
            // The image's first column is stretched over the full width as background, then the
            // whole image goes on top at x 3.
            dc.stretchBlt(0, 0, width(), captionImage.height(), captionImage, 0, 0, 1, captionImage.height(),
                          SRCCOPY);
            dc.bitBlt(3, 0, captionImage.width(), captionImage.height(), captionImage, 0, 0, SRCCOPY);
        }
        dc.selectFont(captionFont_);
        dc.setBkMode(TRANSPARENT);
        dc.setTextColor(captionTextColour_);
        // From 9 pixels after the image to 6 before the pin: an image of 20 and a pin at 237 give
        // a start of 29 and a width of 202.
        QRect title(captionImage.width() + 9, 0, pinRect_.left() - 6 - (captionImage.width() + 9),
                    kCaptionHeight);
        dc.drawText(windowTitle(), title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);

        const auto partFor = [&](Button button, int idle, int hot, int pressed) {
            // The pressed look needs the pointer over the button too, so dragging off shows idle,
            // in line with the release being ignored there.
            if (hotButton_ == button && pressedButton_ == button)
                return pressed;
            return hotButton_ == button ? hot : idle;
        };
        const int pin = pinned_
                            ? partFor(PinButton, kSkinPartPinnedIdle, kSkinPartPinnedHot, kSkinPartPinPressed)
                            : partFor(PinButton, kSkinPartPinIdle, kSkinPartPinHot, kSkinPartPinPressed);
        DrawBitmapTransparent(dc, skin->GetPart(pin), pinRect_.left(), pinRect_.top(), kColourKey);
        DrawBitmapTransparent(dc,
                              skin->GetPart(partFor(SettingsButton, kSkinPartSettingsIdle,
                                                    kSkinPartSettingsHot, kSkinPartSettingsPressed)),
                              settingsRect_.left(), settingsRect_.top(), kColourKey);
        DrawBitmapTransparent(
            dc,
            skin->GetPart(partFor(CloseButton, kSkinPartCloseIdle, kSkinPartCloseHot, kSkinPartClosePressed)),
            closeRect_.left(), closeRect_.top(), kColourKey);
        // The thin border of a bordered pop-up, so the window stands apart from a light desktop.
        dc.frameRect(rect(), SolidBrush(kBorderColour));
    }
    QPainter painter(this);
    painter.drawImage(0, 0, buffer);
}

const MessageMap* CWndNotify::messageMap() const
{
    static const MessageMap map = MessageMapOf<CWndNotify>(Window::messageMap())
                                      .on(WM_TIMER, &CWndNotify::OnTimer)
                                      .on(WM_MOUSELEAVE, &CWndNotify::OnMouseLeave)
                                      .onNotify(kNotifyListPressCode, kNotifyListId, &CWndNotify::OnListPress)
                                      .build();
    return &map;
}
