#pragma once
// The base of the program's own dialogs: a borderless window with the skin's look. A 27-pixel
// caption from skin parts 61-63 with the window title, a frame from parts 64 and 66-69, the
// background in "customdlg_background", a close button (id 7779) in the caption, and dragging by
// the caption.
//
// A derived dialog builds its controls in OnInitDialog after calling the base's first; the set-up
// runs once, on the first show (or DoModal / an explicit InitDialog call).

#include "controls/skin_bitmap.h"
#include "controls/skin_button.h"
#include "platform/window.h"

#include <QFont>
#include <QPoint>
#include <QRect>

// The close button's command id.
constexpr int IDC_SKINDLG_CLOSE = 7779;
// Dialog results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

class CSkinDialog : public platform::Dialog {
public:
    CSkinDialog(unsigned templateId, QWidget* parent, const QString& title);
    ~CSkinDialog() override;

    unsigned TemplateId() const { return templateId_; }

    // Runs the set-up once (the framework's WM_INITDIALOG).
    void InitDialog();
    // Runs the dialog modally and returns its end code.
    virtual int DoModal();

    void SetSkinned(bool skinned) { m_bSkinned = skinned; }
    void SetCaptionLogo(int bitmapId) { m_nCaptionLogoId = bitmapId; }

    void SetupCaption();
    void LoadSkinParts();
    void PaintFrame(platform::DeviceContext* dc);
    void PaintFrameBuffered(platform::DeviceContext* dc);
    void DrawCaption(platform::DeviceContext* target);
    void DrawBorders(platform::DeviceContext* target);
    void FreeSkinBitmaps();

    const QRect& CaptionRect() const { return m_rcCaption; }
    const QRect& TitleRect() const { return m_rcTitle; }
    int CaptionHeight() const { return m_nCaptionHeight; }
    CSkinButton* CloseButton() { return &m_btnClose; }

    // The caption text: the title given at construction (set as the window text by the set-up).
    QString GetWindowText() const { return windowTitle(); }

    const platform::MessageMap* messageMap() const override;

protected:
    virtual bool OnInitDialog();
    virtual void OnCancel() { done(IDCANCEL); }
    virtual void OnOK() { done(IDOK); }
    // Paints what the dialog shows over the frame; the base paints nothing.
    virtual void OnPaintContent(platform::DeviceContext&) {}

    platform::LRESULT OnSkinChanged(platform::WPARAM, platform::LPARAM);
    void OnCloseButton() { OnCancel(); }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    void UpdateTitleRect();

    unsigned templateId_;
    CSkinButton m_btnClose;
    CBitmap m_bmpCaptionLeft, m_bmpCaptionMid, m_bmpCaptionRight;
    CBitmap m_bmpLeft, m_bmpRight;
    CBitmap m_bmpBottomLeft, m_bmpBottomMid, m_bmpBottomRight;
    CBitmap m_bmpCaptionLogo;
    int m_nCaptionLogoId = -1;
    bool m_bSkinned = true;
    int m_nCaptionHeight = 27;
    QRect m_rcCaption;
    QRect m_rcTitle;
    QFont m_fontCaption;
    QString m_strTitle;
    CImageList m_imgCaptionButtons;
    bool initialised_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
    bool widenPending_ = false;
};
