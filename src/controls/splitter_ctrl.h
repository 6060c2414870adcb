#pragma once
// A bar dividing a rectangle of its parent into two panes, side by side (style 1, a vertical bar) or
// stacked (style 2, a horizontal bar). The user drags the bar; a click on it without moving
// collapses the first pane or restores a collapsed one. The orientation can change at run time
// with the bar moved proportionally, and orientation and position are kept in the application
// profile per control id. Two splitters can be linked so each knows where the other's bar meets
// its own.
//
// The panes become children of the splitter; the splitter paints only its bar. The bar's hot zone
// (3 pixels either side) is found by the application-wide mouse filter, so the pointer need not be
// over the thin bar itself.

#include "platform/message_types.h"
#include "platform/window_base.h"

#include <QPointer>
#include <QWidget>

constexpr platform::UINT WM_VEXO_SPLITTERRECT = 0x8001;

// The application profile's integers (sections below the program's registry key).
int GetProfileIntValue(const QString& section, const QString& entry, int defaultValue);
void WriteProfileIntValue(const QString& section, const QString& entry, int value);

class CSplitterCtrl : public QWidget, public platform::WindowBase {
public:
    static constexpr int kHotZone = 3;

    CSplitterCtrl();
    ~CSplitterCtrl() override;

    // `style` & 3: 1 vertical bar, 2 horizontal bar. `extra` is kept by the owner's call only.
    bool Create(unsigned style, QWidget* parent, QWidget* paneA, QWidget* paneB, unsigned id,
                const QRect& rect, int extra, int minA, int minB, int thickness, bool keepState);

    // For the application's message filter: true when the message is consumed.
    bool FilterMouseMessage(const platform::Message& message);
    void SaveState();
    int GetStyle() const { return style_; }
    void SetStyle(int style);
    bool IsCollapsed() const;
    void CollapseFirstPane(bool barOutside);
    bool RestorePane();
    void SetLinkedWindow(platform::WindowHandle window);

    // The bar and the position of the current orientation (first pane's extent plus half the
    // thickness), in client coordinates.
    QRect BarRect() const { return style_ == 1 ? barV_ : barH_; }
    int Position() const { return style_ == 1 ? posV_ : posH_; }
    int Thickness() const { return thickness_; }
    bool Dragging() const { return draggingV_ || draggingH_; }
    QRect GhostRect() const;
    QRect LinkedIntersection() const { return linkedMeet_; }

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::LRESULT OnSplitterRect(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSkinChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    bool Vertical() const { return style_ == 1; }
    int Length() const { return Vertical() ? width() : height(); }
    QWidget* First() const { return Vertical() ? left_ : top_; }
    QWidget* Second() const { return Vertical() ? right_ : bottom_; }
    bool& FirstCollapsed() { return Vertical() ? leftCollapsed_ : topCollapsed_; }
    bool& SecondCollapsed() { return Vertical() ? rightCollapsed_ : bottomCollapsed_; }
    int Limit(int p) const;
    int EdgePosition();
    void SetupLayout(int position);
    void PlaceBar(int p);
    void CollapseFirst();
    void StartDrag(const QPoint& local);
    void EndDrag(const QPoint& local);
    void CancelDrag();
    void MoveGhost(int along);
    void TellLinked();
    QRect HotZone() const;

    QPointer<QWidget> left_, right_, top_, bottom_;
    int minLeft_ = 0, minRight_ = 0, minTop_ = 0, minBottom_ = 0;
    platform::WindowHandle linked_;
    int thickness_ = 20;
    unsigned id_ = 0;
    int style_ = 1;
    int posV_ = 0;
    int posH_ = 0;
    QRect barV_, barH_;
    QRect linkedMeet_;
    int linkedStyle_ = 0;
    bool leftCollapsed_ = false, rightCollapsed_ = false, topCollapsed_ = false, bottomCollapsed_ = false;
    bool barOutside_ = false;
    bool keepState_ = false;
    bool holdsCapture_ = false;
    bool releaseAtUp_ = false;
    int savedExtent_ = 0;
    int extra_ = 0;
    bool draggingV_ = false, draggingH_ = false;
    int dragStart_ = 0;
    int dragLast_ = 0;
    QPointer<QWidget> focusBefore_;
    QWidget* ghost_ = nullptr;
    QColor barColour_;
};
