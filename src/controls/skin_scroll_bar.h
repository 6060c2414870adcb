#pragma once
// A 12-pixel-wide vertical scroll bar drawn from six small pictures, standing beside another
// scrollable window (the target): it shows the target's vertical position as a thumb and scrolls
// the target one line at a time, repeating every 50 ms after 250 ms while an arrow is held.

#include "platform/window_base.h"

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

class CSkinScrollBar : public QWidget, public platform::WindowBase {
public:
    static constexpr int kWidth = 12;
    static constexpr int kThumbMin = 36;
    static constexpr int kThumbHeight = 26;

    explicit CSkinScrollBar(QWidget* parent = nullptr);

    QPointer<QAbstractScrollArea> m_pTarget;

    void UpdateThumb();
    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();

    int ThumbTop() const { return m_nThumbTop; }
    double PixelsPerLine() const { return m_dPixelsPerLine; }
    bool UpPressed() const { return m_bUpPressed; }
    bool DownPressed() const { return m_bDownPressed; }

    // The element pictures (12 pixels wide): top cap, up arrow, track, down arrow, bottom cap, thumb.
    static QImage ElementPicture(int resource);

    const platform::MessageMap* messageMap() const override;
    QSize sizeHint() const override { return QSize(kWidth, 200); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    void Scroll(int action);
    int Limit() const;
    int Pos() const;
    QRect UpRect() const;
    QRect DownRect() const;
    QRect ThumbRect() const;
    void ClampThumb();

    bool m_bUpPressed = false;
    bool m_bDownPressed = false;
    bool m_bThumbDrag = false;
    int m_nThumbTop = kThumbMin;
    double m_dPixelsPerLine = 0;
};
