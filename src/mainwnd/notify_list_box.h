#pragma once
// The owner-drawn list of the new-post pop-up: a summary line, then post or channel lines (see
// notify_item_store.h), striped rows, the hovered title underlined. A press on a line is reported to
// the parent as WM_NOTIFY code 1 with the line's index behind the header.
//
// User-interface thread only.

#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/window.h"

#include <QFont>
#include <QStringList>

class QScrollBar;

struct NotifyListPress {
    platform::NotifyHeader header;
    int index = -1;
};
constexpr platform::UINT kNotifyListPressCode = 1;
constexpr int kNotifyListId = 984;

// Draws `text` broken at any character into at most `maxLines` lines of the rectangle's width less
// 10 pixels, `gap` pixels apart; the last allowed line ends in an ellipsis when characters remain and
// the format asks for it. With DT_CALCRECT nothing is drawn and the rectangle's bottom is set to the
// block's height. Returns the number of lines.
int DrawWrappedText(platform::DeviceContext& dc, const QString& text, QRect& rect, int gap, uint32_t format,
                    int maxLines);

class CNotifyListBox : public platform::Window {
public:
    explicit CNotifyListBox(QWidget* parent = nullptr);
    ~CNotifyListBox() override;

    void ResetContent();
    int AddString(const QString& text);
    int GetCount() const { return static_cast<int>(lines_.size()); }
    QString GetText(int index) const;
    // 0 measures each line (twice its text's height).
    void SetLineHeight(int height);
    int LineHeight(int index) const;
    // The line under the point, or the last line when the point lies below them; -1 without lines.
    int ItemFromPoint(const QPoint& point) const;
    int HoverIndex() const { return hover_; }
    QRect ItemRect(int index) const;

    void DrawItem(platform::DeviceContext& dc, int index, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    const platform::MessageMap* messageMap() const override;

private:
    platform::LRESULT OnMouseLeave(platform::WPARAM wParam, platform::LPARAM lParam);
    void UpdateScrollBar();
    int ContentWidth() const;

    platform::COLORREF oddColour_ = platform::RGB(0xF8, 0xF8, 0xF8);
    platform::COLORREF evenColour_ = platform::RGB(0xF5, 0xF5, 0xF5);
    platform::COLORREF countColour_ = platform::RGB(0x0E, 0x67, 0xAB);
    platform::COLORREF textColour_ = platform::RGB(0x32, 0x32, 0x32);
    int lineHeight_ = 0;
    int hover_ = -1;
    platform::COLORREF separatorColour_ = platform::RGB(0xDC, 0xE1, 0xE4);
    QFont boldFont_;
    QFont normalFont_;
    QFont underlineFont_;
    QFont countFont_;
    QStringList lines_;
    QScrollBar* scrollBar_ = nullptr;
};
