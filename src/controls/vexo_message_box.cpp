/*
 * Runs a modal message box whose type bits choose the buttons, the icon, the smallest width and
 * the letter keys. OnInitDialog creates the buttons, loads their images and the icon, then
 * measures the text and places the buttons; a later size change repeats the last two steps. Text
 * is split into grapheme clusters, and the widths measured for wrapping are also the ones used for
 * painting, so both agree. A click, a letter key or Enter ends in OnButton, which stores the
 * result that DoModal returns. The free functions at the end wrap this in one call and answer 0 at
 * once while the program is closing.
 */
#include "controls/vexo_message_box.h"

#include "controls/drawing_helpers.h"
#include "controls/skin_manager.h"
#include "platform/font.h"
#include "platform/message_queue.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <limits>

using namespace platform;

namespace msgbox {

namespace {
// Each entry holds the caption, the first of four consecutive skin parts and the result code. "OK"
// starts at part 12, so SetupImages gives it parts 12 to 15. The two Cancel entries differ in
// caption only.
constexpr ButtonSpec kOk = {"OK", 12, IDOK};
constexpr ButtonSpec kCancelUpper = {"CANCEL", 16, IDCANCEL};
constexpr ButtonSpec kCancel = {"Cancel", 16, IDCANCEL};
constexpr ButtonSpec kYes = {"Yes", 32, IDYES};
constexpr ButtonSpec kNo = {"No", 36, IDNO};
constexpr ButtonSpec kYesAll = {"Yes All", 40, IDYESALL};
constexpr ButtonSpec kNoAll = {"No All", 44, IDNOALL};

// The order within a set is the order on screen from left to right. It also fixes the index by
// which m_buttons, m_results, the default button and ButtonOfKey refer to a button, so a reordered
// set needs ButtonOfKey changed with it.
constexpr ButtonSpec kSetOk[] = {kOk};
constexpr ButtonSpec kSetOkCancel[] = {kOk, kCancelUpper};
constexpr ButtonSpec kSetYesNoCancel[] = {kYes, kNo, kCancel};
constexpr ButtonSpec kSetYesNo[] = {kYes, kNo};
constexpr ButtonSpec kSetYesYesAllNoNoAll[] = {kYes, kYesAll, kNo, kNoAll};
constexpr ButtonSpec kSetYesYesAllNo[] = {kYes, kYesAll, kNo};
constexpr ButtonSpec kSetYesNoNoAll[] = {kYes, kNo, kNoAll};
}  // namespace

// Only the low four bits select the set; icon and option bits are masked off. The array returned
// is static, so the caller does not free it, and its count is at least 1, which lets OnInitDialog
// rely on button 0.
const ButtonSpec* ButtonsOfType(unsigned type, int* count)
{
    switch (type & 0x0F) {
        case VMB_OKCANCEL:
            *count = 2;
            return kSetOkCancel;
        case VMB_YESNOCANCEL:
            *count = 3;
            return kSetYesNoCancel;
        case VMB_YESNO:
            *count = 2;
            return kSetYesNo;
        case VMB_YESYESALLNONOALL:
            *count = 4;
            return kSetYesYesAllNoNoAll;
        case VMB_YESYESALLNO:
            *count = 3;
            return kSetYesYesAllNo;
        case VMB_YESNONOALL:
            *count = 3;
            return kSetYesNoNoAll;
        default:
            // 0, the system's Abort/Retry/Ignore (2) and Retry/Cancel (5) sets, and unknown types:
            // one OK button.
            *count = 1;
            return kSetOk;
    }
}

// The smallest x at which the text area may end, so that a short text still leaves room for the
// button row. It grows by 83 per button: 94, 177, 260, 343. With 0 there is no minimum from the
// buttons, and MeasureText's own least width of 200 still applies.
int MinimumTextRight(unsigned type)
{
    switch (type & 0x0F) {
        case 0:
            return 94;
        case 1:
        case 4:
        case 5:
            return 177;
        case 2:
        case 3:
        case 7:
        case 8:
            return 260;
        case 6:
            return 343;
        default:
            return 0;
    }
}

// The icon is chosen by bits 4 to 7, independently of the buttons. With -1 SetupImages loads no
// icon and the text starts at the plain margin.
int IconPartOfType(unsigned type)
{
    switch (type & 0xF0) {
        case VMB_ICONSTOP:
            return 111;
        case VMB_ICONQUESTION:
            return 109;
        case VMB_ICONEXCLAMATION:
            return 112;
        case VMB_ICONINFORMATION:
            return 110;
        default:
            return -1;
    }
}

// Gives the index of the button within its set, or -1 when the letter means nothing there. Y and N
// stand for Yes and No, A for Yes All and L for No All. Case does not matter.
int ButtonOfKey(unsigned type, QChar letter)
{
    const unsigned set = type & 0x0F;
    switch (letter.toUpper().unicode()) {
        case 'O':
            return (set == 0 || set == 1) ? 0 : -1;
        case 'C':
            return set == 1 ? 1 : -1;
        case 'Y':
            return (set == 3 || set == 4 || set == 6 || set == 7 || set == 8) ? 0 : -1;
        case 'N':
            // No directly follows Yes in these sets; in sets 6 and 7 Yes All stands between them,
            // which moves No to index 2.
            if (set == 3 || set == 4 || set == 8)
                return 1;
            return (set == 6 || set == 7) ? 2 : -1;
        case 'A':
            return (set == 6 || set == 7) ? 1 : -1;
        case 'L':
            if (set == 6)
                return 3;
            return set == 8 ? 2 : -1;
        default:
            return -1;
    }
}

namespace {
// A grapheme cluster of the text (what the reader sees as one character: a surrogate pair, a
// letter with its marks, an emoji sequence, a carriage return with its line feed).
struct Cluster {
    // Offsets and lengths count UTF-16 units of the text, so an emoji stored as a surrogate pair
    // has length 2.
    int start;
    int length;
};

// Walks the boundaries from the start of the text; the finder answers -1 past the last one, which
// ends the loop. An empty text gives an empty list.
QList<Cluster> ClustersOf(const QString& text)
{
    QList<Cluster> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (end > start)
            clusters.append(Cluster{start, static_cast<int>(end) - start});
        start = static_cast<int>(end);
    }
    // Whatever lies behind the last boundary found becomes one final cluster, so no part of the
    // text is lost.
    if (start < text.size())
        clusters.append(Cluster{start, static_cast<int>(text.size()) - start});
    return clusters;
}
// The lines made of clusters (by their numbers), with the place and width of each.
QList<TextLine> LinesOf(const QList<QList<int>>& made, const QList<Cluster>& clusters,
                        const QList<int>& widths)
{
    QList<TextLine> lines;
    lines.reserve(made.size());
    for (const QList<int>& clustersOfLine : made) {
        TextLine out;
        for (int k : clustersOfLine) {
            // The measured width travels with the cluster, so painting advances by the same amount
            // the wrapping counted.
            out.clusters.append(TextCluster{clusters.at(k).start, clusters.at(k).length, widths.at(k)});
            out.width += widths.at(k);
        }
        lines.append(out);
    }
    return lines;
}
}  // namespace

// Fills each line as far as it goes and breaks before the word that does not fit. With 10 pixels
// per character and a width of 50, "abc defg" fits up to "d"; at "e" the "d" is taken back, giving
// "abc" and "defg". A single word "abcdefg" is cut into "abcde" and "fg". There is at least one
// line in the result, even for an empty text.
QList<TextLine> WrapText(const QString& text, int width, const std::function<int(QStringView)>& advance)
{
    const QList<Cluster> clusters = ClustersOf(text);
    const auto viewOf = [&](int k) {
        return QStringView(text).mid(clusters.at(k).start, clusters.at(k).length);
    };
    QList<int> widths;
    widths.reserve(clusters.size());
    for (int k = 0; k < clusters.size(); ++k)
        widths.append(advance(viewOf(k)));
    const auto isBlank = [&](int k) { return viewOf(k) == QLatin1String(" "); };
    const auto widthOf = [&](const QList<int>& line) {
        int sum = 0;
        for (int k : line)
            sum += widths.at(k);
        return sum;
    };
    // Lines as clusters while they are made.
    QList<QList<int>> made;
    QList<int> line;
    int lineWidth = 0;
    // The line began where the text was wrapped: blanks at its start are not drawn, and while it
    // is empty a line break in the text adds no line of its own.
    bool wrapped = false;
    // Blanks at the end of a line are dropped before it is stored, so they do not count in its
    // width and cannot push a centred line off the middle.
    const auto endLine = [&](bool byWrap) {
        while (!line.isEmpty() && isBlank(line.last()))
            line.removeLast();
        made.append(line);
        line.clear();
        lineWidth = 0;
        wrapped = byWrap;
    };
    const int n = static_cast<int>(clusters.size());
    for (int i = 0; i < n; ++i) {
        const QStringView cluster = viewOf(i);
        if (cluster == QLatin1String("\r\n") || cluster == QLatin1String("\n")) {
            // A line break straight after a wrap is swallowed, as the new line has already begun:
            // in "abcde \nf" at five characters per line, the blank wraps and the break adds no
            // empty line. Clearing the flag makes a second break count, so a blank line in the
            // text survives.
            if (wrapped && line.isEmpty())
                wrapped = false;
            else
                endLine(false);
            // The next character starts the new line, unless it is a blank.
            if (i + 1 < n && isBlank(i + 1))
                ++i;
            continue;
        }
        if (wrapped && line.isEmpty() && isBlank(i))
            continue;
        const int w = widths.at(i);
        // An empty line takes the cluster even if it is too wide, so every cluster is placed and a
        // very narrow width still makes progress.
        if (lineWidth + w > width && !line.isEmpty()) {
            if (isBlank(i)) {
                endLine(true);
                continue;
            }
            // The word being written goes down whole, when something stands before its blanks.
            qsizetype wordStart = line.size();
            while (wordStart > 0 && !isBlank(line.at(wordStart - 1)))
                --wordStart;
            // Steps back over the blanks before the word. If nothing but blanks precedes it,
            // headEnd reaches 0 and the word stays on this line to be cut at the edge.
            qsizetype headEnd = wordStart;
            while (headEnd > 0 && isBlank(line.at(headEnd - 1)))
                --headEnd;
            if (headEnd > 0) {
                // The word is copied before the line is cut back to its head, because the cut
                // removes it.
                const QList<int> word = line.mid(wordStart);
                line.resize(headEnd);
                endLine(true);
                line = word;
                lineWidth = widthOf(word);
            }
            // A word wider than a whole line is broken where it reaches the edge, between two
            // characters.
            if (lineWidth + w > width && !line.isEmpty())
                endLine(true);
        }
        line.append(i);
        lineWidth += w;
    }
    // Stores the last line, also when it is empty: "a\n" gives two lines. Only the empty line left
    // behind by a wrap at the very end is dropped.
    if (!(wrapped && line.isEmpty()))
        endLine(false);

    return LinesOf(made, clusters, widths);
}

}  // namespace msgbox

using namespace msgbox;

namespace {
// Template 528 is 159 × 69 dialog units in Tahoma 8 (6 × 13 base units).
constexpr int kTemplateWidth = 159 * 6 / 4;
// Integer division gives 238 × 112 pixels. This is just the size before OnInitDialog fits the box
// to its text.
constexpr int kTemplateHeight = 69 * 13 / 8;

QFont MessageFont()
{
    QFont font = CreateFont(-12, FW_NORMAL, QStringLiteral("Tahoma"));
    // Korean messages take NanumGothic's glyphs.
    QStringList families = font.families();
    // setFamilies replaces the whole list, so the base family must be in it first; the Korean font
    // is then the fallback for glyphs it lacks.
    if (families.isEmpty())
        families << font.family();
    families << QStringLiteral("NanumGothic");
    font.setFamilies(families);
    return font;
}
}  // namespace

// Prepares the box without its buttons, which need the type's set and are created in OnInitDialog.
// The check box exists for every type but stays hidden unless VMB_DONTSHOWAGAIN is set, so later
// code can use it without a null test.
CVexoMessageBox::CVexoMessageBox(const QString& text, unsigned type, QWidget* parent, const QString& title,
                                 int defaultButton)
    : CSkinDialog(IDD_VEXO_MESSAGEBOX, parent != nullptr ? parent : QApplication::activeWindow(),
                  title.isEmpty() ? QString::fromUtf16(kDefaultCaption) : title),
      m_strText(text),
      m_nType(type)
{
    // The default button is an index counted from 0; values outside 1 to 3 mean the first button.
    m_nDefaultButton = (defaultButton >= 1 && defaultButton <= 3) ? defaultButton : 0;
    // Must be read before the box is shown, since afterwards the focus lies on one of its own
    // controls. The destructor gives the focus back to this widget.
    m_pFocusWnd = QApplication::focusWidget();
    setModal(true);
    resize(kTemplateWidth, kTemplateHeight);
    m_fontText = MessageFont();
    m_pCheck = new QCheckBox(QStringLiteral("다음부터 이 메시지 창을 띄우지 않음"), this);
    m_pCheck->setGeometry(kMargin, 0, 250, 21);
    m_pCheck->hide();
    m_pCheck->installEventFilter(this);
    // The check box sits on the box's own light background in black text.
    QPalette palette = m_pCheck->palette();
    palette.setColor(QPalette::Window, QColor(248, 248, 248));
    palette.setColor(QPalette::WindowText, Qt::black);
    m_pCheck->setPalette(palette);
    m_pCheck->setAutoFillBackground(true);
    if (QWidget* owner = parentWidget())
        move(owner->mapToGlobal(QPoint(0, 0)));
}

CVexoMessageBox::~CVexoMessageBox()
{
    if (m_pFocusWnd != nullptr)
        m_pFocusWnd->setFocus(Qt::OtherFocusReason);
}

const MessageMap* CVexoMessageBox::messageMap() const
{
    // The four buttons use consecutive ids, so one handler serves them all and gets the index by
    // subtracting the first id.
    static const MessageMap map =
        MessageMapOf<CVexoMessageBox>(CSkinDialog::messageMap())
            .onCommandRange(IDC_MSGBOX_BUTTON1, IDC_MSGBOX_BUTTON1 + 3, &CVexoMessageBox::OnButtonCommand)
            .build();
    return &map;
}

void CVexoMessageBox::OnButtonCommand(UINT id)
{
    OnButton(static_cast<int>(id) - IDC_MSGBOX_BUTTON1);
}

// Buttons fill the array from index 0 without gaps, so the count also serves as the end of the
// index range in LayoutButtons.
int CVexoMessageBox::ButtonCount() const
{
    int count = 0;
    for (CSkinButton* button : m_buttons)
        count += button != nullptr ? 1 : 0;
    return count;
}

CSkinButton* CVexoMessageBox::Button(int index)
{
    return (index >= 0 && index < 4) ? m_buttons[static_cast<size_t>(index)] : nullptr;
}

// The base class's return value is not used; the result is the one OnButton stored.
int CVexoMessageBox::DoModal()
{
    CSkinDialog::DoModal();
    return m_nResult;
}

// The order matters: the icon must be loaded before the final measure because it moves the text to
// the right, and the text must be measured before the buttons are placed below it.
bool CVexoMessageBox::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    // The first size notice measures the text before the icon is known.
    if (m_rcText.isNull())
        MeasureText();
    m_pCheck->setFont(m_fontText);
    if (m_nType & VMB_DONTSHOWAGAIN) {
        const int b = m_rcText.isNull() ? kTextTop : m_rcText.y() + m_rcText.height();
        m_pCheck->setGeometry(kMargin, b + 25, 250, 21);
        m_pCheck->show();
    }
    int count = 0;
    const ButtonSpec* specs = ButtonsOfType(m_nType, &count);
    for (int k = 0; k < count; ++k) {
        auto* button = new CSkinButton(this);
        button->Create(QString::fromLatin1(specs[k].text), QRect(0, 0, kButtonWidth, kButtonHeight), this,
                       IDC_MSGBOX_BUTTON1 + k);
        // Lets eventFilter see keys pressed while this button has the focus.
        button->installEventFilter(this);
        m_buttons[static_cast<size_t>(k)] = button;
        m_results[static_cast<size_t>(k)] = specs[k].result;
    }
    SetupImages();
    MeasureText();
    LayoutButtons();
    for (CSkinButton* button : m_buttons) {
        if (button == nullptr)
            continue;
        button->ShowText(false);
        button->SetFocusRect(true, 0);
    }
    // A default index beyond the set finds no button and falls back to the first: index 2 with Yes
    // and No gives Yes. SetDefault matters as well as the focus, because OnOK looks for the
    // default button.
    CSkinButton* preferred = m_buttons[static_cast<size_t>(m_nDefaultButton)];
    if (preferred == nullptr)
        preferred = m_buttons[0];
    preferred->setFocus(Qt::OtherFocusReason);
    preferred->SetDefault(true);
    const int bottom = m_buttons[0]->geometry().bottom() + 1;
    resize(m_rcText.x() + m_rcText.width() + kMargin, bottom + 15);
    // The final layout for the new size (a hidden window gets its size notice only when shown).
    MeasureText();
    LayoutButtons();
    KeepOnScreen();
    return false;
}

// Any earlier icon is released first, so HasBitmap afterwards tells whether this type has one. The
// icon is a copy held by the box, while the button images come straight from the skin manager's
// parts.
void CVexoMessageBox::SetupImages()
{
    CSkinManager* skin = GetSkinManager();
    m_bmpIcon.DeleteObject();
    const int iconPart = IconPartOfType(m_nType);
    if (iconPart >= 0)
        CopyBitmap(skin->GetPart(iconPart), &m_bmpIcon);
    int count = 0;
    const ButtonSpec* specs = ButtonsOfType(m_nType, &count);
    for (int k = 0; k < count; ++k) {
        if (CSkinButton* button = m_buttons[static_cast<size_t>(k)]) {
            const int first = specs[k].firstPart;
            button->SetBitmaps(skin->GetPart(first), skin->GetPart(first + 1), skin->GetPart(first + 2),
                               skin->GetPart(first + 3), kButtonWidth, kButtonHeight);
        }
    }
}

// Tries the screen under the box's centre, then the one under its corner, then the primary screen.
// The result is empty when there is no screen at all, and both callers test for that.
QRect CVexoMessageBox::ScreenArea() const
{
    QScreen* screen = QGuiApplication::screenAt(geometry().center());
    if (screen == nullptr)
        screen = QGuiApplication::screenAt(pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

// Corrects the right and bottom edges first and the left and top last, so these win when the box
// is larger than the screen. For an area of 0 to 999, a frame from 300 to 1499 would be shifted by
// -500; its left edge would then be at -200, so the shift becomes -300 and the frame starts at 0.
void CVexoMessageBox::KeepOnScreen()
{
    const QRect area = ScreenArea();
    if (area.isEmpty())
        return;
    const QRect frame = frameGeometry();
    QPoint shift;
    if (frame.right() > area.right())
        shift.rx() = area.right() - frame.right();
    if (frame.left() + shift.x() < area.left())
        shift.rx() = area.left() - frame.left();
    if (frame.bottom() > area.bottom())
        shift.ry() = area.bottom() - frame.bottom();
    if (frame.top() + shift.y() < area.top())
        shift.ry() = area.top() - frame.top();
    if (!shift.isNull())
        move(pos() + shift);
}

// Computes the lines, their count and the text rectangle without changing the window's size, so it
// can be called from resizeEvent. The one-pixel bitmap exists only to give the font a device
// context to be measured in.
void CVexoMessageBox::MeasureText()
{
    Bitmap scratch(1, 1);
    DeviceContext dc(scratch);
    dc.selectFont(m_fontText);
    m_sizeText = dc.textExtent(m_strText);
    const int lineHeight = std::max(m_sizeText.height(), 1);
    const int left = m_bmpIcon.HasBitmap() ? m_bmpIcon.width() + 31 : kMargin;
    int top = kTextTop;
    // The text is as wide as its longest line, but the box never gets wider than the screen: a
    // longer line is wrapped. Lines are painted one character at a time, so a line's width is the
    // sum of its characters.
    const QRect area = ScreenArea();
    const int frameExtra = frameGeometry().width() - width();
    // The limit is the screen's width less the window frame. Without a screen a huge value takes
    // its place, so in practice only the text's own line breaks count.
    const int screenWidth = area.isEmpty() ? std::numeric_limits<int>::max() / 2 : area.width() - frameExtra;
    const int wrapWidth = std::max(1, screenWidth - left - kMargin);
    const QFontMetrics metrics(m_fontText);
    m_lines = WrapText(m_strText, wrapWidth, [&metrics](QStringView cluster) {
        return metrics.horizontalAdvance(cluster.toString());
    });
    int widest = 0;
    for (const TextLine& line : m_lines)
        widest = std::max(widest, line.width);
    int right = left + widest;
    m_nLineCount = std::max(1, static_cast<int>(m_lines.size()));
    int bottom = top + m_nLineCount * lineHeight + (m_nLineCount - 1) * m_nLineSpacing;

    int least = MinimumTextRight(m_nType);
    if (m_nType & VMB_DONTSHOWAGAIN)
        least = std::max(least, 271);
    right = std::max(right, least);

    // An icon reaching lower than the text moves the text down by half the difference, which
    // centres it beside the icon: 20 pixels of difference shift it by 10.
    if (m_bmpIcon.HasBitmap() && bottom < m_bmpIcon.height() + kTextTop) {
        const int shift = (m_bmpIcon.height() + kTextTop - bottom) / 2;
        top += shift;
        bottom += shift;
    }
    // The minimum size of 200 × 50 comes after the centring and extends the rectangle to the right
    // and downwards only, so the text's top stays where it was.
    if (right - left < 200)
        right = left + 200;
    if (bottom - top < 50)
        bottom = top + 50;
    m_rcText = QRect(left, top, right - left, bottom - top);
}

// Returns at once while there are no buttons, because size events can arrive before OnInitDialog
// has created them.
void CVexoMessageBox::LayoutButtons()
{
    if (m_buttons[0] == nullptr)
        return;
    int b = m_rcText.y() + m_rcText.height();
    if (m_bmpIcon.HasBitmap() && b < m_bmpIcon.height() + kTextTop)
        b = m_bmpIcon.height() + kTextTop;
    // isVisibleTo answers whether the check box would show along with the box, so it already holds
    // before the box is on screen. With the text ending at b, the check box starts at b + 25, is
    // 21 high, and the buttons follow at b + 56.
    const int top = m_pCheck->isVisibleTo(this) ? m_pCheck->geometry().bottom() + 1 + 10 : b + 15;
    const int w = width();
    const int count = ButtonCount();
    if (count == 1) {
        m_buttons[0]->move((w - kButtonWidth) / 2, top);
    } else {
        // Places the row from the right margin leftwards: k = 0 is the last button of the set, and
        // button 0 ends up leftmost. A single button is centred instead.
        for (int k = 0; k < count; ++k)
            m_buttons[static_cast<size_t>(count - 1 - k)]->move(w - kMargin - kButtonWidth - kButtonStep * k,
                                                                top);
    }
    const int wantedHeight = m_buttons[0]->geometry().bottom() + 1 + 15;
    int wantedWidth = w;
    // Four buttons can be wider than the text. If the first one would start 30 pixels left of the
    // margin, the box becomes 30 pixels wider, and the next layout puts it on the margin.
    if (count == 4 && m_buttons[0]->x() < kMargin)
        wantedWidth += kMargin - m_buttons[0]->x();
    // Resizing can lead back here through resizeEvent, so it is done only when the size really
    // differs; this ends the recursion once the layout fits.
    if (wantedHeight != height() || wantedWidth != w)
        resize(wantedWidth, wantedHeight);
}

void CVexoMessageBox::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    MeasureText();
    LayoutButtons();
}

// Turns the wrapped lines into positions, using the line step that MeasureText allowed for. A
// single line is centred in the text rectangle, so a line of 80 in a width of 200 starts 60 pixels
// in; several lines are all aligned left.
QList<CVexoMessageBox::Glyph> CVexoMessageBox::LayoutCharacters() const
{
    QList<Glyph> glyphs;
    const int step = m_sizeText.height() + m_nLineSpacing;
    int y = m_rcText.y();
    for (const TextLine& line : m_lines) {
        int x = m_rcText.x();
        if (m_lines.size() == 1)
            x += std::max(0, (m_rcText.width() - line.width) / 2);
        for (const TextCluster& cluster : line.clusters) {
            glyphs.append(Glyph{m_strText.mid(cluster.start, cluster.length), QPoint(x, y), cluster.width});
            x += cluster.width;
        }
        y += step;
    }
    return glyphs;
}

void CVexoMessageBox::OnPaintContent(DeviceContext& dc)
{
    if (m_bmpIcon.HasBitmap())
        // The icon parts are masked bitmaps: their key colour shows the box's background.
        DrawBitmapTransparent(dc, &m_bmpIcon, kMargin, kTextTop, kColourKey);
    dc.selectFont(m_fontText);
    dc.setTextColor(RGB(0, 0, 0));
    dc.setBkColor(kBackground);
    dc.setBkMode(OPAQUE);
    // Each character is drawn where the measure put it, whole, so the text lies where the box
    // made room for it (a string drawn at once may take another width than its characters).
    for (const Glyph& glyph : LayoutCharacters()) {
        QRect r(glyph.at, QSize(glyph.width, m_sizeText.height()));
        // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter, and
        // DT_NOCLIP lets a glyph reach slightly beyond its measured width.
        dc.drawText(glyph.text, r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    }
}

// Clicks, letter keys and Enter all meet here. The result and the check state are stored before
// accept() closes the box; an index without a button is ignored and the box stays open.
void CVexoMessageBox::OnButton(int index)
{
    if (index < 0 || index >= 4 || m_buttons[static_cast<size_t>(index)] == nullptr)
        return;
    m_nResult = m_results[static_cast<size_t>(index)];
    m_bCheck = m_pCheck->isChecked();
    accept();
}

// Enter presses whichever button is the default, which may be No or Cancel. With no default button
// nothing happens.
void CVexoMessageBox::OnOK()
{
    for (int k = 0; k < 4; ++k) {
        CSkinButton* button = m_buttons[static_cast<size_t>(k)];
        if (button != nullptr && button->IsDefault()) {
            OnButton(k);
            return;
        }
    }
}

void CVexoMessageBox::OnCancel()
{
    // Closed without a button: result 0, the check state is not taken over.
    reject();
}

// Returns true when the key was used up. Enter works even with VMB_NOLETTERKEYS, which turns off
// the letters alone; other keys, such as Escape, are left to the base class.
bool CVexoMessageBox::HandleKey(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return true;
    }
    if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z && !(m_nType & VMB_NOLETTERKEYS)) {
        // Qt's codes for the keys A to Z equal the capital letters' character codes, so the cast
        // yields the letter itself.
        const int button = ButtonOfKey(m_nType, QChar(static_cast<char16_t>(event->key())));
        if (button >= 0 && m_buttons[static_cast<size_t>(button)] != nullptr) {
            OnButton(button);
            return true;
        }
    }
    return false;
}

void CVexoMessageBox::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event))
        return;
    CSkinDialog::keyPressEvent(event);
}

bool CVexoMessageBox::eventFilter(QObject* watched, QEvent* event)
{
    // Keys reach the box before the focused control, so letters and Enter act wherever the focus is.
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return CSkinDialog::eventFilter(watched, event);
}

// The empty title makes the constructor use the default caption.
int VexoMessageBox(const QString& text, unsigned type, int defaultButton)
{
    return VexoMessageBox(text, QString(), type, defaultButton);
}

int VexoMessageBox(const QString& text, const QString& title, unsigned type, int defaultButton)
{
    // A program that is ending (SIGTERM at log-out) waits for nobody: the box counts as closed
    // without a button.
    if (platform::IsProgramClosing())
        return 0;
    // With no parent given, the constructor takes the active window as owner. The box lives on the
    // stack, so the focus goes back to its former place as this function returns.
    CVexoMessageBox box(text, type, nullptr, title, defaultButton);
    return box.DoModal();
}

// Adds the check box to the given type. When the program is closing, `checked` is not written, so
// the caller should set a starting value; after a box has run it holds 1 or 0. It may be null.
int VexoMessageBoxCheck(const QString& text, const QString& title, unsigned type, int* checked,
                        int defaultButton)
{
    if (platform::IsProgramClosing())
        return 0;
    CVexoMessageBox box(text, type | VMB_DONTSHOWAGAIN, nullptr, title, defaultButton);
    const int result = box.DoModal();
    if (checked != nullptr)
        *checked = box.CheckState() ? 1 : 0;
    return result;
}
