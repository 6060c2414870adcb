#pragma once
// The owner-drawn push button of every skinned window: one of four state bitmaps (normal,
// mouse-over, pressed, disabled) stretched to a fixed image size and centred, the window text
// centred over it (one pixel below centre, one more right and down while pressed), and a 3-D or
// flat edge. Flat buttons (the default) follow the mouse without a timer.
//
// CSkinBitmapButton builds its four state bitmaps at any width from the twelve 5 × 25 slices of
// skin part 60 (left cap, stretched middle, right cap per state).
//
// A click sends WM_COMMAND (id, BN_CLICKED) to the parent window and emits clicked().

#include "controls/drawing_helpers.h"
#include "controls/image_list.h"
#include "platform/window_base.h"

#include <QAbstractButton>
#include <QFont>

namespace platform {
class DeviceContext;
}

// System colours the button draws its edges and default text with.
namespace skin_button_colors {
constexpr platform::COLORREF kBtnText = platform::RGB(0, 0, 0);
constexpr platform::COLORREF kBtnShadow = platform::RGB(160, 160, 160);
constexpr platform::COLORREF kBtnHighlight = platform::RGB(255, 255, 255);
constexpr platform::COLORREF k3DLight = platform::RGB(227, 227, 227);
constexpr platform::COLORREF k3DDkShadow = platform::RGB(105, 105, 105);
constexpr platform::COLORREF kDefaultBg = 0xECECEC;
}  // namespace skin_button_colors

class CSkinButton : public QAbstractButton, public platform::WindowBase {
public:
    explicit CSkinButton(QWidget* parent = nullptr);
    ~CSkinButton() override;

    // Child button with a control id at a rectangle of the parent.
    bool Create(const QString& text, const QRect& rect, QWidget* parent, int id);

    // Copies of the given bitmaps; normal is required, a null other state stays empty.
    bool SetBitmaps(const CBitmap* normal, const CBitmap* hover, const CBitmap* pressed,
                    const CBitmap* disabled, unsigned char cx, unsigned char cy);
    // Built-in bitmaps by number; note the order: pressed before hover. 0 skips a state (not the
    // normal one). False as soon as one cannot be loaded (the states loaded so far stay).
    bool LoadBitmaps(int normal, int pressed, int hover, int disabled, unsigned char cx, unsigned char cy);
    // One state from a built-in bitmap by number; false when it cannot be loaded (the state keeps
    // what it had).
    bool LoadNormalBitmap(int id);
    bool LoadPressedBitmap(int id);
    bool LoadHoverBitmap(int id);
    bool LoadDisabledBitmap(int id);
    // The pointer shown over the button, a built-in picture by number; -1 shows the usual pointer
    // (true). False when the number names no picture, and the usual pointer is shown.
    bool SetBtnCursor(int id);
    bool SetNormalBitmap(const CBitmap* bitmap);
    bool SetPressedBitmap(const CBitmap* bitmap);
    bool SetHoverBitmap(const CBitmap* bitmap);
    bool SetDisabledBitmap(const CBitmap* bitmap);

    void ShowText(bool show);
    bool GetShowText() const { return m_bShowText; }
    void SetFocusRect(bool draw, int repaint);
    bool GetFocusRect() const { return m_bDrawFocusRect; }
    void SetDefault(bool isDefault);
    bool IsDefault() const { return m_bIsDefault; }
    void SetFlat(bool flat);
    bool GetFlat() const { return m_bIsFlat; }
    void SetAlign(int align);
    int GetAlign() const { return align_; }
    void SetDrawBorder(bool border) { m_bDrawBorder = border; }
    void SetAlwaysBorder(bool always);
    bool GetAlwaysBorder() const { return m_bAlwaysBorder; }
    bool SetFontFace(const QString& face);

    void SetActiveFgColor(platform::COLORREF colour, int repaint = 1);
    void SetInactiveFgColor(platform::COLORREF colour, int repaint = 1);
    void SetActiveBgColor(platform::COLORREF colour, int repaint = 1);
    void SetInactiveBgColor(platform::COLORREF colour, int repaint = 1);
    platform::COLORREF GetActiveFgColor() const { return m_crActiveFg; }
    platform::COLORREF GetInactiveFgColor() const { return m_crInactiveFg; }
    platform::COLORREF GetActiveBgColor() const { return m_crActiveBg; }
    platform::COLORREF GetInactiveBgColor() const { return m_crInactiveBg; }

    bool IsMouseOnButton() const { return m_bMouseOnButton; }
    bool IsPressed() const { return m_bIsPressed; }
    QSize GetImageSize() const { return QSize(m_cxImage, m_cyImage); }
    const CMaskBitmap& NormalBitmap() const { return m_bmpNormal; }

    static int GetClassVersionNumber() { return 23; }
    static QString GetClassVersionText() { return QStringLiteral("2.3"); }

    // Builds the four state bitmaps from images 0-2, 3-5, 6-8 and 9-11 of the list at cx × cy.
    bool SetStateImages(const CImageList* list, int cx, int cy);

protected:
    // The focus frame and the 3-D or flat edges of the button's state; answers the rectangle
    // inside the focus frame.
    QRect DrawEdges(platform::DeviceContext& dc, const QRect& item, bool pressed, bool focused) const;
    // The caption centred in the item (one pixel down and right while pressed, `drop` pixels lower
    // still) in the active or inactive colours, grey when disabled.
    void DrawCaption(platform::DeviceContext& dc, const QRect& item, const QString& caption, bool pressed,
                     bool disabled, int drop, bool transparent);
    // Draws the button as the item state says into dc (item = the client rectangle).
    virtual void DrawItem(platform::DeviceContext& dc, const QRect& item, bool selected, bool focused,
                          bool disabled);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    void Redraw();

    int align_ = 0;
    bool m_bShowText = true;
    bool m_bDrawBorder = false;
    bool m_bIsFlat = true;
    bool m_bMouseOnButton = false;
    bool m_bIsPressed = false;
    bool m_bIsDefault = false;
    bool m_bDrawFocusRect = false;
    bool m_bAlwaysBorder = false;
    QFont m_font;
    CMaskBitmap m_bmpNormal;
    CMaskBitmap m_bmpPressed;
    CMaskBitmap m_bmpHover;
    CMaskBitmap m_bmpDisabled;
    unsigned char m_cyImage = 0;
    unsigned char m_cxImage = 0;
    platform::COLORREF m_crInactiveBg = skin_button_colors::kDefaultBg;
    platform::COLORREF m_crInactiveFg = skin_button_colors::kBtnText;
    platform::COLORREF m_crActiveBg = skin_button_colors::kDefaultBg;
    platform::COLORREF m_crActiveFg = skin_button_colors::kBtnText;
};

class CSkinBitmapButton : public CSkinButton {
public:
    explicit CSkinBitmapButton(QWidget* parent = nullptr) : CSkinButton(parent) {}
    ~CSkinBitmapButton() override = default;

    // State bitmaps of cx × cy from skin part 60; bold 12-pixel caption in the download button's
    // text colour, focus rectangle on.
    bool LoadSkinImages(int cx, int cy);
};

// The default caption font of buttons (the desktop's status-bar font).
QFont StatusBarFont();
// Draws text as prefix text at r, greyed (embossed) when disabled.
void DrawStateText(platform::DeviceContext& dc, const QString& text, const QRect& r, bool disabled);
