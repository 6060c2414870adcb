#pragma once
// The image button of the browser toolbar and the subscription pane: every state image comes
// from one horizontal strip cut into an image list, drawn at the button's top-left corner. It
// follows the mouse as a flat skinned push button does (the tracking is CSkinButton's); in
// transparent mode the parent's pixels under the button show around a masked image.

#include "controls/skin_button.h"

class CHoverButton : public CSkinButton {
public:
    explicit CHoverButton(QWidget* parent = nullptr);
    ~CHoverButton() override;

    // Cuts the strip into images: image 0 is the normal state; hover, pressed and disabled name
    // the images of those states (0 or less: the normal one). With cx or cy 0 the strip is cut
    // into as many equal images as states are given. With `masked`, the strip's pixel at
    // (maskX, maskY) is the transparent colour.
    bool SetImages(const CBitmap* strip, int hover, int pressed, int disabled, unsigned char cx,
                   unsigned char cy, bool masked = false, unsigned char maskX = 0, unsigned char maskY = 0);
    // The same from a built-in bitmap.
    bool SetImages(int bitmapId, int hover, int pressed, int disabled, unsigned char cx, unsigned char cy,
                   bool masked = false, unsigned char maskX = 0, unsigned char maskY = 0);

    // Copies the normal, hover, pressed and disabled images of another list into this button's
    // own list at cx × cy; an index outside that list is refused.
    bool SetImages(const CImageList* list, int hover, int pressed, int disabled, unsigned char cx,
                   unsigned char cy);

    // Once set, the button stays drawn as focused.
    void SetDefault();
    void SetDrawTransparent(bool repaint);
    void EndTransparent();
    bool GetDrawTransparent() const { return m_bDrawTransparent; }
    // Replaces the cached background by the button's area of `parentPixels` (in the parent's
    // coordinates): -1 when transparent mode is off or there are no pixels, else 0.
    int SetBk(const QImage* parentPixels);

    const CImageList& ImageList() const { return m_imageList; }
    int ImageCount() const { return m_nImageCount; }
    int HoverImage() const { return m_nHoverImage; }
    int PressedImage() const { return m_nPressedImage; }
    int DisabledImage() const { return m_nDisabledImage; }
    // The image index the current state draws.
    int CurrentImage(bool pressed, bool disabled) const;

    static int GetClassVersionNumber() { return 10; }
    static QString GetClassVersionText() { return QStringLiteral("1.0"); }

protected:
    void DrawItem(platform::DeviceContext& dc, const QRect& item, bool selected, bool focused,
                  bool disabled) override;

private:
    void PaintBackground(platform::DeviceContext& dc);

    bool m_bDrawTransparent = false;
    int m_nPressedImage = 0;
    int m_nHoverImage = 0;
    int m_nDisabledImage = 0;
    CImageList m_imageList;
    CBitmap m_bmpStrip;
    int m_nImageCount = 0;
    QImage m_bmpBk;  // the parent's pixels under the button (transparent mode)
    bool cachingBackground_ = false;
};
