#pragma once
// A one-line window of short texts that rolls through them page by page: up to four texts side by
// side, a pause, then the page rolls up and the next one comes in from below. Pointing at a text
// holds the rotation and highlights it; a click (or Enter) sends the text to the parent as
// WM_VEXO_SEARCHKEYWORD. The arrow keys move the highlight; a hidden button at the right end is the
// keyboard's next-page stop.
//
// User-interface thread only.

#include "platform/colour_ref.h"
#include "platform/message_types.h"
#include "platform/window.h"

#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <deque>

// Sent to the parent: wParam points to the text (a QString), valid during the call; lParam 0.
constexpr platform::UINT WM_VEXO_SEARCHKEYWORD = 0x2382;
constexpr int kTickerButtonId = 8000;
constexpr platform::UINT kTickerTimer = 77;
constexpr int kTickerMaxPageItems = 4;
constexpr int kTickerItemGap = 3;

struct TickerItem {
    QString text;
    int width = 0;
    int height = 0;
};

// The items every ticker of the process shows; only ever appended to.
std::deque<TickerItem>& TickerItems();

struct TickerPage {
    int count = 0;      // items placed
    int nextFirst = 0;  // first item of the page after this one
};

// Places up to four items from `first` (wrapping to item 0) left to right in the text area, 3 pixels
// apart, stopping at the first that would end right of it. `cells` gets one rectangle per item
// (rebuilt empty when its size differs from the item count); the placed ones are set.
TickerPage LayoutTickerPage(const std::deque<TickerItem>& items, int first, const QRect& textArea, int margin,
                            std::deque<QRect>& cells);

class CTicker : public platform::Window {
public:
    CTicker();
    ~CTicker() override;

    bool CreateTicker(const QRect& rect, QWidget* parent, int id);
    // Measures the trimmed text and appends it; false for an empty text.
    bool AddItem(const QString& text);
    // With `resume` false the rotation starts again from the first page; with it set, the page and
    // the time waited stay as they were.
    bool Restart(bool resume);
    void Stop();
    void SetTextColor(platform::COLORREF colour) { textColour_ = colour; }
    void SetHighlightColor(platform::COLORREF colour) { highlightColour_ = colour; }
    void SetSeparatorColor(platform::COLORREF colour) { separatorColour_ = colour; }

    // Keyboard handling of the ticker and its hidden button; true when the key was eaten.
    bool PreTranslateMessage(platform::UINT message, int key);
    const platform::MessageMap* messageMap() const override;

    bool IsRolling() const { return rolling_; }
    bool IsHovering() const { return hovering_; }
    int CurrentFirst() const { return currentFirst_; }
    int CurrentCount() const { return currentCount_; }
    int NextFirst() const { return nextFirst_; }
    int TickPeriod() const { return tickPeriod_; }
    int HighlightPosition() const { return highlight_; }
    QRect TextArea() const { return textArea_; }
    QRect IncomingBand() const { return incoming_; }
    QRect Cell(int index) const;
    // The font the keywords are measured and drawn in.
    const QFont& TextFont() const { return font_; }
    QPushButton* NextPageButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnMouseLeave(platform::WPARAM wParam, platform::LPARAM lParam);
    void Layout();
    void StepPage();
    void NextPage();
    int ItemAt(const QPoint& point) const;  // position within the page, -1 none
    int FocusedIndex(int position);
    void DrawPage(QPainter& painter, int first, int count, const QRect& band, bool current);
    bool ButtonHasFocus() const;
    void SendKeyword(int index);

    std::deque<QRect> cells_;
    bool rolling_ = false;
    platform::UINT scrollTimer_ = 0;
    QRect textArea_;
    QRect outgoing_;
    QRect incoming_;
    QPushButton* button_ = nullptr;
    int waited_ = 0;
    int tickPeriod_ = 0;
    int rollTime_ = 1;
    int pause_ = 4;
    platform::COLORREF backgroundColour_ = platform::RGB(0xE0, 0xEE, 0xFF);
    platform::COLORREF textColour_ = platform::RGB(0x63, 0x85, 0x0F);
    platform::COLORREF highlightTextColour_ = platform::RGB(0xFF, 0xFF, 0xFF);
    platform::COLORREF highlightColour_ = platform::RGB(0xA0, 0xD4, 0x1F);
    platform::COLORREF separatorColour_ = platform::RGB(0x98, 0xBA, 0xE6);
    int currentFirst_ = 0;
    int previousFirst_ = 0;
    int nextFirst_ = 0;
    int focusedItem_ = 0;
    int highlight_ = -1;
    int currentCount_ = 0;
    int previousCount_ = 0;
    int itemMargin_ = 0;
    uint32_t pressTime_ = 0;
    QFont font_;
    bool hovering_ = false;
    bool inNextPage_ = false;
};
