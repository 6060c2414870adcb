/*
 * Paints a borderless dialog from skin bitmaps and runs its set-up, caption dragging and closing.
 * InitDialog, reached from the first show or from DoModal, runs OnInitDialog, which creates the
 * close button, then loads the skin parts and works out the title rectangle. A paint draws the
 * frame through a buffer and then hands the window to OnPaintContent, so a derived dialog's
 * content lies on top. The dialog keeps copies of the skin's parts; a skin change message fills
 * them again, while colours are asked of the skin manager during each paint.
 */
#include "controls/skin_dialog.h"

#include "controls/bmp_manager.h"
#include "controls/drawing_helpers.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/font.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

using namespace platform;

CSkinDialog::CSkinDialog(unsigned templateId, QWidget* parent, const QString& title)
    : Dialog(parent, Qt::Dialog | Qt::FramelessWindowHint), templateId_(templateId), m_strTitle(title)
{
    // Qt no longer clears the window before a paint, so paintEvent must cover the whole rectangle
    // itself, skinned or not.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSkinDialog::~CSkinDialog()
{
    FreeSkinBitmaps();
}

const MessageMap* CSkinDialog::messageMap() const
{
    // Built at the first call and shared by all dialogs of this class, so the returned pointer
    // stays valid. It is built on top of the base dialog's map.
    static const MessageMap map = MessageMapOf<CSkinDialog>(Dialog::messageMap())
                                      .on(WM_VEXO_SKINCHANGED, &CSkinDialog::OnSkinChanged)
                                      .onCommand(IDC_SKINDLG_CLOSE, &CSkinDialog::OnCloseButton)
                                      .build();
    return &map;
}

void CSkinDialog::InitDialog()
{
    if (initialised_)
        return;
    // Set before the call, so that a show or an InitDialog call made during the set-up returns at
    // once instead of starting it again.
    initialised_ = true;
    OnInitDialog();
}

int CSkinDialog::DoModal()
{
    // The set-up runs before the window appears; the showEvent that follows finds it done.
    InitDialog();
    return exec();
}

void CSkinDialog::showEvent(QShowEvent* event)
{
    InitDialog();
    Dialog::showEvent(event);
}

bool CSkinDialog::OnInitDialog()
{
    setWindowTitle(m_strTitle);
    // The button must exist before SetupCaption, because LoadSkinParts hands it its pictures. In a
    // 300-pixel window it starts at x = 277 and ends 8 pixels from the right edge.
    m_btnClose.Create(QString(), QRect(width() - 23, 7, 15, 15), this, IDC_SKINDLG_CLOSE);
    m_btnClose.setFocusPolicy(Qt::NoFocus);
    m_btnClose.ShowText(false);
    SetupCaption();
    GetBMPManager();
    // Comes after SetupCaption, which sets the caption height used here.
    m_rcCaption = QRect(0, 0, width(), m_nCaptionHeight);
    return true;
}

void CSkinDialog::SetupCaption()
{
    // The parts come first, as the title rectangle is measured from the left caption bitmap.
    LoadSkinParts();
    m_fontCaption = CreateFont(14, FW_BOLD, QStringLiteral("Tahoma"));
    UpdateTitleRect();
    // -1 means no logo. The id is read only here, so SetCaptionLogo must be called before the
    // set-up to have an effect on it.
    if (m_nCaptionLogoId != -1) {
        const QImage logo = LoadResourceBitmap(m_nCaptionLogoId);
        if (!logo.isNull())
            m_bmpCaptionLogo.SetImage(logo);
    }
    m_nCaptionHeight = 27;
}

// Places a 14-pixel line of text in the middle of the caption, between the left end piece and the
// close button. With a 27-pixel bitmap, (27 - 14) / 2 is 6, so the rectangle covers y = 7 to 21;
// QRect corners are inclusive, hence the - 1. In a 300-pixel window it ends at x = 274, before the
// button at 277.
void CSkinDialog::UpdateTitleRect()
{
    // Without a left bitmap there is nothing to measure, and the former rectangle stays.
    if (!m_bmpCaptionLeft.HasBitmap())
        return;
    const int h = m_bmpCaptionLeft.height();
    const int left = m_bmpCaptionLeft.width();
    const int right = width() - 25;
    const int top = (h - 14) / 2 + 1;
    const int bottom = h - (h - 14) / 2 + 1;
    m_rcTitle = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Replaces the frame bitmaps and the close button's pictures with those of the current skin. The
// logo is not a skin part and is left alone, so it survives a skin change.
void CSkinDialog::LoadSkinParts()
{
    CSkinManager* skin = GetSkinManager();
    const struct {
        int part;
        CBitmap* copy;
    } copies[] = {{61, &m_bmpCaptionLeft}, {62, &m_bmpCaptionMid}, {63, &m_bmpCaptionRight},
                  {64, &m_bmpLeft},        {66, &m_bmpRight},      {67, &m_bmpBottomLeft},
                  {68, &m_bmpBottomMid},   {69, &m_bmpBottomRight}};
    for (const auto& c : copies) {
        c.copy->DeleteObject();
        CopyBitmap(skin->GetPart(c.part), c.copy);
    }
    // Starting from an empty list keeps indexes 2, 6 and 10 on the new skin's pictures; adding to
    // the old list would leave them on the former ones.
    m_imgCaptionButtons = CImageList();
    m_imgCaptionButtons.Create(15, 15, ILC_COLORDDB, 12, 1);
    m_imgCaptionButtons.Add(skin->GetPart(11));
    // The close button shows images 2 (normal), 6 (mouse-over) and 10 (pressed) of part 11.
    auto image = [this](int index) {
        CBitmap bitmap;
        bitmap.SetImage(m_imgCaptionButtons.GetImage(index));
        return bitmap;
    };
    const CBitmap normal = image(2), hover = image(6), pressed = image(10);
    m_btnClose.SetBitmaps(&normal, &hover, &pressed, nullptr, 15, 15);
}

// Also drops the logo, which LoadSkinParts does not bring back; SetupCaption does.
void CSkinDialog::FreeSkinBitmaps()
{
    for (CBitmap* b : {&m_bmpCaptionLeft, &m_bmpCaptionMid, &m_bmpCaptionRight, &m_bmpLeft, &m_bmpRight,
                       &m_bmpBottomLeft, &m_bmpBottomMid, &m_bmpBottomRight, &m_bmpCaptionLogo})
        b->DeleteObject();
    m_imgCaptionButtons = CImageList();
}

void CSkinDialog::DrawCaption(DeviceContext* target)
{
    const int w = width();
    // Fills the whole window and not just the caption, so it has to come before anything else is
    // drawn.
    target->fillSolidRect(rect(), GetSkinManager()->GetColor(SC_CUSTOMDLG_BACKGROUND));
    const int ends = m_bmpCaptionLeft.width() + m_bmpCaptionRight.width();
    if (w < ends && !widenPending_) {
        // Too narrow for the caption's two ends: widen once the paint is over.
        widenPending_ = true;
        // With the dialog as the timer's context, the call is dropped if the dialog is destroyed
        // first. With ends of 80 and 60 pixels, a 100-pixel window becomes 140 wide.
        QTimer::singleShot(0, this, [this, ends] {
            widenPending_ = false;
            resize(ends, height());
            update();
        });
    }
    if (m_bmpCaptionLeft.HasBitmap())
        target->bitBlt(0, 0, m_bmpCaptionLeft.width(), m_bmpCaptionLeft.height(), m_bmpCaptionLeft.image(), 0,
                       0, SRCCOPY);
    if (m_bmpCaptionRight.HasBitmap())
        target->bitBlt(w - m_bmpCaptionRight.width(), 0, m_bmpCaptionRight.width(),
                       m_bmpCaptionRight.height(), m_bmpCaptionRight.image(), 0, 0, SRCCOPY);
    // The middle piece is stretched over what the two ends leave free: 160 pixels in a 300-pixel
    // window whose ends take 140. With no gap it is left out.
    if (w > ends && m_bmpCaptionMid.HasBitmap())
        target->stretchBlt(m_bmpCaptionLeft.width(), 0, w - ends, m_bmpCaptionRight.height(),
                           m_bmpCaptionMid.image(), 0, 0, m_bmpCaptionMid.width(), m_bmpCaptionMid.height(),
                           SRCCOPY);
    // The logo sits directly under the 27-pixel caption, 15 pixels in from the left.
    if (m_bmpCaptionLogo.HasBitmap())
        target->bitBlt(15, 27, m_bmpCaptionLogo.width(), m_bmpCaptionLogo.height(), m_bmpCaptionLogo.image(),
                       0, 0, SRCCOPY);
    // Font, background mode and text colour are put back afterwards, because the device context
    // belongs to the caller, who goes on drawing with it.
    const QFont oldFont = target->selectFont(m_fontCaption);
    const int oldMode = target->setBkMode(TRANSPARENT);
    const COLORREF oldColour = target->setTextColor(GetSkinManager()->GetColor(SC_COMMON_SYSTEM_TITLE_TEXT));
    QRect title = m_rcTitle;
    target->drawText(windowTitle(), title, DT_LEFT | DT_END_ELLIPSIS);
    target->setTextColor(oldColour);
    target->setBkMode(oldMode);
    target->selectFont(oldFont);
}

void CSkinDialog::DrawBorders(DeviceContext* target)
{
    const int w = m_bmpRight.width();
    // The sides run from under the caption to the window's bottom edge, 173 pixels in a 200-pixel
    // window. The bottom pieces are drawn later and cover their lower ends.
    const int h = height() - 27;
    if (m_bmpLeft.HasBitmap() && h > 0)
        target->stretchBlt(0, 27, w, h, m_bmpLeft.image(), 0, 0, m_bmpRight.width(), m_bmpRight.height(),
                           SRCCOPY);
    if (m_bmpRight.HasBitmap() && h > 0)
        target->stretchBlt(width() - w, 27, w, h, m_bmpRight.image(), 0, 0, m_bmpRight.width(),
                           m_bmpRight.height(), SRCCOPY);
    const int bottom = height();
    if (m_bmpBottomLeft.HasBitmap())
        target->bitBlt(0, bottom - m_bmpBottomLeft.height(), m_bmpBottomLeft.width(),
                       m_bmpBottomLeft.height(), m_bmpBottomLeft.image(), 0, 0, SRCCOPY);
    if (m_bmpBottomRight.HasBitmap())
        target->bitBlt(width() - m_bmpBottomRight.width(), bottom - m_bmpBottomRight.height(),
                       m_bmpBottomRight.width(), m_bmpBottomRight.height(), m_bmpBottomRight.image(), 0, 0,
                       SRCCOPY);
    // Zero or negative when the two corners already fill the width; the middle piece is then
    // skipped.
    const int middle = width() - m_bmpBottomLeft.width() - m_bmpBottomRight.width();
    if (m_bmpBottomMid.HasBitmap() && middle > 0)
        target->stretchBlt(m_bmpBottomLeft.width(), bottom - m_bmpBottomMid.height(), middle,
                           m_bmpBottomMid.height(), m_bmpBottomMid.image(), 0, 0, m_bmpBottomMid.width(),
                           m_bmpBottomMid.height(), SRCCOPY);
}

void CSkinDialog::PaintFrame(DeviceContext* dc)
{
    if (dc == nullptr)
        return;
    // The caption goes first because it fills the whole background and would wipe out the borders.
    DrawCaption(dc);
    DrawBorders(dc);
}

void CSkinDialog::PaintFrameBuffered(DeviceContext* dc)
{
    if (dc == nullptr)
        return;
    const QRect client = rect();
    // The buffer ends with this call, before paintEvent lets OnPaintContent draw on the window's
    // own device context.
    CMemDC buffered(dc, &client);
    buffered.setBkMode(TRANSPARENT);
    PaintFrame(&buffered);
}

void CSkinDialog::paintEvent(QPaintEvent*)
{
    DeviceContext dc(this);
    if (m_bSkinned)
        PaintFrameBuffered(&dc);
    else
        dc.fillSolidRect(rect(), ColorRefFromQRgb(palette().window().color().rgb()));
    OnPaintContent(dc);
}

void CSkinDialog::resizeEvent(QResizeEvent* event)
{
    Dialog::resizeEvent(event);
    m_rcCaption = QRect(0, 0, width(), m_nCaptionHeight);
    // Before the set-up the button has not been created; OnInitDialog then places it with the same
    // offsets, which must stay equal to these.
    if (initialised_)
        m_btnClose.move(width() - 23, 7);
    UpdateTitleRect();
}

void CSkinDialog::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_rcCaption.contains(at)) {
        // The caption drags the window; the desktop does it where it can.
        if (windowHandle() != nullptr && windowHandle()->startSystemMove())
            return;
        dragging_ = true;
        // The distance from the window's corner to the pointer. Pressed at (500, 300) with the
        // window at (450, 280) it is (50, 20), and mouseMoveEvent subtracts it so the window keeps
        // its place under the pointer.
        dragOffset_ = event->globalPosition().toPoint() - pos();
        return;
    }
    Dialog::mousePressEvent(event);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    Dialog::mouseMoveEvent(event);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag; releasing another button during it goes to the base class.
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        return;
    }
    Dialog::mouseReleaseEvent(event);
}

void CSkinDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Takes the same route as the close button, so a derived dialog that overrides OnCancel
        // handles both.
        OnCancel();
        return;
    }
    Dialog::keyPressEvent(event);
}

LRESULT CSkinDialog::OnSkinChanged(WPARAM, LPARAM)
{
    // Only the bitmaps need loading again; the new colours are picked up by the repaint.
    LoadSkinParts();
    m_btnClose.update();
    update();
    return 0;
}
