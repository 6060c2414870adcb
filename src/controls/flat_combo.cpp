/*
 * Paints a flat editable combo box whose drop button follows the mouse, and keeps recent entries
 * in the profile. In the flat combo, mouse moves over the control or its edit field start a short
 * timer; moves and ticks both run HoverCheck, which compares the cursor with the button zone and
 * calls Draw. Draw stores a pending state, and the next paint hands it to the virtual DrawCombo,
 * which the image combo overrides with skin pictures. The history combo puts new entries on top
 * unless it sorts. Its profile LoadHistory must come before SaveHistory, which needs the section
 * and prefix remembered there.
 */
#include "controls/flat_combo.h"

#include "controls/skin_manager.h"
#include "core/registry_access.h"

#include <QBitmap>
#include <QCursor>
#include <QDataStream>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {
constexpr platform::UINT kHoverTimer = 1;
}

CCJFlatComboBox::CCJFlatComboBox(QWidget* parent) : QComboBox(parent), platform::WindowBase(this)
{
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The completion is this control's own; Qt's inline completer would fight it.
    setCompleter(nullptr);
    thumbWidth_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Until pictures are given, the drop arrow's own width is the hot zone.
    buttonWidth_ = thumbWidth_;
    // lineEdit() is null until setEditable(true) has made the field, so the hook comes after it.
    HookEdit();
}

CCJFlatComboBox::~CCJFlatComboBox() = default;

const platform::MessageMap* CCJFlatComboBox::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CCJFlatComboBox>(WindowBase::messageMap())
                                                .on(platform::WM_TIMER, &CCJFlatComboBox::OnTimer)
                                                .build();
    return &map;
}

void CCJFlatComboBox::HookEdit()
{
    if (QLineEdit* edit = lineEdit()) {
        edit->installEventFilter(this);
        edit->setMouseTracking(true);
        QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString&) {
            if (autoComplete_)
                CompleteEditText();
        });
    }
}

// Takes the first item that starts with the typed text, ignoring case, and selects the part that
// was not typed, so the next key replaces it. With "ab" typed and an item "Abcdef", the field
// shows "Abcdef" with four characters selected from position 2. Empty text matches nothing.
void CCJFlatComboBox::CompleteEditText()
{
    QLineEdit* edit = lineEdit();
    if (!edit)
        return;
    const QString text = edit->text();
    const int length = static_cast<int>(text.size());
    const bool hadSelection = edit->hasSelectedText();
    const int start = hadSelection ? edit->selectionStart() : edit->cursorPosition();
    const int end = hadSelection ? start + static_cast<int>(edit->selectedText().size()) : start;
    int found = -1;
    for (int i = 0; i < count() && !text.isEmpty(); ++i) {
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            found = i;
            break;
        }
    }
    // The field is rewritten below; blocking its signals keeps that from being reported as a
    // change.
    QSignalBlocker block(edit);
    if (found >= 0) {
        setCurrentIndex(found);
        edit->setText(itemText(found));
    } else {
        // setText moves the cursor to the end, so the old selection or cursor has to be put back.
        edit->setText(text);
        if (hadSelection)
            edit->setSelection(start, end - start);
        else
            edit->setCursorPosition(start);
    }
    // A selection that stopped short of the end of the typed text is kept as it was; otherwise the
    // completed tail is selected.
    if (end >= length || !hadSelection) {
        if (found >= 0)
            edit->setSelection(length, static_cast<int>(edit->text().size()) - length);
    } else {
        edit->setSelection(start, end - start);
    }
}

// Paints nothing itself: update() queues a paint, and of several calls before that paint the last
// state wins.
void CCJFlatComboBox::Draw(int state)
{
    pendingState_ = state;
    drawnState_ = state;
    update();
}

void CCJFlatComboBox::DrawCombo(int /*state*/, QPainter& painter)
{
    // The plain flat combo has no button pictures of its own: the image combo draws its button.
    if (!isVisible())
        return;
    const QRect client = rect();
    // A 3-pixel white frame in place of the sunken border, beside the button zone.
    const int zone = client.right() + 1 - buttonWidth_ + 1;
    // QRect::right() is the last column, hence the + 1. In a control 100 wide with a 17-pixel
    // button, zone is 99 + 1 - 17 + 1 = 84, so the bars cover columns 0 to 83 and overlap by one
    // the hot zone, which HoverCheck starts at 83.
    painter.fillRect(QRect(client.left(), client.top(), zone - client.left(), 3), Qt::white);
    painter.fillRect(QRect(client.left(), client.bottom() - 2, zone - client.left(), 3), Qt::white);
    painter.fillRect(QRect(client.left(), client.top(), 3, client.height()), Qt::white);
}

void CCJFlatComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    // With no state pending (0, as the states start at 1) the cursor decides, and here the whole
    // control counts as hot, not just the button zone. A pending state is used up by one paint.
    int state = rect().contains(mapFromGlobal(QCursor::pos())) ? kHot : kNormal;
    if (pendingState_) {
        state = pendingState_;
        pendingState_ = 0;
    }
    drawnState_ = state;
    DrawCombo(state, painter);
}

// Calls Draw once per change, with hot_ remembering that the hot state was drawn. The timer keeps
// running while the cursor rests in the zone, because a cursor that leaves the control sends it no
// further move. Once the cursor is outside or the left button is down, the timer stops until the
// next move.
void CCJFlatComboBox::HoverCheck()
{
    // Keeps a check entered while another is still running from acting on half-changed state.
    if (timerBusy_)
        return;
    timerBusy_ = true;
    QRect zone = rect();
    zone.setLeft(zone.right() + 1 - buttonWidth_);
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    if (leftDown_) {
        KillTimer(kHoverTimer);
        // Clearing hot_ makes the pressed state be drawn once per press, and lets a move after the
        // release draw the hot state again.
        if (hot_) {
            Draw(kPressed);
            hot_ = false;
        }
    } else if (!zone.contains(cursor)) {
        KillTimer(kHoverTimer);
        if (hot_) {
            Draw(kNormal);
            hot_ = false;
        }
    } else if (!hot_) {
        hot_ = true;
        Draw(kHot);
    }
    timerBusy_ = false;
}

LRESULT CCJFlatComboBox::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == kHoverTimer)
        HoverCheck();
    return 0;
}

void CCJFlatComboBox::mouseMoveEvent(QMouseEvent* event)
{
    // Started at each move, because HoverCheck may have stopped it.
    SetTimer(kHoverTimer, 10);
    HoverCheck();
    QComboBox::mouseMoveEvent(event);
}

void CCJFlatComboBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftDown_ = true;
    update();
    QComboBox::mousePressEvent(event);
}

void CCJFlatComboBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftDown_ = false;
    update();
    QComboBox::mouseReleaseEvent(event);
}

void CCJFlatComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    hasFocus_ = true;
    // Focus draws the hot state without setting hot_, so DrawnState() can say hot while IsHot() is
    // false.
    Draw(kHot);
}

void CCJFlatComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    hasFocus_ = false;
    Draw(kNormal);
}

// The edit field gets its keys and moves before the combo does. Returning true drops a key press,
// so the plain combo takes no typing while the image combo does; moves over the field have to
// start the hover check from here.
bool CCJFlatComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit()) {
        if (event->type() == QEvent::KeyPress && SwallowsKeys())
            return true;
        if (event->type() == QEvent::MouseMove) {
            SetTimer(kHoverTimer, 10);
            HoverCheck();
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// --- image combo ---

CImageFlatCombo::CImageFlatCombo(QWidget* parent) : CCJFlatComboBox(parent)
{
    // DrawCombo places the picture with the same 18; change both together, or the hot zone and the
    // picture drift apart.
    buttonWidth_ = 18;
    BuildImages();
}

const platform::MessageMap* CImageFlatCombo::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CImageFlatCombo>(CCJFlatComboBox::messageMap())
            .on(WM_VEXO_SKINCHANGED, &CImageFlatCombo::OnSkinChanged)
            .build();
    return &map;
}

// Empties the list first, so a skin without this part leaves HasImages() false and DrawCombo draws
// nothing. The part is cut every 16 pixels, so the three images DrawCombo uses need a width of at
// least 48.
void CImageFlatCombo::BuildImages()
{
    images_ = CImageList();
    const CBitmap* part = GetSkinManager()->GetPart(77);
    if (!part || part->isNull())
        return;
    images_.Create(16, 16, ILC_COLOR32, 4, 1);
    images_.Add(part, platform::kColourKey);
}

LRESULT CImageFlatCombo::OnSkinChanged(WPARAM, LPARAM)
{
    // The list holds its own copy of the old pixels, so it is rebuilt before the repaint.
    BuildImages();
    update();
    return 0;
}

void CImageFlatCombo::DrawCombo(int state, QPainter& painter)
{
    if (!HasImages())
        return;
    // The pictures lie in the order normal, pressed, hot, which differs from the order of the
    // State values.
    const int image = state == kHot ? 2 : state == kPressed ? 1 : 0;
    // The images were added with the key colour as their mask: it never shows.
    QPixmap picture = QPixmap::fromImage(images_.GetImage(image));
    picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
    // In a control 100 wide the 16-pixel picture starts at x = 82, leaving two columns free at the
    // right.
    painter.drawPixmap(rect().right() + 1 - 18, rect().top() + 2, picture);
}

// --- history combo ---

CHistoryCombo::CHistoryCombo(bool allowSort, QWidget* parent)
    : QComboBox(parent), platform::WindowBase(this), allowSort_(allowSort)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
}

QStringList CHistoryCombo::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items.append(itemText(i));
    return items;
}

// Puts the trimmed text on top, drops its older duplicate and cuts the list from the end. With a
// maximum of 3, adding "c" to b, c, d gives c, b, d, and adding "a" then gives a, c, b. With a
// maximum of 0 nothing stays and the result is -1.
int CHistoryCombo::AddString(const QString& text)
{
    const QString trimmed = text.trimmed();
    insertItem(0, trimmed);
    for (int i = 1; i < count(); ++i) {
        if (itemText(i) == trimmed) {
            removeItem(i);
            break;
        }
    }
    while (count() > maxItems_)
        removeItem(count() - 1);
    // Sorting follows the cut, so a new entry that sorts last is not the one removed.
    if (allowSort_)
        model()->sort(0);
    const int at = findText(trimmed, Qt::MatchExactly);
    setCurrentIndex(at);
    return at;
}

QString CHistoryCombo::LastEntryName() const
{
    if (!lastName_.isEmpty())
        return lastName_;
    // The bare prefix cannot clash with the numbered entries, which have a digit after it.
    return prefix_.isEmpty() ? QStringLiteral("Last") : prefix_;
}

void CHistoryCombo::SelectOrSet(const QString& text)
{
    const int at = findText(text, Qt::MatchExactly);
    if (at >= 0)
        setCurrentIndex(at);
    else if (isEditable())
        setEditText(text);
}

// Reads prefix0, prefix1 and so on up to the first missing or empty value, so a gap ends the list.
// An empty section or prefix leaves the current items and settings untouched.
QString CHistoryCombo::LoadHistory(const QString& section, const QString& prefix, bool restoreLast,
                                   const QString& lastName)
{
    if (section.isEmpty() || prefix.isEmpty())
        return QString();
    clear();
    section_ = section;
    prefix_ = prefix;
    restoreLast_ = restoreLast;
    lastName_ = lastName;
    for (int n = 0; count() < maxItems_; ++n) {
        const QString value = RegReadString(section_, QStringLiteral("%1%2").arg(prefix_).arg(n), true, true);
        if (value.isEmpty())
            break;
        addItem(value);
    }
    QString last;
    if (restoreLast_) {
        last = RegReadString(section_, LastEntryName(), true, true);
        if (!last.isEmpty())
            SelectOrSet(last);
    }
    return last;
}

void CHistoryCombo::LoadHistory(const QStringList& items, bool selectFirst)
{
    clear();
    for (const QString& item : items)
        if (count() < maxItems_)
            addItem(item);
    if (selectFirst && count() > 0)
        setCurrentIndex(0);
}

// Each character of `separators` splits, and empty pieces are dropped: "a;;b" with ";" gives a and
// b.
void CHistoryCombo::LoadHistory(const QString& text, const QString& select, const QString& separators)
{
    QStringList items;
    QString current;
    for (const QChar c : text) {
        if (separators.contains(c)) {
            if (!current.isEmpty())
                items.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        items.append(current);
    LoadHistory(items, false);
    if (!select.isEmpty())
        SelectOrSet(select);
}

void CHistoryCombo::SaveHistory(bool addCurrentFirst)
{
    if (section_.isEmpty())
        return;
    if (addCurrentFirst && !currentText().trimmed().isEmpty())
        AddString(currentText());
    const int written = std::min(count(), maxItems_ + 1);
    for (int n = 0; n < written; ++n)
        RegWriteString(section_, QStringLiteral("%1%2").arg(prefix_).arg(n), itemText(n), true, true);
    // Removes what a longer list left behind, or LoadHistory would read on into it. With five
    // entries stored and three written now, numbers 3 and 4 are deleted and the loop ends at 5.
    for (int n = written; n < 1000; ++n) {
        const QString name = QStringLiteral("%1%2").arg(prefix_).arg(n);
        if (RegReadString(section_, name, true, true).isEmpty())
            break;
        RegDeleteValue(section_, name, true, true);
    }
    if (restoreLast_)
        RegWriteString(section_, LastEntryName(), currentText(), true, true);
}

// Deletes up to the first gap, as loading reads. Without a section just the visible list is
// cleared.
void CHistoryCombo::ClearHistory(bool deleteProfileEntries)
{
    clear();
    if (!deleteProfileEntries || section_.isEmpty())
        return;
    for (int n = 0; n < 1000; ++n) {
        const QString name = QStringLiteral("%1%2").arg(prefix_).arg(n);
        if (RegReadString(section_, name, true, true).isEmpty())
            break;
        RegDeleteValue(section_, name, true, true);
    }
    RegDeleteValue(section_, LastEntryName(), true, true);
}

void CHistoryCombo::SetMaxHistoryItems(int maximum)
{
    // A negative maximum counts as 0. The profile keeps its entries until the next SaveHistory.
    maxItems_ = std::max(0, maximum);
    while (count() > maxItems_)
        removeItem(count() - 1);
}

void CHistoryCombo::StoreValue(bool ignoreEmpty)
{
    const QString text = currentText();
    if (ignoreEmpty && text.trimmed().isEmpty())
        return;
    AddString(text);
}

QString CHistoryCombo::GetHistoryString(bool addCurrentFirst, const QString& separators)
{
    if (addCurrentFirst && !currentText().trimmed().isEmpty())
        AddString(currentText());
    // Joins with the first separator alone; the splitting LoadHistory accepts any of them.
    const QString joiner = separators.isEmpty() ? QString() : QString(separators.front());
    return Items().join(joiner);
}

void CHistoryCombo::Serialize(QDataStream& stream, bool storing, bool addCurrentFirst)
{
    if (storing) {
        // Taken before AddString, which replaces the field's text by the trimmed entry, so the
        // text is stored as typed.
        const QString text = currentText();
        if (addCurrentFirst && !text.trimmed().isEmpty())
            AddString(text);
        // The count has 16 bits, so the loop must stop at the same 65535 for a reader to stay in
        // step.
        stream << static_cast<quint16>(std::min(count(), 0xFFFF));
        for (int i = 0; i < std::min(count(), 0xFFFF); ++i)
            stream << itemText(i);
        stream << text;
        return;
    }
    quint16 n = 0;
    stream >> n;
    clear();
    // A stream that ends early stops the loop instead of adding empty items up to the count.
    for (int i = 0; i < n && stream.status() == QDataStream::Ok; ++i) {
        QString item;
        stream >> item;
        addItem(item);
    }
    QString text;
    stream >> text;
    SelectOrSet(text);
}
