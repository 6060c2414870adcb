#pragma once
// CLabelButton: a check box whose background can be transparent, with its own text and
// background colours, point-size font operations, an input switch and an optional tooltip.
//
// CSkinLabel: the one-line link of a recommended keyword. It paints its text over a strip of the
// main skin bitmap (or the hover colour while the pointer is over it), tells its parent about
// pointer changes with WM_VEXO_LABELHOVER, and on a click asks the parent to search for its text.

#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/window.h"

#include <QCheckBox>
#include <QFont>
#include <QPointer>

// Sent to a keyword label's parent (wParam and lParam 0) when the pointer enters, leaves or the
// label loses the focus; the parent repaints its labels.
constexpr platform::UINT WM_VEXO_LABELHOVER = 0x81F8;

// What a keyword label needs of the search pane: searching for a keyword.
class IKeywordSearch {
public:
    virtual ~IKeywordSearch() = default;
    virtual void SearchKeyword(const QString& keyword) = 0;
};

class CLabelButton : public QCheckBox, public platform::WindowBase {
public:
    explicit CLabelButton(QWidget* parent = nullptr);
    ~CLabelButton() override;

    bool SetTransparent(bool transparent);
    bool GetTransparent() const { return m_bTransparent; }
    bool SetBkColor(platform::COLORREF colour);
    bool GetBkColor(platform::COLORREF& colour) const
    {
        colour = m_crBk;
        return true;
    }
    bool SetTextColor(platform::COLORREF colour);
    bool GetTextColor(platform::COLORREF& colour) const
    {
        colour = m_crText;
        return true;
    }
    bool SetLabelFont(int points, bool bold, bool italic, const QString& face);
    bool SetFontBold(bool bold);
    bool SetFontItalic(bool italic);
    bool SetFontSize(int points);
    bool SetFontName(const QString& face);
    void EnableInput(bool enable) { m_bInputEnabled = enable; }
    bool IsInputEnabled() const { return m_bInputEnabled; }
    void SetTooltipText(const QString& text, bool activate = true);
    bool ActivateTooltip(bool activate);
    int TooltipToolCount() const { return hasTool_ ? 1 : 0; }
    QString TooltipText() const { return tipText_; }
    bool IsTooltipActive() const { return tipActive_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyFont(const QFont& font);

    bool m_bInputEnabled = true;
    platform::COLORREF m_crText;
    platform::COLORREF m_crBk;
    bool m_bTransparent = true;
    bool hasTool_ = false;
    bool tipActive_ = true;
    QString tipText_;
};

class CSkinLabel : public platform::Window {
public:
    explicit CSkinLabel(QWidget* parent = nullptr);
    ~CSkinLabel() override;

    // A child of `parent` (which receives WM_VEXO_LABELHOVER) at `rect`.
    bool Create(QWidget* parent, const QRect& rect);
    void SetText(const QString& text) { m_strText = text; }
    QString GetText() const { return m_strText; }
    void StartTracking();
    void SetLayoutRect(const QRect& rect) { m_rcLayout = rect; }
    QRect GetLayoutRect() const { return m_rcLayout; }
    // In transparent mode: the cache becomes the label's area of the parent's pixels; 0. -1 when
    // the mode is off or there are no pixels.
    int CacheBackground(const QImage* parentPixels);
    void SetDrawTransparent(bool repaint);
    void EndTransparent() { m_bDrawTransparent = false; }
    bool IsHover() const { return m_bHover; }

    const platform::MessageMap* messageMap() const override;

protected:
    platform::LRESULT OnTimer(platform::WPARAM id, platform::LPARAM);
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void NotifyHover();

    QString m_strText;
    QRect m_rcClient;
    QRect m_rcLayout;
    QFont m_fontNormal;
    QFont m_fontHover;
    QPointer<QWidget> m_pNotifyWnd;
    bool m_bHover = false;
    QImage m_bmpBk;
    bool m_bDrawTransparent = false;
    platform::UINT m_nTimer = 0;
};
