#pragma once
// An edit field (alone or inside a combo box) that offers completions from a list of candidate
// texts in a drop-down window of its own while the user types: matches of the whole text, of the
// word under the caret, or of the entries of a folder. The arrow and page keys move through the
// drop-down, Enter, Escape, a click or a loss of focus close it, and the parent hears of every
// change.
//
// Paths use the platform's folder separator "/".

#include "platform/window_base.h"

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QScrollBar;

constexpr platform::UINT WM_AUTOCOMPLETE = 0x08B0;
constexpr platform::WPARAM kAutoCompleteTyped = 0x0400;
constexpr platform::WPARAM kAutoCompleteTaken = 0x0100;

constexpr int ACM_WHOLETEXT = 0x0001;
constexpr int ACM_WORD = 0x0002;
constexpr int ACM_PATH = 0x0004;
constexpr int ACM_FOLDERLIST = 0x0008;
constexpr int ACM_SHOWALL = 0x0010;
constexpr int ACM_ANYWHERE = 0x0020;
constexpr int ACM_NOFOLDERS = 0x10000;
constexpr int ACM_FOLDERSONLY = 0x20000;

namespace autocomplete {
// The candidates that match `text` (at their start, or anywhere), ignoring case, sorted
// case-insensitively.
QStringList Matches(const QStringList& candidates, const QString& text, bool anywhere);
// The selection after a navigation key (Qt key code) in a list of `count` with `rows` per page.
int MoveSelection(int selected, int count, int rows, int key);
// The word around `caret`: [start, end) between the nearest delimiters.
std::pair<int, int> WordAt(const QString& text, int caret, const QString& delimiters);
}  // namespace autocomplete

class CAutoCompleteEdit;

class CAutoCompleteList : public QWidget, public platform::WindowBase {
public:
    static constexpr int kId = 1000;
    static constexpr int kMaxRows = 8;

    explicit CAutoCompleteList(CAutoCompleteEdit* owner);

    void SetCandidates(const QStringList& all);
    QStringList& Candidates() { return all_; }
    void SetMatchAnywhere(bool anywhere) { anywhere_ = anywhere; }
    // Shows the candidates matching `text` under the owner; hides when none match.
    bool ShowMatches(const QString& text);
    void ShowAll();
    void Hide();
    const QStringList& Shown() const { return shown_; }
    int Selected() const { return selected_; }
    QString SelectedText() const { return shown_.value(selected_); }
    void Move(int key);
    void SetSelected(int index);
    int TopIndex() const { return top_; }
    int RowsPerPage() const;
    int ItemHeight() const { return itemHeight_; }
    bool ScrollBarShown() const;

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    platform::LRESULT OnTimer(platform::WPARAM wParam, platform::LPARAM lParam);
    void Place();
    void EnsureVisible();
    void Layout();
    int RowAt(int y) const;

    CAutoCompleteEdit* owner_;
    QStringList all_;
    QStringList shown_;
    bool anywhere_ = false;
    QScrollBar* scroll_;
    QSize userSize_;
    QRect ownerParentRect_;
    int top_ = 0;
    int itemHeight_ = 16;
    int selected_ = -1;
};

class CAutoCompleteEdit : public QLineEdit, public platform::WindowBase {
public:
    explicit CAutoCompleteEdit(QWidget* parent = nullptr);
    ~CAutoCompleteEdit() override;

    // Standalone edit (kind 1), or the edit field of `combo` (kind 2).
    void Init(QComboBox* combo = nullptr);
    int Kind() const { return kind_; }
    void SetMode(int flags);
    int Mode() const { return mode_; }
    void SetEntries(const QStringList& entries);
    void AddEntry(const QString& entry);
    void ClearEntries();
    void SetPath(const QString& path);
    CAutoCompleteList& DropDown() { return *list_; }

    // Combo wrappers: -1 (or nothing) unless attached to a combo box.
    int AddString(const QString& text);
    int FindString(int start, const QString& text) const;
    int SelectString(int start, const QString& text);
    void ShowDropDown(bool show);
    void ResetContent();
    int GetCurSel() const;
    QString GetLBText(int index) const;
    void SetDroppedWidth(int width);

    // Takes the drop-down's selected candidate into the text.
    void TakeSelection();

    const platform::MessageMap* messageMap() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    platform::LRESULT OnAutoComplete(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnChanged();
    void ListFolder(const QString& path);
    void Notify(platform::WPARAM code);

    CAutoCompleteList* list_;
    QString text_;
    QString delimiters_;
    int mode_ = ACM_WHOLETEXT;
    bool busy_ = false;
    int kind_ = -1;
    QPointer<QComboBox> combo_;
    QChar separator_;
    QString listedFolder_;
};
