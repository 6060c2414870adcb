/*
 * Completes typed text from a candidate list in a separate top-level window. A user edit reaches
 * OnChanged, which picks the text to match by mode and passes it to ShowMatches; that filters the
 * candidates, places the window under the edit and starts a watch timer. Navigation keys and
 * clicks set the list's selection, and TakeSelection copies the selected candidate back into the
 * edit, with busy_ shutting OnChanged out meanwhile. The parent is told of typing and taking
 * through WM_AUTOCOMPLETE. Init must run before entries are supplied, because they are dropped
 * while kind_ is negative.
 */
#include "controls/auto_complete_edit.h"

#include "platform/message_queue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {
constexpr platform::UINT kWatchTimer = 1;
const QChar kSeparator = u'/';
}  // namespace

namespace autocomplete {

// Empty text matches nothing, so clearing the field closes the drop-down instead of listing
// everything; ShowAll exists for that case.
QStringList Matches(const QStringList& candidates, const QString& text, bool anywhere)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    const QString needle = text.toLower();
    for (const QString& candidate : candidates) {
        const QString lower = candidate.toLower();
        if (anywhere ? lower.contains(needle) : lower.startsWith(needle))
            out.append(candidate);
    }
    // The stable sort keeps candidates that differ only in case in the order they were supplied.
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return out;
}

// Page keys stop at the ends while Up and Down wrap round. With nothing selected (-1), 20 entries
// and 8 rows, Down gives 0, Up gives 19 and PageDown gives 7. An empty list always gives -1.
int MoveSelection(int selected, int count, int rows, int key)
{
    if (count <= 0)
        return -1;
    const int last = count - 1;
    switch (key) {
        case Qt::Key_PageUp:
            return selected - rows < 0 ? 0 : selected - rows;
        case Qt::Key_PageDown:
            return selected + rows > last ? last : selected + rows;
        case Qt::Key_Home:
            return 0;
        case Qt::Key_End:
            return last;
        case Qt::Key_Up:
            return selected <= 0 ? last : selected - 1;
        case Qt::Key_Down:
            return selected >= last ? 0 : selected + 1;
        default:
            return selected;
    }
}

// The caret is a gap between characters, so a caret right behind a word still finds it. In "ab cd"
// with a space as delimiter, caret 4 gives {3, 5} and caret 2 gives {0, 2}. Between two delimiters
// the range is empty, and without delimiters it is the whole text.
std::pair<int, int> WordAt(const QString& text, int caret, const QString& delimiters)
{
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    int start = caret;
    while (start > 0 && !delimiters.contains(text[start - 1]))
        --start;
    int end = caret;
    while (end < text.size() && !delimiters.contains(text[end]))
        ++end;
    return {start, end};
}

}  // namespace autocomplete

// --- the drop-down ---

CAutoCompleteList::CAutoCompleteList(CAutoCompleteEdit* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      platform::WindowBase(this),
      owner_(owner)
{
    // Showing without activation and refusing focus keep the keyboard in the edit; taking focus
    // would trigger the edit's focusOutEvent, which hides this window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Move events are needed without a pressed button too, so that the row under the mouse gets
    // selected.
    setMouseTracking(true);
    setControlId(kId);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->hide();
    // Every change of the bar's value, by the user or by a shrinking range, ends up in top_, the
    // first row drawn.
    QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        top_ = value;
        update();
    });
    // The lower bound also keeps the divisions by itemHeight_ in RowsPerPage and RowAt away from
    // zero.
    itemHeight_ = std::max(16, QFontMetrics(QApplication::font()).height());
    setGeometry(0, 20, 200, 180);
}

const platform::MessageMap* CAutoCompleteList::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CAutoCompleteList>(WindowBase::messageMap())
            .on(platform::WM_TIMER, &CAutoCompleteList::OnTimer)
            .build();
    return &map;
}

// Replaces the source list only; the rows on display stay until the next ShowMatches or ShowAll.
void CAutoCompleteList::SetCandidates(const QStringList& all)
{
    all_ = all;
}

int CAutoCompleteList::RowsPerPage() const
{
    // Two pixels go to the frame: a height of 130 with 16-pixel rows gives 8. At least one row is
    // reported however small the window is, so paging still moves.
    return std::max(1, (height() - 2) / itemHeight_);
}

bool CAutoCompleteList::ScrollBarShown() const
{
    // isHidden reflects the bar's own setting, whereas isVisible would be false whenever the
    // drop-down itself is hidden.
    return !scroll_->isHidden();
}

void CAutoCompleteList::Place()
{
    // Three matches of 16 pixels make a window 50 pixels high; beyond kMaxRows the remaining rows
    // are reached by scrolling.
    const int rows = std::min<int>(kMaxRows, static_cast<int>(shown_.size()));
    const QPoint at = owner_->mapToGlobal(QPoint(0, owner_->height()));
    QSize size(owner_->width(), rows * itemHeight_ + 2);
    // After a press on the size grip, the stored size replaces the one computed from the edit and
    // the matches.
    if (userSize_.isValid())
        size = userSize_;
    setGeometry(QRect(at, size));
    // Remembered for OnTimer, which compares it with the window's current geometry.
    if (QWidget* window = owner_->window())
        ownerParentRect_ = window->geometry();
    // Called directly because a new match list can leave the size unchanged, and then no resize
    // event would refresh the scroll bar.
    Layout();
}

void CAutoCompleteList::Layout()
{
    const bool need = shown_.size() > RowsPerPage();
    scroll_->setVisible(need);
    scroll_->setGeometry(width() - 1 - scroll_->sizeHint().width(), 1, scroll_->sizeHint().width(),
                         height() - 2);
    // The largest value is the first row of the last full page: 20 matches at 8 rows give a range
    // of 0 to 12.
    scroll_->setRange(0, std::max(0, static_cast<int>(shown_.size()) - RowsPerPage()));
    scroll_->setPageStep(RowsPerPage());
}

bool CAutoCompleteList::ShowMatches(const QString& text)
{
    if (!owner_ || text.isEmpty()) {
        Hide();
        return false;
    }
    const QStringList matches = autocomplete::Matches(all_, text, anywhere_);
    if (matches.isEmpty()) {
        Hide();
        return false;
    }
    // A different number of matches drops the selection, since the old index could lie past the
    // end of the new list.
    if (matches.size() != shown_.size())
        selected_ = -1;
    shown_ = matches;
    // Keeps the first drawn row inside a shorter list: going from 20 matches to 3 with top_ at 12
    // moves it to 2 before the scroll range is recomputed.
    top_ = std::min(top_, std::max(0, static_cast<int>(shown_.size()) - 1));
    Place();
    show();
    raise();
    SetTimer(kWatchTimer, 200);
    update();
    return true;
}

// Serves navigation keys pressed in an empty edit, where ShowMatches would hide the window.
void CAutoCompleteList::ShowAll()
{
    shown_ = all_;
    // Sorts its own copy because AddEntry appends to the candidates without sorting them.
    std::stable_sort(shown_.begin(), shown_.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    selected_ = -1;
    top_ = 0;
    // With no candidates the window is neither shown nor hidden.
    if (shown_.isEmpty())
        return;
    Place();
    show();
    SetTimer(kWatchTimer, 200);
}

// The rows and the selection outlive hiding, so SelectedText still answers afterwards.
void CAutoCompleteList::Hide()
{
    KillTimer(kWatchTimer);
    hide();
}

// The index is taken unchecked; -1 clears the highlight and leaves the scroll position alone.
void CAutoCompleteList::SetSelected(int index)
{
    selected_ = index;
    EnsureVisible();
    update();
}

void CAutoCompleteList::Move(int key)
{
    SetSelected(autocomplete::MoveSelection(selected_, static_cast<int>(shown_.size()), RowsPerPage(), key));
}

// Scrolls by the least amount needed: with 8 rows from top 0, selecting row 9 makes row 2 the
// first one.
void CAutoCompleteList::EnsureVisible()
{
    if (selected_ < 0)
        return;
    if (selected_ < top_)
        top_ = selected_;
    else if (selected_ >= top_ + RowsPerPage())
        top_ = selected_ - RowsPerPage() + 1;
    // top_ is already set and SetSelected repaints, so the valueChanged handler is kept from
    // running again.
    QSignalBlocker block(scroll_);
    scroll_->setValue(top_);
}

// Undoes the painting layout, whose rows start below the one-pixel frame. With top_ at 3 and
// 16-pixel rows, y = 20 is row 4; y = 0 and the space below the last row give -1.
int CAutoCompleteList::RowAt(int y) const
{
    const int row = top_ + (y - 1) / itemHeight_;
    return y >= 1 && row < shown_.size() ? row : -1;
}

// The drop-down has a fixed screen position and does not follow the edit, so it closes once the
// owner's window has moved or changed size, or when no window of the application is active.
LRESULT CAutoCompleteList::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == kWatchTimer) {
        QWidget* window = owner_ ? owner_->window() : nullptr;
        if (!window || window->geometry() != ownerParentRect_ || !QApplication::activeWindow())
            Hide();
    }
    return 0;
}

void CAutoCompleteList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const int textRight = ScrollBarShown() ? scroll_->x() : width() - 1;
    // A last row that fits only partly is still drawn, although RowsPerPage does not count it.
    for (int row = top_; row < shown_.size() && (row - top_) * itemHeight_ < height(); ++row) {
        const QRect line(0, 1 + (row - top_) * itemHeight_, textRight, itemHeight_);
        if (row == selected_) {
            painter.fillRect(line, pal.color(QPalette::Highlight));
            painter.setPen(pal.color(QPalette::HighlightedText));
        } else {
            painter.setPen(pal.color(QPalette::Text));
        }
        const QRect textRect = line.adjusted(2, 0, 0, 0);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(shown_[row], Qt::ElideRight, textRect.width()));
    }
    // The size grip in the bottom-right corner.
    for (int i = 0; i < 20; i += 4) {
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(width() - 2 - i, height() - 2, width() - 2, height() - 2 - i);
    }
    painter.setPen(pal.color(QPalette::Text));
    // The frame comes last so that row highlights cannot cover it.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CAutoCompleteList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Holding the left button after the grip was pressed resizes the window to the mouse position,
    // but not below 64 pixels in width or one row plus the frame in height.
    if (event->buttons() & Qt::LeftButton && userSize_.isValid()) {
        resize(std::max(4 * 16, p.x()), std::max(itemHeight_ + 2, p.y()));
        return;
    }
    const int row = RowAt(p.y());
    if (row >= 0 && row != selected_)
        SetSelected(row);
}

void CAutoCompleteList::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton && p.x() > width() - 20 && p.y() > height() - 20) {
        userSize_ = size();  // the size grip: the user sizes the window from here on
        return;
    }
    if (event->button() != Qt::LeftButton || !rect().contains(p)) {
        Hide();
        return;
    }
    const int row = RowAt(p.y());
    if (row < 0)
        return;
    // The selection must be set before the message goes out, because TakeSelection reads it from
    // the list.
    SetSelected(row);
    platform::SendMessage(owner_->handle(), WM_AUTOCOMPLETE, kAutoCompleteTaken, kId);
    QPointer<CAutoCompleteList> self(this);
    // Hiding is delayed by half a second, during which the clicked row stays visible as selected.
    QTimer::singleShot(500, this, [self] {
        if (self)
            self->Hide();
    });
}

void CAutoCompleteList::resizeEvent(QResizeEvent*)
{
    Layout();
}

void CAutoCompleteList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        Hide();
}

// --- the edit ---

CAutoCompleteEdit::CAutoCompleteEdit(QWidget* parent) : QLineEdit(parent), platform::WindowBase(this)
{
    list_ = new CAutoCompleteList(this);
    // textEdited is emitted for user edits and not for setText, so text set by the program does
    // not open the drop-down.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString&) { OnChanged(); });
}

CAutoCompleteEdit::~CAutoCompleteEdit()
{
    // The list has no Qt parent that would delete it, so the edit has to.
    delete list_;
}

const platform::MessageMap* CAutoCompleteEdit::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CAutoCompleteEdit>(WindowBase::messageMap())
            .on(WM_AUTOCOMPLETE, &CAutoCompleteEdit::OnAutoComplete)
            .build();
    return &map;
}

// The order matters: setLineEdit gives the edit a default completer, and clearing it afterwards
// leaves this drop-down as the sole source of completions. The combo box takes ownership of the
// edit.
void CAutoCompleteEdit::Init(QComboBox* combo)
{
    if (combo) {
        combo->setEditable(true);
        combo->setLineEdit(this);
        combo->setCompleter(nullptr);
        combo_ = combo;
        kind_ = 2;
    } else {
        kind_ = 1;
    }
}

void CAutoCompleteEdit::SetMode(int flags)
{
    // ACM_SHOWALL on its own says nothing about what to match, so whole-text matching is added:
    // 0x10 becomes 0x11.
    if (flags == ACM_SHOWALL)
        flags = ACM_SHOWALL | ACM_WHOLETEXT;
    mode_ = flags;
    if (flags & ACM_PATH)
        delimiters_ = QString(kSeparator);
    list_->SetMatchAnywhere((flags & ACM_ANYWHERE) != 0);
}

void CAutoCompleteEdit::SetEntries(const QStringList& entries)
{
    if (kind_ < 0)
        return;
    QStringList sorted = entries;
    sorted.sort(Qt::CaseInsensitive);
    list_->SetCandidates(sorted);
}

// The entry goes to the end unsorted, which is enough because the lists for display are sorted
// when they are built.
void CAutoCompleteEdit::AddEntry(const QString& entry)
{
    if (kind_ < 0)
        return;
    list_->Candidates().append(entry);
}

// Besides dropping the entries, this makes ListFolder read its folder again, even the one it
// listed last.
void CAutoCompleteEdit::ClearEntries()
{
    list_->Candidates().clear();
}

// Has an effect only after SetMode has set ACM_FOLDERLIST; in that mode typing does not read
// folders, it filters this listing.
void CAutoCompleteEdit::SetPath(const QString& path)
{
    if (mode_ & ACM_FOLDERLIST)
        ListFolder(path);
}

void CAutoCompleteEdit::ListFolder(const QString& path)
{
    QString folder = path;
    // Cuts the text back to its folder: "/usr/lo" becomes "/usr/", and text without a separator
    // names no folder and is ignored.
    if (!folder.endsWith(kSeparator)) {
        const int cut = static_cast<int>(folder.lastIndexOf(kSeparator));
        folder = cut >= 0 ? folder.left(cut + 1) : QString();
    }
    if (folder.isEmpty())
        return;
    // Typing on within one folder reuses its listing instead of reading the disk at each key.
    if (folder == listedFolder_ && !list_->Candidates().isEmpty())
        return;
    listedFolder_ = folder;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    if (entries.isEmpty())
        return;
    QStringList candidates;
    for (const QFileInfo& entry : entries) {
        if (entry.isHidden())
            continue;
        const bool isFolder = entry.isDir();
        if (isFolder && (mode_ & ACM_NOFOLDERS))
            continue;
        if (!isFolder && (mode_ & ACM_FOLDERSONLY))
            continue;
        QString name = entry.fileName();
        if (isFolder)
            name += kSeparator;
        // Candidates must have the form of the typed text: bare names for ACM_FOLDERLIST,
        // otherwise full paths. The folder "lib" in "/usr/" becomes "lib/" or "/usr/lib/".
        candidates.append((mode_ & ACM_FOLDERLIST) ? name : folder + name);
    }
    list_->SetCandidates(candidates);
}

void CAutoCompleteEdit::Notify(WPARAM code)
{
    platform::SendMessage(parentHandle(), WM_AUTOCOMPLETE, code, static_cast<LPARAM>(controlId()));
}

void CAutoCompleteEdit::OnChanged()
{
    if (busy_)
        return;
    text_ = text();
    // The path modes are tested first and so take precedence over ACM_WORD here.
    if (mode_ & (ACM_PATH | ACM_FOLDERLIST)) {
        if (mode_ & ACM_FOLDERLIST) {
            // Completes a path only while the caret is at its end and it has at least three
            // characters: "/us" qualifies, "/u" or an edit in the middle hides the list.
            list_->ShowMatches(text_);
        } else if (text_.size() > 2 && cursorPosition() == text_.size()) {
            if (QFileInfo::exists(text_) || QFileInfo::exists(QFileInfo(text_).path()))
                ListFolder(text_);
            list_->ShowMatches(text_);
        } else {
            list_->Hide();
        }
    } else if (mode_ & ACM_WORD) {
        const auto [start, end] = autocomplete::WordAt(text_, cursorPosition(), delimiters_);
        list_->ShowMatches(text_.mid(start, end - start));
    } else {
        list_->ShowMatches(text_);
    }
    // Sent after the drop-down has been updated, and also when nothing matched.
    Notify(kAutoCompleteTyped);
}

void CAutoCompleteEdit::TakeSelection()
{
    const QString candidate = list_->SelectedText();
    // Without a selection the text stays as it is and the parent is not notified.
    if (list_->Selected() < 0)
        return;
    busy_ = true;
    if (mode_ & ACM_WORD) {
        // The word has to be located before setText, which moves the caret to the end of the text.
        const auto [start, end] = autocomplete::WordAt(text(), cursorPosition(), delimiters_);
        QString updated = text();
        updated.replace(start, end - start, candidate);
        setText(updated);
        int from = start;
        if (!separator_.isNull() && from > 0 && updated[from - 1] == separator_)
            --from;
        // Selecting the inserted word also leaves the caret at its end, so the next arrow key
        // finds and replaces this same word rather than the last one in the text.
        setSelection(from, start + static_cast<int>(candidate.size()) - from);
    } else {
        QString value = candidate;
        // A folder is entered without its trailing separator; typing "/" after it then lists that
        // folder's contents.
        if ((mode_ & ACM_PATH) && value.endsWith(kSeparator))
            value.chop(1);
        setText(value);
        setCursorPosition(static_cast<int>(value.size()));
    }
    // setText clears the modified flag, so it is set afterwards.
    setModified(true);
    text_ = text();
    busy_ = false;
    Notify(kAutoCompleteTaken);
}

LRESULT CAutoCompleteEdit::OnAutoComplete(WPARAM wParam, LPARAM)
{
    if (wParam == kAutoCompleteTaken)
        TakeSelection();
    return 0;
}

void CAutoCompleteEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // With the drop-down open these keys only close it and are not passed on; a second
            // press reaches the line edit.
            if (list_->isVisible()) {
                list_->Hide();
                update();
                return;
            }
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (!list_->isVisible() && (mode_ & ACM_SHOWALL) && text().isEmpty())
                list_->ShowAll();
            if (list_->isVisible()) {
                list_->Move(event->key());
                // Each step writes its candidate into the edit at once, and the list stays open
                // for the next key.
                TakeSelection();
                return;
            }
            break;
        default:
            break;
    }
    QLineEdit::keyPressEvent(event);
}

void CAutoCompleteEdit::focusOutEvent(QFocusEvent* event)
{
    list_->Hide();
    QLineEdit::focusOutEvent(event);
}

int CAutoCompleteEdit::AddString(const QString& text)
{
    // combo_ becomes null when the combo box is destroyed, so the kind alone does not prove there
    // is one.
    if (kind_ != 2 || !combo_)
        return -1;
    combo_->addItem(text);
    return combo_->count() - 1;
}

// The search begins after start and does not wrap: -1 covers all items, 2 begins with item 3.
int CAutoCompleteEdit::FindString(int start, const QString& text) const
{
    if (kind_ != 2 || !combo_)
        return -1;
    for (int i = std::max(0, start + 1); i < combo_->count(); ++i)
        if (combo_->itemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

int CAutoCompleteEdit::SelectString(int start, const QString& text)
{
    // A result of 0 or more implies that FindString found a combo box, so no further check is
    // needed.
    const int at = FindString(start, text);
    if (at >= 0)
        combo_->setCurrentIndex(at);
    return at;
}

void CAutoCompleteEdit::ShowDropDown(bool show)
{
    if (kind_ != 2 || !combo_)
        return;
    list_->Hide();  // the combo's own list replaces the drop-down
    show ? combo_->showPopup() : combo_->hidePopup();
}

void CAutoCompleteEdit::ResetContent()
{
    if (kind_ == 2 && combo_)
        combo_->clear();
}

int CAutoCompleteEdit::GetCurSel() const
{
    return kind_ == 2 && combo_ ? combo_->currentIndex() : -1;
}

QString CAutoCompleteEdit::GetLBText(int index) const
{
    return kind_ == 2 && combo_ ? combo_->itemText(index) : QString();
}

void CAutoCompleteEdit::SetDroppedWidth(int width)
{
    if (kind_ == 2 && combo_)
        combo_->view()->setMinimumWidth(width);
}
