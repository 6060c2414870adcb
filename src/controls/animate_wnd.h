#pragma once
// CAnimateWnd: the shaped picture shown while the program is busy. Its shape is the current
// frame's pixels that are not the key colour; overlays cycle over it on a timer, and one line of
// text sits near the bottom. While idle nothing but Show makes it visible. It is drawn over its
// owner's contents, centred, as part of the owner's window: a window of its own would be mapped
// and unmapped around every short piece of work and flash on the screen, often before its first
// picture is drawn.
//
// CTransparentWnd: the outline that follows the mouse during a drag: borderless, above every
// window, never activated, click-through, showing only a dotted rectangle of the dragged item's
// size (white is see-through).

#include "controls/skin_bitmap.h"
#include "core/ref_ptr.h"
#include "platform/device_context.h"
#include "platform/window.h"

#include <QList>
#include <QPointer>
#include <QRegion>

struct AnimOverlay {
    int x = 0;
    int y = 0;
    CRefPtr<CBitmap> bitmap;
};

// The pixels of the bitmap that are not the key colour, as one-pixel-high runs; empty without a
// bitmap.
QRegion BitmapToRegion(const CBitmap* bitmap, platform::COLORREF key);

class CAnimateWnd : public platform::Window {
public:
    static constexpr platform::UINT kTimerId = 1001;

    CAnimateWnd();
    ~CAnimateWnd() override;

    // Over the owner's contents, centred on them; false without an owner.
    bool Create(QWidget* owner, int cx, int cy);
    void SetAnimation(platform::UINT periodMs, platform::COLORREF key, int mode);
    // Takes the bitmap's picture over (the caller's bitmap is left empty); ignored while running.
    void AddFrame(CBitmap* bitmap);
    void AddOverlay(int x, int y, CBitmap* bitmap);
    void Show(const QString& text);
    void Hide();

    bool IsRunning() const { return m_bRunning; }
    int Tick() const { return m_nTick; }
    const QString& Text() const { return m_strText; }
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    int OverlayCount() const { return static_cast<int>(m_overlays.size()); }
    platform::UINT TimerId() const { return m_nTimerId; }
    // Paints the current picture (frame, overlay, text) into dc.
    void Draw(platform::DeviceContext& dc);

    const platform::MessageMap* messageMap() const override;

protected:
    platform::LRESULT OnTimer(platform::WPARAM id, platform::LPARAM);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void setVisible(bool visible) override;

private:
    void SetRegion();
    void Recentre();

    platform::COLORREF m_crKey = 0;
    platform::UINT m_nPeriod = 1000;
    int m_nMode = 0;
    bool m_bRunning = false;
    int m_nTick = 0;
    platform::UINT m_nTimerId = 0;
    int m_cx = 0;
    int m_cy = 0;
    QString m_strText;
    QList<CRefPtr<CBitmap>> m_frames;
    QList<AnimOverlay> m_overlays;
    QPointer<QWidget> m_hOwner;
};

class CTransparentWnd : public platform::Window {
public:
    explicit CTransparentWnd(QWidget* parent);
    ~CTransparentWnd() override;

    bool Create(QWidget* parent);
    // Only the image's size is used: the outline is that big.
    void SetImage(const CRefPtr<CBitmap>& image);
    // Moves the top-left corner to a point in the parent's client coordinates.
    void MoveTo(const QPoint& point);
    void ShowKeyed(unsigned char alpha = 0);
    void HideKeyed();

    const platform::MessageMap* messageMap() const override;

protected:
    platform::LRESULT OnSkinChanged(platform::WPARAM, platform::LPARAM);
    void paintEvent(QPaintEvent* event) override;

private:
    CRefPtr<CBitmap> m_pImage;
    QPointer<QWidget> m_pParentWnd;
    platform::COLORREF m_crOutline = 0;
};
