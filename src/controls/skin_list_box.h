#pragma once
// Owner-drawn single-column list boxes. CSkinListBox draws every item itself: background, text
// and thin separator and frame lines in colours, widths, insets and fonts its owner sets.
// COwnerListBox draws and measures nothing: only its background shows.

#include "platform/colour_ref.h"
#include "platform/device_context.h"
#include "platform/window_base.h"

#include <QFont>
#include <QListWidget>

class CSkinListBox : public QListWidget, public platform::WindowBase {
public:
    explicit CSkinListBox(QWidget* parent = nullptr);
    ~CSkinListBox() override;

    void SetColors(platform::COLORREF selectionBg, platform::COLORREF selectionText,
                   platform::COLORREF background, platform::COLORREF text, platform::COLORREF fifth,
                   platform::COLORREF line);
    void SetLineWidths(int horizontal, int vertical);
    void SetLineWidth(int width) { SetLineWidths(width, width); }
    void SetTextInsets(int left, int right);
    void SetFrameBelowLast(bool frame);
    // Not owned; null keeps the list's own font.
    void SetItemFont(const QFont* font);
    void SetSelectionFont(const QFont* font);
    void SetItemHeight(int index, int height);
    int GetItemHeight() const { return itemHeight_; }
    void SetCurSel(int index) { setCurrentRow(index); }
    int AddString(const QString& text);

    // Draws item `index` (of `count`) into r; `client` is the list's client rectangle.
    void DrawItem(platform::DeviceContext& dc, const QRect& r, int index, int count, bool selected,
                  const QString& text, const QRect& client) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::COLORREF crSelBg_ = 0xF40000;
    platform::COLORREF crFifth_ = 0xFFFFFF;
    platform::COLORREF crLine_;
    platform::COLORREF crBg_ = 0xFFFFFF;
    platform::COLORREF crText_ = 0x000000;
    platform::COLORREF crSelText_ = 0xFFFFFF;
    const QFont* itemFont_ = nullptr;
    const QFont* selectionFont_ = nullptr;
    int hLine_ = 0;
    int vLine_ = 0;
    int leftInset_ = 0;
    int rightInset_ = 0;
    bool frameBelowLast_ = false;
    int itemHeight_ = 16;
};

class COwnerListBox : public QListWidget, public platform::WindowBase {
public:
    explicit COwnerListBox(QWidget* parent = nullptr);
    ~COwnerListBox() override;
    const QFont& Font() const { return font_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
};
