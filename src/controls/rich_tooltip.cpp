/*
 * Converts a small HTML-like markup to Qt rich text and shows it in a pop-up that sizes, masks and
 * paints itself. An event filter on the registered tools turns mouse moves into a delayed
 * ShowToolTip, which lets the owner change text and position and then passes both to
 * ShowHelpTooltip. That one calls Layout, which fills the document and sets the window size, and
 * paintEvent draws the same document. Border widths, corners and maximum width shape the window at
 * the next Layout, so they are best set before showing.
 */
#include "controls/rich_tooltip.h"

#include "controls/skin_bitmap.h"
#include "platform/message_queue.h"
#include "platform/region.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextFrame>

using namespace platform;

namespace {
// Gap between border and text on each side. Layout adds it to the window size and paintEvent
// shifts the text by it, so both must use the same value.
constexpr int kPadding = 4;

// Reads one value out of a tag's attribute text. The name must stand at the start or after a
// blank, so asking for width does not match inside maxwidth; the value ends at a blank, a quote or
// a closing bracket. From idres=723 width="32" it returns 723 and 32 for those names, and an empty
// string for height.
QString AttributeOf(const QString& attributes, const QString& name)
{
    const QRegularExpression re(QStringLiteral("(?:^|\\s)%1\\s*=\\s*\"?([^\\s\">]*)\"?").arg(name),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(attributes);
    return m.hasMatch() ? m.captured(1) : QString();
}
}  // namespace

namespace {
// Text between tags: escaped, with runs of blanks kept (the notices pad their headings with them).
QString TextPart(const QString& text)
{
    // Escaping comes first, or the ampersand of the added non-breaking space would itself be
    // escaped.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
    return escaped;
}
}  // namespace

// Walks the tags from left to right, copying the text between them through TextPart and rewriting
// the known ones. Tag names are compared in lower case, and nothing here checks that opening and
// closing tags pair up.
QString CPPToolTip::ToRichText(const QString& markup)
{
    QString out;
    const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z0-9]+)([^>]*)>"));
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += TextPart(markup.mid(at, m.capturedStart() - at));
        at = m.capturedEnd();
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        const QString attributes = m.captured(3);
        // Only the opening form is handled here; a closing icon tag drops to the last branch and
        // appears as text. A missing or non-numeric idres becomes 0.
        if (name == QLatin1String("icon") && !closing) {
            const QString id = AttributeOf(attributes, QStringLiteral("idres"));
            const QString w = AttributeOf(attributes, QStringLiteral("width"));
            const QString h = AttributeOf(attributes, QStringLiteral("height"));
            out += QStringLiteral("<img src=\"res:%1\"").arg(id.toInt());
            if (!w.isEmpty())
                out += QStringLiteral(" width=\"%1\"").arg(w.toInt());
            if (!h.isEmpty())
                out += QStringLiteral(" height=\"%1\"").arg(h.toInt());
            out += QStringLiteral(">");
        } else if (name == QLatin1String("center") || name == QLatin1String("left") ||
                   name == QLatin1String("right")) {
            out += closing ? QStringLiteral("</div>") : QStringLiteral("<div align=\"%1\">").arg(name);
        } else if (name == QLatin1String("hr") && !closing) {
            // Anything but # and six hex digits falls back to grey, so the style receives nothing
            // except a plain colour.
            QString colour = AttributeOf(attributes, QStringLiteral("color"));
            if (!QRegularExpression(QStringLiteral("^#[0-9A-Fa-f]{6}$")).match(colour).hasMatch())
                colour = QStringLiteral("#808080");
            // A one-pixel rule in the given colour.
            out += QStringLiteral("<hr style=\"background-color:%1\">").arg(colour);
        } else if (name == QLatin1String("br") && !closing) {
            out += QStringLiteral("<br>");
        } else if (name == QLatin1String("a")) {
            // Attributes are dropped, so the link carries no target.
            out += closing ? QStringLiteral("</a>") : QStringLiteral("<a>");
        } else if (name == QLatin1String("table") || name == QLatin1String("tr") ||
                   name == QLatin1String("td") || name == QLatin1String("b") || name == QLatin1String("i") ||
                   name == QLatin1String("u") ||
                   (name.size() == 2 && name[0] == QLatin1Char('h') && name[1] >= QLatin1Char('1') &&
                    name[1] <= QLatin1Char('6'))) {
            out += closing ? QStringLiteral("</%1>").arg(name) : QStringLiteral("<%1>").arg(name);
        } else {
            // Not markup of the kit: shown as text.
            out += m.captured(0).toHtmlEscaped();
        }
    }
    out += TextPart(markup.mid(at));
    return out;
}

CPPToolTip::CPPToolTip()
    : Window(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    showTimer_.setSingleShot(true);
    hideTimer_.setSingleShot(true);
    // The pending tool is held by a QPointer, which turns null if the widget is destroyed during
    // the delay.
    connect(&showTimer_, &QTimer::timeout, this, [this] {
        if (pendingTool_ != nullptr)
            ShowToolTip(pendingTool_, pendingPoint_);
    });
    connect(&hideTimer_, &QTimer::timeout, this, &CPPToolTip::HideTooltip);
}

CPPToolTip::~CPPToolTip() = default;

bool CPPToolTip::Create(QWidget* owner)
{
    owner_ = owner;
    return owner != nullptr;
}

void CPPToolTip::AddTool(QWidget* tool, const QString& text, int id)
{
    if (tool == nullptr)
        return;
    // Adding the same widget again replaces its number and text.
    tools_.insert(tool, Tool{id, text});
    tool->installEventFilter(this);
    // Without tracking, a widget gets move events only while a button is held, and eventFilter
    // would miss a plain hover.
    tool->setMouseTracking(true);
}

// Changes the stored text only; a tip already on screen keeps its old layout until the next
// showing.
void CPPToolTip::UpdateTipText(const QString& text, QWidget* tool)
{
    auto it = tools_.find(tool);
    if (it != tools_.end())
        it->text = text;
}

QString CPPToolTip::GetToolText(QWidget* tool) const
{
    return tools_.value(tool).text;
}

void CPPToolTip::RemoveTool(QWidget* tool)
{
    if (tools_.remove(tool) > 0 && tool != nullptr)
        tool->removeEventFilter(this);
}

void CPPToolTip::SetColorBk(COLORREF colour)
{
    bk_ = colour;
    update();
}

void CPPToolTip::SetBorder(COLORREF colour, int cx, int cy)
{
    border_ = colour;
    borderX_ = std::max(cx, 0);
    borderY_ = std::max(cy, 0);
    update();
}

void CPPToolTip::SetCornerEllipse(int cx, int cy)
{
    // These are full axes of the corner ellipse, halved to radii in Layout; if either is 0 the
    // corners stay square.
    cornerX_ = std::max(cx, 0);
    cornerY_ = std::max(cy, 0);
}

void CPPToolTip::SetMaxTipWidth(int width)
{
    maxWidth_ = std::max(width, 0);
}

void CPPToolTip::SetDelayTime(int kind, int ms)
{
    if (kind == PPTOOLTIP_TIME_INITIAL)
        initialMs_ = std::max(ms, 0);
    else if (kind == PPTOOLTIP_TIME_AUTOPOP)
        autopopMs_ = std::max(ms, 0);
}

int CPPToolTip::GetDelayTime(int kind) const
{
    return kind == PPTOOLTIP_TIME_INITIAL ? initialMs_ : kind == PPTOOLTIP_TIME_AUTOPOP ? autopopMs_ : 0;
}

void CPPToolTip::Layout(const QString& markup)
{
    shown_ = markup;
    document_.clear();
    document_.setDocumentMargin(0);
    document_.setDefaultFont(font());
    const QString rich = ToRichText(markup);
    // Icons by resource number, at the size the markup asks for.
    const QRegularExpression icon(QStringLiteral("res:(\\d+)"));
    // Qt cannot load the res: names itself, so the pictures are registered in the document before
    // the text is measured.
    QRegularExpressionMatchIterator it = icon.globalMatch(rich);
    while (it.hasNext()) {
        const int id = it.next().captured(1).toInt();
        QImage image = LoadResourceBitmap(id);
        if (!image.isNull())
            image = WithColourKeyTransparent(image);
        document_.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("res:%1").arg(id)), image);
    }
    document_.setHtml(rich);
    // Wrapping is switched off first so that idealWidth reports the unwrapped width.
    document_.setTextWidth(-1);
    // With a maximum of 300 and a border of 1, the text may take 300 - 2 * (1 + 4) = 290 pixels.
    // Text 400 wide is wrapped at 290, while text 120 wide keeps its width and gives a window of
    // 130. A maximum of 0, or one used up by border and padding, sets no limit.
    const int inner = maxWidth_ > 0 ? maxWidth_ - 2 * (borderX_ + kPadding) : 0;
    if (inner > 0 && document_.idealWidth() > inner)
        document_.setTextWidth(inner);
    else
        document_.setTextWidth(document_.idealWidth());
    const QSize content = document_.size().toSize();
    resize(content.width() + 2 * (borderX_ + kPadding), content.height() + 2 * (borderY_ + kPadding));
    if (cornerX_ > 0 && cornerY_ > 0) {
        QRegion shape;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerX_ / 2.0, cornerY_ / 2.0);
        shape = QRegion(path.toFillPolygon().toPolygon());
        setMask(shape);
    } else {
        clearMask();
    }
}

// Needs no registered tool and sends no notification. A delayed show still waiting is dropped so
// that it cannot replace this text, and an autopop time of 0 starts no hide timer.
void CPPToolTip::ShowHelpTooltip(const QPoint& screenPoint, const QString& markup)
{
    showTimer_.stop();
    Layout(markup);
    move(screenPoint);
    show();
    if (autopopMs_ > 0)
        hideTimer_.start(autopopMs_);
}

void CPPToolTip::ShowToolTip(QWidget* tool, const QPoint& screenPoint)
{
    auto it = tools_.find(tool);
    if (it == tools_.end())
        return;
    // The owner works on this copy, so a text it supplies lasts for one showing and the stored one
    // stays as it was.
    PPTOOLTIP_INFO info;
    info.nIDTool = it->id;
    info.tool = tool;
    info.sTooltip = it->text;
    QPoint at = screenPoint;
    if (notify_ && owner_ != nullptr) {
        if (auto* owner = WindowBase::FromWidget(owner_)) {
            NM_PPTOOLTIP_DISPLAY display;
            // The notification points at local variables. The owner's changes count because they
            // are read after SendMessage returns, and the owner must not keep the pointers.
            display.hdr.hwndFrom = handle();
            display.hdr.idFrom = static_cast<uintptr_t>(info.nIDTool);
            display.hdr.code = UDM_TOOLTIP_DISPLAY;
            display.pt = &at;
            display.ti = &info;
            SendMessage(owner->handle(), WM_NOTIFY, static_cast<WPARAM>(info.nIDTool),
                        reinterpret_cast<LPARAM>(&display.hdr));
        }
    }
    // An empty text, stored or left by the owner, means no tip, and one already showing is taken
    // down.
    if (info.sTooltip.isEmpty()) {
        HideTooltip();
        return;
    }
    ShowHelpTooltip(at, info.sTooltip);
}

void CPPToolTip::HideTooltip()
{
    showTimer_.stop();
    hideTimer_.stop();
    hide();
}

bool CPPToolTip::eventFilter(QObject* watched, QEvent* event)
{
    auto* tool = qobject_cast<QWidget*>(watched);
    if (tool != nullptr && tools_.contains(tool)) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                const auto* move = static_cast<QMouseEvent*>(event);
                // Each move restarts the delay, so the tip comes once the mouse has rested for
                // initialMs_. While a tip is visible, moves leave it where it is.
                if (!isVisible()) {
                    pendingTool_ = tool;
                    pendingPoint_ = move->globalPosition().toPoint() + QPoint(0, 20);
                    showTimer_.start(initialMs_);
                }
                break;
            }
            case QEvent::Leave:
            case QEvent::MouseButtonPress:
            case QEvent::Hide:
                // Clearing the pending tool and stopping the timer keeps a delayed tip from
                // appearing after the mouse has left.
                pendingTool_ = nullptr;
                HideTooltip();
                break;
            case QEvent::ToolTip:
                return true;  // this tooltip replaces the standard one
            default:
                break;
        }
    }
    return Window::eventFilter(watched, event);
}

void CPPToolTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect box = rect();
    // The window background is translucent, so the fills replace the pixels instead of blending
    // with what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The whole box gets the border colour and the inner part is painted over it; what remains
    // uncovered is the border.
    painter.fillRect(box, QColor::fromRgb(QRgbFromColorRef(border_)));
    const QRect inside = box.adjusted(borderX_, borderY_, -borderX_, -borderY_);
    painter.fillRect(inside, QColor::fromRgb(QRgbFromColorRef(bk_)));
    // Blending is needed again for smooth text edges and the transparent parts of icons.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.translate(inside.topLeft() + QPoint(kPadding, kPadding));
    document_.drawContents(&painter);
}
