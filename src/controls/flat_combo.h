#pragma once
// Combo boxes of the program's own look: a flat combo whose drop button is drawn in a normal, hot
// or pressed state (following the mouse with a short timer) and that can complete typed text from
// its list; the image combo that draws that button from the skin (the browser's address box and
// the search box); and a history combo that keeps recent entries in the application profile.

#include "controls/image_list.h"
#include "controls/skin_bitmap.h"
#include "platform/window_base.h"

#include <QComboBox>
#include <QStringList>

class QDataStream;

class CCJFlatComboBox : public QComboBox, public platform::WindowBase {
public:
    enum State { kNormal = 1, kHot = 2, kPressed = 3 };

    explicit CCJFlatComboBox(QWidget* parent = nullptr);
    ~CCJFlatComboBox() override;

    void EnableAutoComplete(bool enable) { autoComplete_ = enable; }
    bool AutoCompleteEnabled() const { return autoComplete_; }
    virtual void DrawCombo(int state, QPainter& painter);
    // The state drawn last (1 normal, 2 hot, 3 pressed).
    int DrawnState() const { return drawnState_; }
    bool IsHot() const { return hot_; }

    // Completes the edit text from the list, as after the user changed it.
    void CompleteEditText();

    const platform::MessageMap* messageMap() const override;

protected:
    // Whether keys pressed in the control are dropped before they reach the edit field.
    virtual bool SwallowsKeys() const { return true; }
    void Draw(int state);
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    int buttonWidth_ = 0;

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    void HoverCheck();
    void HookEdit();

    int thumbWidth_ = 16;
    bool timerBusy_ = false;
    bool leftDown_ = false;
    bool hot_ = false;
    bool hasFocus_ = false;
    bool autoComplete_ = true;
    int drawnState_ = kNormal;
    int pendingState_ = 0;  // a state to draw at the next paint
};

class CImageFlatCombo : public CCJFlatComboBox {
public:
    explicit CImageFlatCombo(QWidget* parent = nullptr);
    void InsertString(int index, const QString& text) { insertItem(index, text); }
    void DrawCombo(int state, QPainter& painter) override;
    bool HasImages() const { return images_.IsCreated() && images_.GetImageCount() > 0; }
    const platform::MessageMap* messageMap() const override;

protected:
    bool SwallowsKeys() const override { return false; }

private:
    platform::LRESULT OnSkinChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    void BuildImages();
    CImageList images_;
};

class CHistoryCombo : public QComboBox, public platform::WindowBase {
public:
    explicit CHistoryCombo(bool allowSort = false, QWidget* parent = nullptr);

    int AddString(const QString& text);
    QString LoadHistory(const QString& section, const QString& prefix, bool restoreLast = true,
                        const QString& lastName = QString());
    void LoadHistory(const QStringList& items, bool selectFirst = true);
    void LoadHistory(const QString& text, const QString& select, const QString& separators);
    void SaveHistory(bool addCurrentFirst = true);
    void ClearHistory(bool deleteProfileEntries = true);
    void SetMaxHistoryItems(int maximum);
    int MaxHistoryItems() const { return maxItems_; }
    void StoreValue(bool ignoreEmpty = true);
    QString GetHistoryString(bool addCurrentFirst, const QString& separators);
    // Stores or loads the items and the text: a 16-bit count, each item, then the text. Storing
    // can first put the text typed in the edit field at the top of the history, as saving does.
    void Serialize(QDataStream& stream, bool storing, bool addCurrentFirst = false);
    QStringList Items() const;

private:
    QString LastEntryName() const;
    void SelectOrSet(const QString& text);
    QString section_;
    QString prefix_;
    QString lastName_;
    bool restoreLast_ = true;
    int maxItems_ = 10;
    bool allowSort_ = false;
};
