/*
 * Draws the program's skin pictures in code from the colours of one Palette, so a new palette
 * yields a complete new set. DrawSkinSource walks the part table and hands every image of a
 * matching part to DrawPartImage, which picks colours through StateOf and shapes through Button
 * and DrawGlyph. The other Draw functions each return one finished picture of fixed or given size,
 * while IconFile packs images into icon file bytes and ColorFileText writes the matching colour
 * list. Shapes that sit straight on the magenta key must be drawn unsmoothed, because a blended
 * pixel no longer equals the key.
 */
#include "artwork.h"

#include "controls/skin_color_table.h"
#include "controls/skin_parts.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

// The key colour that marks see-through pixels in the RGB32 pictures, which carry no alpha. Some
// functions below spell the same 255, 0, 255 out again, so a change here has to reach those as
// well.
const QColor kKey(255, 0, 255);

// Turns a colour round the hue circle by hueShift degrees and leaves its saturation and brightness
// alone. The 360 added before the remainder keeps the result from going negative: hue 10 with
// shift -62 gives 308. This holds for shifts down to -360.
QColor Shifted(const QColor& colour, int hueShift)
{
    QColor hsv = colour.toHsv();
    // Near-greys come back untouched, since a hue turn would give them a visible tint or do
    // nothing useful. Qt reports hue -1 for a colour without any hue, and that value must not
    // enter the sum below.
    if (hsv.hsvSaturation() < 25 || hsv.hsvHue() < 0)
        return colour;
    return QColor::fromHsv((hsv.hsvHue() + hueShift + 360) % 360, hsv.hsvSaturation(), hsv.value());
}

// The shapes DrawGlyph knows. The tables in this file name the entries and nothing computes with
// their numeric values, so new ones can go anywhere, provided DrawGlyph gets a matching case.
// G_NONE draws nothing and tells Button that there is no picture.
enum Glyph {
    G_NONE,
    G_PLUS,
    G_MINUS,
    G_CROSS,
    G_CHECK,
    G_LEFT,
    G_RIGHT,
    G_UP,
    G_DOWN,
    G_TRI_RIGHT,
    G_TRI_DOWN,
    G_TRI_UP,
    G_DOT,
    G_RING,
    G_REFRESH,
    G_HOME,
    G_STAR,
    G_FOLDER,
    G_FOLDER_OPEN,
    G_FEED,
    G_SEARCH,
    G_MAIL,
    G_MAIL_OPEN,
    G_QUESTION,
    G_INFO,
    G_EXCLAIM,
    G_PERSON,
    G_LOCK,
    G_BARS,
    G_SQUARE,
    G_RESTORE,
    G_CLIP,
    G_NOTE,
    G_FILM,
    G_DOC,
    G_GLOBE,
    G_BELL,
    G_GEAR,
    G_LINK,
    G_BOX,
    G_ELLIPSIS,
    G_STOP,    // a filled square: stop playing
    G_PIN,     // a push pin lying on its side: not pinned
    G_PIN_IN,  // a push pin stuck in: pinned
};

// Draws a glyph centred in r. Masked pictures are drawn without smoothing, so no pink fringe
// survives the colour key.
void DrawGlyph(QPainter& p, const QRectF& r, Glyph g, const QColor& c, bool smooth)
{
    // Saved here and restored at the end, so the pen, brush, font and smoothing set for a glyph
    // never leak to the caller. DrawMainIcon relies on this: it goes on painting with its own pen
    // setting after the glyph.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, smooth);
    // The shorter side sets the scale, so a glyph keeps its proportions in an oblong box and is
    // centred in the longer direction. A box of 20 by 16 gives s = 16 and u = 1.6, and coordinates
    // from -5u to 5u about m stay inside.
    const qreal s = std::min(r.width(), r.height());
    const QPointF m = r.center();
    const qreal u = s / 10.0;  // one tenth of the glyph box
    // The stroke is an eighth of the box, rounded to whole pixels so unsmoothed lines keep an even
    // width, and at least 1. A box of 16 gives 2 pixels and a box of 10 gives round(1.25) = 1.
    QPen pen(c, std::max<qreal>(1.0, std::round(s / 8.0)), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Fills a triangle and leaves the painter with no pen and a solid brush. A case that also
    // strokes lines must do so before calling this, or set the pen again.
    auto tri = [&](QPointF a, QPointF b, QPointF d) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({a, b, d}));
    };
    switch (g) {
        case G_NONE:
            break;
        case G_PLUS:
            p.drawLine(QPointF(m.x() - 3 * u, m.y()), QPointF(m.x() + 3 * u, m.y()));
            p.drawLine(QPointF(m.x(), m.y() - 3 * u), QPointF(m.x(), m.y() + 3 * u));
            break;
        case G_MINUS:
            p.drawLine(QPointF(m.x() - 3 * u, m.y()), QPointF(m.x() + 3 * u, m.y()));
            break;
        case G_CROSS:
            p.drawLine(QPointF(m.x() - 3 * u, m.y() - 3 * u), QPointF(m.x() + 3 * u, m.y() + 3 * u));
            p.drawLine(QPointF(m.x() - 3 * u, m.y() + 3 * u), QPointF(m.x() + 3 * u, m.y() - 3 * u));
            break;
        case G_CHECK:
            p.drawPolyline(
                QPolygonF({QPointF(m.x() - 3.5 * u, m.y()), QPointF(m.x() - 1 * u, m.y() + 2.5 * u),
                           QPointF(m.x() + 3.5 * u, m.y() - 3 * u)}));
            break;
        case G_LEFT:
            tri(QPointF(m.x() - 3 * u, m.y()), QPointF(m.x() + 2 * u, m.y() - 3.5 * u),
                QPointF(m.x() + 2 * u, m.y() + 3.5 * u));
            break;
        case G_RIGHT:
            tri(QPointF(m.x() + 3 * u, m.y()), QPointF(m.x() - 2 * u, m.y() - 3.5 * u),
                QPointF(m.x() - 2 * u, m.y() + 3.5 * u));
            break;
        case G_UP:
        case G_TRI_UP:
            tri(QPointF(m.x(), m.y() - 3 * u), QPointF(m.x() - 4 * u, m.y() + 2 * u),
                QPointF(m.x() + 4 * u, m.y() + 2 * u));
            break;
        case G_DOWN:
        case G_TRI_DOWN:
            tri(QPointF(m.x(), m.y() + 3 * u), QPointF(m.x() - 4 * u, m.y() - 2 * u),
                QPointF(m.x() + 4 * u, m.y() - 2 * u));
            break;
        case G_TRI_RIGHT:
            tri(QPointF(m.x() + 2.5 * u, m.y()), QPointF(m.x() - 2 * u, m.y() - 4 * u),
                QPointF(m.x() - 2 * u, m.y() + 4 * u));
            break;
        case G_DOT:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(m, 2.5 * u, 2.5 * u);
            break;
        case G_RING:
            p.drawEllipse(m, 3.2 * u, 3.2 * u);
            break;
        case G_REFRESH:
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // This arc runs from 60 to 340 degrees and leaves a gap at the right. It comes before
            // the arrowhead because tri drops the pen, and the arrowhead sits on the arc's start
            // at about (1.75u, -3u).
            p.drawArc(QRectF(m.x() - 3.5 * u, m.y() - 3.5 * u, 7 * u, 7 * u), 60 * 16, 280 * 16);
            tri(QPointF(m.x() + 1 * u, m.y() - 5 * u), QPointF(m.x() + 4 * u, m.y() - 3 * u),
                QPointF(m.x() + 1 * u, m.y() - 1 * u));
            break;
        case G_HOME:
            tri(QPointF(m.x(), m.y() - 4 * u), QPointF(m.x() - 4.5 * u, m.y()),
                QPointF(m.x() + 4.5 * u, m.y()));
            p.fillRect(QRectF(m.x() - 3 * u, m.y(), 6 * u, 3.5 * u), c);
            break;
        case G_STAR: {
            QPolygonF star;
            // Ten corners, 36 degrees apart, alternate between the outer radius 4.5u and the inner
            // radius 2u, which makes five points. The start at -90 degrees is straight up because
            // y grows downwards: corner 0 lands at (0, -4.5u) and corner 1 at about (1.2u, -1.6u).
            for (int i = 0; i < 10; ++i) {
                const qreal radius = (i % 2 == 0) ? 4.5 * u : 2 * u;
                const qreal angle = -M_PI / 2 + i * M_PI / 5;
                star << QPointF(m.x() + radius * std::cos(angle), m.y() + radius * std::sin(angle));
            }
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPolygon(star);
            break;
        }
        case G_FOLDER:
        case G_FOLDER_OPEN:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRect(QRectF(m.x() - 4.5 * u, m.y() - 3.5 * u, 4 * u, 2 * u));
            p.drawRect(QRectF(m.x() - 4.5 * u, m.y() - 2 * u, 9 * u, 6 * u));
            // Both folders share the tab and body. The open one gets a lighter slanted front
            // painted over the body, so it has to come last.
            if (g == G_FOLDER_OPEN) {
                p.setBrush(c.lighter(150));
                p.drawPolygon(QPolygonF(
                    {QPointF(m.x() - 3 * u, m.y() - 0.5 * u), QPointF(m.x() + 5 * u, m.y() - 0.5 * u),
                     QPointF(m.x() + 4 * u, m.y() + 4 * u), QPointF(m.x() - 4.5 * u, m.y() + 4 * u)}));
            }
            break;
        case G_FEED:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(m.x() - 3 * u, m.y() + 3 * u), 1.2 * u, 1.2 * u);
            // The dot above needed a brush and no pen, while the arcs need the opposite, so the
            // stroke pen is put back here.
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Both arcs share the dot's centre at (-3u, 3u): this square gives radius 4u and the
            // next one radius 7u. Only the quarter from 0 to 90 degrees is drawn, up and to the
            // right. Moving the dot means moving both squares with it.
            p.drawArc(QRectF(m.x() - 7 * u, m.y() - 1 * u, 8 * u, 8 * u), 0, 90 * 16);
            p.drawArc(QRectF(m.x() - 10 * u, m.y() - 4 * u, 14 * u, 14 * u), 0, 90 * 16);
            break;
        case G_SEARCH:
            p.drawEllipse(QPointF(m.x() - 1 * u, m.y() - 1 * u), 2.8 * u, 2.8 * u);
            p.drawLine(QPointF(m.x() + 1.2 * u, m.y() + 1.2 * u), QPointF(m.x() + 4 * u, m.y() + 4 * u));
            break;
        case G_MAIL:
        case G_MAIL_OPEN:
            p.drawRect(QRectF(m.x() - 4 * u, m.y() - 2.5 * u, 8 * u, 5.5 * u));
            // The flap starts from the same two upper corners in both cases. Closed, its tip hangs
            // down to 0.5u inside the envelope; open, it rises to -5u, which is the very top of
            // the glyph box.
            if (g == G_MAIL)
                p.drawPolyline(
                    QPolygonF({QPointF(m.x() - 4 * u, m.y() - 2.5 * u), QPointF(m.x(), m.y() + 0.5 * u),
                               QPointF(m.x() + 4 * u, m.y() - 2.5 * u)}));
            else
                p.drawPolyline(
                    QPolygonF({QPointF(m.x() - 4 * u, m.y() - 2.5 * u), QPointF(m.x(), m.y() - 5 * u),
                               QPointF(m.x() + 4 * u, m.y() - 2.5 * u)}));
            break;
        case G_QUESTION:
        case G_INFO:
        case G_EXCLAIM: {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setBold(true);
            // Text size follows the box at 62 per cent, cut to a whole number, with 6 pixels as
            // the floor. A box of 16 gives 9, and a box of 8 would give 4 and is raised to 6.
            font.setPixelSize(std::max(6, static_cast<int>(s * 0.62)));
            p.setFont(font);
            p.setPen(c);
            const QString text = g == G_QUESTION ? QStringLiteral("?")
                                 : g == G_INFO   ? QStringLiteral("i")
                                                 : QStringLiteral("!");
            p.drawText(r, Qt::AlignCenter, text);
            break;
        }
        case G_PERSON:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(m.x(), m.y() - 2 * u), 2 * u, 2 * u);
            // The chord covers the upper half of its ellipse, from 0 to 180 degrees, so an 8u tall
            // rectangle shows just the shoulders between 0.5u and 4.5u.
            p.drawChord(QRectF(m.x() - 4 * u, m.y() + 0.5 * u, 8 * u, 8 * u), 0, 180 * 16);
            break;
        case G_LOCK:
            p.drawArc(QRectF(m.x() - 2 * u, m.y() - 4.5 * u, 4 * u, 5 * u), 0, 180 * 16);
            p.fillRect(QRectF(m.x() - 3.5 * u, m.y() - 1 * u, 7 * u, 5 * u), c);
            break;
        case G_BARS:
            for (int i = -1; i <= 1; ++i)
                p.drawLine(QPointF(m.x() - 3.5 * u, m.y() + i * 2.5 * u),
                           QPointF(m.x() + 3.5 * u, m.y() + i * 2.5 * u));
            break;
        case G_SQUARE:
            p.drawRect(QRectF(m.x() - 3.5 * u, m.y() - 3.5 * u, 7 * u, 7 * u));
            p.drawLine(QPointF(m.x() - 3.5 * u, m.y() - 2.5 * u), QPointF(m.x() + 3.5 * u, m.y() - 2.5 * u));
            break;
        case G_RESTORE:
            p.drawRect(QRectF(m.x() - 3.5 * u, m.y() - 1.5 * u, 5 * u, 5 * u));
            // Traces just the part of the rear window that the front one leaves visible. Nothing
            // is filled here, so a full rectangle would show its hidden edges through the front
            // window.
            p.drawPolyline(QPolygonF(
                {QPointF(m.x() - 1.5 * u, m.y() - 1.5 * u), QPointF(m.x() - 1.5 * u, m.y() - 3.5 * u),
                 QPointF(m.x() + 3.5 * u, m.y() - 3.5 * u), QPointF(m.x() + 3.5 * u, m.y() + 1.5 * u),
                 QPointF(m.x() + 1.5 * u, m.y() + 1.5 * u)}));
            break;
        case G_CLIP:
            p.drawRoundedRect(QRectF(m.x() - 1.5 * u, m.y() - 4 * u, 3.5 * u, 8 * u), 1.5 * u, 1.5 * u);
            break;
        case G_NOTE:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(QPointF(m.x() - 1.5 * u, m.y() + 2.5 * u), 1.8 * u, 1.4 * u);
            p.drawRect(QRectF(m.x(), m.y() - 4 * u, 1.2 * u, 6.5 * u));
            p.drawRect(QRectF(m.x(), m.y() - 4 * u, 3.5 * u, 1.5 * u));
            break;
        case G_FILM:
            p.fillRect(QRectF(m.x() - 4 * u, m.y() - 3 * u, 8 * u, 6 * u), c);
            p.fillRect(QRectF(m.x() - 2.5 * u, m.y() - 1.8 * u, 5 * u, 3.6 * u), c.lighter(170));
            break;
        case G_DOC:
            p.drawPolygon(
                QPolygonF({QPointF(m.x() - 3 * u, m.y() - 4 * u), QPointF(m.x() + 1.5 * u, m.y() - 4 * u),
                           QPointF(m.x() + 3 * u, m.y() - 2.5 * u), QPointF(m.x() + 3 * u, m.y() + 4 * u),
                           QPointF(m.x() - 3 * u, m.y() + 4 * u)}));
            p.drawLine(QPointF(m.x() - 1.5 * u, m.y()), QPointF(m.x() + 1.5 * u, m.y()));
            p.drawLine(QPointF(m.x() - 1.5 * u, m.y() + 2 * u), QPointF(m.x() + 1.5 * u, m.y() + 2 * u));
            break;
        case G_GLOBE:
            p.drawEllipse(m, 4 * u, 4 * u);
            p.drawEllipse(m, 1.8 * u, 4 * u);
            p.drawLine(QPointF(m.x() - 4 * u, m.y()), QPointF(m.x() + 4 * u, m.y()));
            break;
        case G_BELL:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // The upper half of this ellipse ends at its middle, -4u + 4.5u = 0.5u, exactly where
            // the rim rectangle below begins. Changing the height of one shifts the joint and
            // calls for a change to the other.
            p.drawChord(QRectF(m.x() - 3.5 * u, m.y() - 4 * u, 7 * u, 9 * u), 0, 180 * 16);
            p.drawRect(QRectF(m.x() - 3.5 * u, m.y() + 0.5 * u, 7 * u, 2 * u));
            p.drawEllipse(QPointF(m.x(), m.y() + 3.5 * u), 1 * u, 1 * u);
            break;
        case G_GEAR:
            p.drawEllipse(m, 2.5 * u, 2.5 * u);
            // Eight teeth, 45 degrees apart, each a short stroke from the ring's radius of 2.5u
            // out to 4.2u.
            for (int i = 0; i < 8; ++i) {
                const qreal a = i * M_PI / 4;
                p.drawLine(QPointF(m.x() + 2.5 * u * std::cos(a), m.y() + 2.5 * u * std::sin(a)),
                           QPointF(m.x() + 4.2 * u * std::cos(a), m.y() + 4.2 * u * std::sin(a)));
            }
            break;
        case G_LINK:
            p.drawRoundedRect(QRectF(m.x() - 4.5 * u, m.y() - 1.5 * u, 5 * u, 3 * u), 1.5 * u, 1.5 * u);
            p.drawRoundedRect(QRectF(m.x() - 0.5 * u, m.y() - 1.5 * u, 5 * u, 3 * u), 1.5 * u, 1.5 * u);
            break;
        case G_BOX:
            p.drawRect(QRectF(m.x() - 4 * u, m.y() - 4 * u, 8 * u, 8 * u));
            break;
        case G_ELLIPSIS:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(m.x() + i * 3 * u, m.y()), 0.9 * u, 0.9 * u);
            break;
        case G_STOP:
            p.fillRect(QRectF(m.x() - 2.5 * u, m.y() - 2.5 * u, 5 * u, 5 * u), c);
            break;
        case G_PIN:
            // Head on the right, needle to the left.
            p.fillRect(QRectF(m.x() + 1 * u, m.y() - 3 * u, 1.5 * u, 6 * u), c);
            p.fillRect(QRectF(m.x() + 2.5 * u, m.y() - 2 * u, 2 * u, 4 * u), c);
            p.drawLine(QPointF(m.x() - 4 * u, m.y()), QPointF(m.x() + 1 * u, m.y()));
            break;
        case G_PIN_IN:
            // Head on top, needle down into the page.
            p.fillRect(QRectF(m.x() - 3 * u, m.y() - 1 * u, 6 * u, 1.5 * u), c);
            p.fillRect(QRectF(m.x() - 2 * u, m.y() - 4 * u, 4 * u, 3 * u), c);
            p.drawLine(QPointF(m.x(), m.y() + 0.5 * u), QPointF(m.x(), m.y() + 4 * u));
            break;
    }
    p.restore();
}

// Background and text colours of the four button states: normal, mouse-over, pressed, disabled.
struct StateLook {
    QColor fill;
    QColor border;
    QColor ink;
};

// Maps a state number to its colours, in the field order fill, border, ink. State 0 has no case of
// its own: it and every number outside 1 to 3 get the normal look. Callers that pass an image
// number directly therefore depend on their images being stored in the order normal, hover,
// pressed, disabled.
StateLook StateOf(const Palette& pal, int state)
{
    switch (state) {
        case 1:
            return {pal.accentPale, pal.accent, pal.accentDark};
        case 2:
            return {pal.accent, pal.accentDark, pal.textOnAccent};
        case 3:
            return {pal.disabled, pal.disabled.darker(115), pal.disabledText};
        default:
            return {pal.window, pal.outline, pal.text};
    }
}

// Paints a complete button face and then either the label or the glyph; a label wins when both are
// given. With neither, the face stays blank, which DrawComboButton uses to add its own unsmoothed
// arrow. Smoothing is fine here because the fill has already covered the key colour behind the
// glyph.
void Button(QPainter& p, const QRect& r, const StateLook& look, const QString& label, Glyph glyph)
{
    p.fillRect(r, look.fill);
    p.setPen(look.border);
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one column and one row more than the rectangle's size.
    // Taking 1 off the right and bottom keeps the border inside r: a 14 by 14 button passes 13 by
    // 13 and marks 14 by 14 pixels. The same adjustment recurs throughout DrawPartImage.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("NanumGothic"));
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(look.ink);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.drawText(r, Qt::AlignCenter, label);
    } else if (glyph != G_NONE) {
        DrawGlyph(p, QRectF(r).adjusted(3, 3, -3, -3), glyph, look.ink, true);
    }
}

// Draws image `i` of `part` into r (the canvas is magenta beforehand).
void DrawPartImage(QPainter& p, int part, int i, const QRect& r, const Palette& pal)
{
    // One branch per part number or range; what i means (state, frame, kind or piece) is up to the
    // branch. The ranges don't overlap, so their order is free, and a number without a branch
    // leaves its area magenta. Coordinates are relative to r, and the caller has clipped the
    // painter to r, so strokes that reach past the edge are cut off.
    const int w = r.width();
    const int h = r.height();
    auto fill = [&](const QColor& c) { p.fillRect(r, c); };
    // Draws a glyph straight onto whatever is there, often the bare key colour, hence always
    // without smoothing. The inset shrinks the box equally on all four sides.
    auto glyph = [&](Glyph g, const QColor& c, int inset = 0) {
        DrawGlyph(p, QRectF(r).adjusted(inset, inset, -inset, -inset), g, c, false);
    };
    if (part >= 1 && part <= 3) {  // main caption: title band over a tool band
        // The title band is a fixed 26 pixels and the tool band takes the remaining height, so the
        // cell has to be taller than 26. Parts 1 and 3 are the left and right ends and add a dark
        // outer edge; part 2 between them has none.
        p.fillRect(QRect(r.x(), r.y(), w, 26), pal.accent);
        p.fillRect(QRect(r.x(), r.y() + 26, w, h - 26), pal.accentPale);
        p.fillRect(QRect(r.x(), r.y() + h - 1, w, 1), pal.outline);
        if (part == 1)
            p.fillRect(QRect(r.x(), r.y(), 1, h), pal.accentDark);
        // QRect's right() is x + width - 1, the last column inside the rectangle, so this line
        // stays within the cell. The same goes for bottom() in the branches below.
        if (part == 3)
            p.fillRect(QRect(r.right(), r.y(), 1, h), pal.accentDark);
    } else if (part >= 4 && part <= 7) {  // frame corners
        fill(pal.accentDark);
    } else if (part >= 8 && part <= 10) {  // frame pieces of the caption height
        fill(pal.accent);
        p.fillRect(QRect(r.x(), r.y(), w, 1), pal.accentLight);
    } else if (part == 11) {  // caption buttons: states (normal, hover, pressed) × (min, max, close, restore)
        // Twelve images in three groups of four. Image 6 gives state 1 and button 2, which is the
        // close button under the mouse.
        const int state = i / 4;
        const Glyph glyphs[4] = {G_MINUS, G_SQUARE, G_CROSS, G_RESTORE};
        QColor back = state == 0 ? pal.accent : state == 1 ? pal.accentLight : pal.accentDark;
        // Button 2 is the cross. It turns to the stop colour on hover and press, but at rest it
        // looks like its neighbours.
        if (i % 4 == 2 && state > 0)
            back = state == 1 ? pal.stop.lighter(120) : pal.stop;
        fill(back);
        DrawGlyph(p, QRectF(r).adjusted(2, 2, -2, -2), glyphs[i % 4], pal.textOnAccent, false);
    } else if (part >= 12 && part <= 47) {
        // Nine kinds of button with four states each fill parts 12 to 47. Part 23 gives row 2,
        // state 3: the left arrow, disabled.
        const int row = (part - 12) / 4;
        const int state = (part - 12) % 4;
        // Labels and rowGlyphs run side by side, one entry per row. Rows 2 and 3 have an empty
        // label, which makes Button fall back to their arrow glyphs. A new row needs an entry in
        // both tables and four more part numbers.
        static const char* const labels[9] = {"확인", "취소",   "",        "",           "적용",
                                              "예",   "아니오", "모두 예", "모두 아니오"};
        static const Glyph rowGlyphs[9] = {G_NONE, G_NONE, G_LEFT, G_RIGHT, G_NONE,
                                           G_NONE, G_NONE, G_NONE, G_NONE};
        Button(p, r, StateOf(pal, state), QString::fromUtf8(labels[row]), rowGlyphs[row]);
    } else if (part >= 48 && part <= 59) {
        // Browse for a folder or file, play the sound, stop it.
        const int row = (part - 48) / 4;
        const Glyph glyphs[3] = {G_ELLIPSIS, G_TRI_RIGHT, G_STOP};
        Button(p, r, StateOf(pal, (part - 48) % 4), QString(), glyphs[row]);
    } else if (part == 60) {  // stretchable button: left cap, middle, right cap of each of the four states
        // Twelve images, three pieces for each state: image 7 is state 2, piece 1, the pressed
        // middle. The middle piece carries nothing but fill and the top and bottom lines, so
        // stretching it sideways distorts nothing. The end pieces add the outer edge and a faint
        // line of light or shade just inside it.
        StateLook look = StateOf(pal, i / 3);
        if (i / 3 == 2)
            look.fill = pal.accentLight;  // pressed: the caption's dark text stays readable
        const int piece = i % 3;
        fill(look.fill);
        p.fillRect(QRect(r.x(), r.y(), w, 1), look.border);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), look.border);
        if (piece == 0) {
            p.fillRect(QRect(r.x(), r.y(), 1, h), look.border);
            p.fillRect(QRect(r.x() + 1, r.y() + 1, 1, h - 2), look.fill.lighter(104));
        }
        if (piece == 2) {
            p.fillRect(QRect(r.right(), r.y(), 1, h), look.border);
            p.fillRect(QRect(r.right() - 1, r.y() + 1, 1, h - 2), look.fill.darker(104));
        }
    } else if (part == 154) {  // the tab strip's new-page button: normal, hot, pressed
        const StateLook look = StateOf(pal, i);
        // Three pixels come off the right and bottom but two off the left and top, because the
        // outline drawn on this box is one pixel wider and taller than the box. The visible margin
        // is then 2 pixels on every side.
        const QRect box = r.adjusted(2, 2, -3, -3);
        p.fillRect(box, i == 0 ? pal.window : look.fill);
        p.setPen(i == 0 ? pal.outline : look.border);
        p.drawRect(box);
        DrawGlyph(p, QRectF(box).adjusted(3, 3, -2, -2), G_PLUS, i == 2 ? pal.textOnAccent : pal.accentDark,
                  false);
    } else if (part >= 61 && part <= 63) {  // dialog caption
        fill(pal.accent);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.accentDark);
        if (part == 61)
            p.fillRect(QRect(r.x(), r.y(), 1, h), pal.accentDark);
        if (part == 63)
            p.fillRect(QRect(r.right(), r.y(), 1, h), pal.accentDark);
    } else if (part >= 64 && part <= 69) {  // dialog sides and bottom
        fill(pal.window);
        // Two rows of three: k is the column (left, middle, right), and parts from 67 on form the
        // bottom row. Part 69 gets both the right and the bottom line.
        const int k = (part - 64) % 3;
        if (k == 0)
            p.fillRect(QRect(r.x(), r.y(), 1, h), pal.outline);
        if (k == 2)
            p.fillRect(QRect(r.right(), r.y(), 1, h), pal.outline);
        if (part >= 67)
            p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
    } else if (part == 70) {  // browser tool bar background in four states
        fill(StateOf(pal, i).fill);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
        DrawGlyph(p, QRectF(r.x() + w - 16, r.y() + 3, 14, 16), G_TRI_DOWN, StateOf(pal, i).ink, false);
        DrawGlyph(p, QRectF(r.x() + 4, r.y() + 2, 18, 18), G_GLOBE, StateOf(pal, i).ink, false);
    } else if (part >= 71 && part <= 76) {
        const Glyph glyphs[6] = {G_LEFT, G_RIGHT, G_CROSS, G_REFRESH, G_HOME, G_STAR};
        const StateLook look = StateOf(pal, i);
        // At rest the button is a flat patch in the pale accent colour with no border. The other
        // states take their fill and border from StateOf.
        if (i == 0) {
            fill(pal.accentPale);
        } else {
            fill(look.fill);
            p.setPen(look.border);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        DrawGlyph(p, QRectF(r).adjusted(5, 4, -5, -4), glyphs[part - 71], look.ink, false);
    } else if (part == 77) {
        // The table is indexed by image number with no check, so the part's image count must not
        // exceed its length. The same holds for the other branches that index a table by i
        // directly.
        const Glyph glyphs[4] = {G_FEED, G_GLOBE, G_SEARCH, G_STAR};
        glyph(glyphs[i], i == 0 ? pal.notice : pal.accent, 1);
    } else if (part >= 78 && part <= 80) {
        fill(pal.accentPale);
        if (part == 79)
            p.fillRect(QRect(r.x() + 1, r.y() + 4, 1, h - 8), pal.outline);
    } else if (part >= 81 && part <= 83) {
        const Glyph glyphs[3] = {G_CHECK, G_DOT, G_TRI_RIGHT};
        glyph(glyphs[part - 81], pal.text, 3);
    } else if (part >= 84 && part <= 86) {  // download bar: filled part, full bar, empty part
        fill(part == 86 ? pal.accentPale : pal.accent);
        p.fillRect(QRect(r.x(), r.y(), w, 1), pal.outline);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
        // Part 84 has no right edge and part 86 no left edge, so the filled and the empty part
        // meet without a line between them. Part 85 is closed at both ends.
        if (part != 86)
            p.fillRect(QRect(r.x(), r.y(), 1, h), pal.outline);
        if (part != 84)
            p.fillRect(QRect(r.right(), r.y(), 1, h), pal.outline);
    } else if (part == 87) {  // list header background
        fill(pal.accentPale);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
        p.fillRect(QRect(r.right(), r.y() + 3, 1, h - 6), pal.outline);
    } else if (part == 88) {  // the unread marker of the post list: a solid disc, never read as a letter
        p.setPen(Qt::NoPen);
        p.setBrush(pal.notice);
        // Two overlapping rectangles make a square with its four corner pixels missing. In an 8 by
        // 8 cell side is 6, giving one block of 4 by 6 and one of 6 by 4. The pen is off, so each
        // covers exactly its stated size.
        const int side = std::min(w, h) - 2;
        p.drawRect(QRect(r.x() + (w - side) / 2 + 1, r.y() + 1, side - 2, side));
        p.drawRect(QRect(r.x() + (w - side) / 2, r.y() + 2, side, side - 2));
    } else if (part == 89) {
        glyph(G_MAIL, pal.accent);
    } else if (part == 90) {  // progress columns: filled end, filled middle, empty middle, empty end
        const int x = r.x();
        const QColor colours[4] = {pal.accentDark, pal.accent, pal.disabled, pal.outline};
        // Each column is one pixel wide and seven high, so this part is bound to a cell of 4 by 7.
        // The first and last rows are painted over with the border colour of the filled or empty
        // half.
        for (int k = 0; k < 4; ++k) {
            p.fillRect(QRect(x + k, r.y(), 1, 7), colours[k]);
            p.fillRect(QRect(x + k, r.y(), 1, 1), k < 2 ? pal.accentDark : pal.outline);
            p.fillRect(QRect(x + k, r.y() + 6, 1, 1), k < 2 ? pal.accentDark : pal.outline);
        }
    } else if (part == 91) {  // check box: clear, checked
        p.fillRect(r, pal.window);
        p.setPen(pal.outline);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (i == 1)
            DrawGlyph(p, QRectF(r).adjusted(1, 1, -1, -1), G_CHECK, pal.accentDark, false);
    } else if (part == 92 || part == 93) {
        glyph(part == 92 ? G_TRI_UP : G_TRI_DOWN, pal.accentDark);
    } else if (part == 94) {
        glyph(G_MAIL_OPEN, pal.disabledText);
    } else if (part >= 95 && part <= 98) {  // log-in dialog pictures
        fill(pal.accentPale);
        const Glyph glyphs[4] = {G_PERSON, G_LOCK, G_GLOBE, G_CHECK};
        DrawGlyph(p, QRectF(r).adjusted(10, 4, -10, -4), glyphs[part - 95], pal.accent, true);
    } else if (part >= 99 && part <= 107) {  // nine tiles of a framed box
        // Row and column come from the part number, and each tile draws just the frame edges it
        // touches. Part 99 is the top left corner, part 107 (row 2, column 2) the bottom right,
        // and part 103 in the middle is plain fill.
        const int row = (part - 99) / 3;
        const int col = (part - 99) % 3;
        fill(pal.window);
        if (row == 0)
            p.fillRect(QRect(r.x(), r.y(), w, 1), pal.outline);
        if (row == 2)
            p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
        if (col == 0)
            p.fillRect(QRect(r.x(), r.y(), 1, h), pal.outline);
        if (col == 2)
            p.fillRect(QRect(r.right(), r.y(), 1, h), pal.outline);
    } else if (part == 108) {
        glyph(G_DOT, pal.accent);
    } else if (part >= 109 && part <= 112) {  // message box icons
        const QColor colours[4] = {pal.accent, pal.accent, pal.stop, pal.notice};
        const Glyph glyphs[4] = {G_QUESTION, G_INFO, G_CROSS, G_EXCLAIM};
        p.setPen(Qt::NoPen);
        p.setBrush(colours[part - 109]);
        if (part == 112)
            p.drawPolygon(QPolygon({QPoint(r.x() + w / 2, r.y() + 3), QPoint(r.right() - 2, r.bottom() - 4),
                                    QPoint(r.x() + 2, r.bottom() - 4)}));
        else
            p.drawEllipse(r.adjusted(3, 3, -4, -4));
        // In the triangle of part 112 the glyph box starts 12 pixels down instead of 5, because
        // the triangle is too narrow near its tip to hold the mark.
        DrawGlyph(p, QRectF(r).adjusted(5, part == 112 ? 12 : 5, -5, part == 112 ? -5 : -5),
                  glyphs[part - 109], pal.textOnAccent, false);
    } else if (part >= 113 && part <= 115) {  // subscription pane header
        fill(pal.accentPale);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
        if (part == 113)
            p.fillRect(QRect(r.x(), r.y(), 1, h), pal.outline);
        if (part == 115)
            p.fillRect(QRect(r.right(), r.y(), 1, h), pal.outline);
    } else if (part >= 116 && part <= 119) {  // pane buttons in three states
        const Glyph glyphs[4] = {G_PLUS, G_REFRESH, G_GLOBE, G_BARS};
        const StateLook look = StateOf(pal, i);
        fill(i == 0 ? pal.accentPale : look.fill);
        if (i > 0) {
            p.setPen(look.border);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        // The larger bottom inset keeps the glyph in the upper part of the button and leaves room
        // for the three-pixel bar drawn below it. Smoothing is fine, as the whole cell has been
        // filled first.
        DrawGlyph(p, QRectF(r).adjusted(10, 8, -10, -16), glyphs[part - 116], look.ink, true);
        p.fillRect(QRect(r.x() + 8, r.bottom() - 9, w - 16, 3), i == 0 ? pal.outline : look.ink);
    } else if (part == 141) {  // tree icons
        const Glyph glyphs[14] = {G_FOLDER,    G_FOLDER_OPEN, G_FEED,  G_FEED, G_SEARCH, G_STAR, G_MAIL,
                                  G_MAIL_OPEN, G_LOCK,        G_GLOBE, G_BELL, G_LINK,   G_DOC,  G_EXCLAIM};
        QColor c = pal.accent;
        const Glyph g = glyphs[i % 14];
        if (g == G_FOLDER || g == G_FOLDER_OPEN)
            c = pal.notice;
        // Images 2 and 3 use the same feed glyph, so the second can be told apart by its index
        // alone and is coloured here with the stop colour.
        if (i == 3 || g == G_EXCLAIM)
            c = pal.stop;
        glyph(g, c, 0);
    } else if (part == 120) {  // a channel being fetched: a dot running round a faint ring, 14 steps
        p.setRenderHint(QPainter::Antialiasing, false);
        const QPointF centre(r.x() + 5.0, r.y() + 5.0);
        for (int k = 0; k < 14; ++k) {
            const qreal a = k * 2 * M_PI / 14 - M_PI / 2;
            const QPoint dot(static_cast<int>(std::lround(centre.x() + 4 * std::cos(a))),
                             static_cast<int>(std::lround(centre.y() + 4 * std::sin(a))));
            // How many steps spot k trails the moving head; adding 14 avoids a negative remainder.
            // For frame 1, spot 13 gives (1 - 13 + 14) % 14 = 2, so the tail wraps past the top
            // and the last frame runs smoothly into the first. Lag 0 is the 2 by 2 head, 1 to 3
            // are the light tail, and the rest form the faint ring.
            const int lag = (i - k + 14) % 14;
            if (lag < 4)
                p.fillRect(QRect(dot.x() - (lag == 0 ? 1 : 0), dot.y() - (lag == 0 ? 1 : 0), lag == 0 ? 2 : 1,
                                 lag == 0 ? 2 : 1),
                           lag == 0 ? pal.accentDark : pal.accentLight);
            else
                p.fillRect(QRect(dot, QSize(1, 1)), pal.accentPale.darker(110));
        }
    } else if (part == 121) {  // a group being fetched: four frames on each of the three group looks
        // The look is i / 4 and the lit spot is i % 4. Image 6 is look 1 with the lower spot lit,
        // and the spots go clockwise from the top.
        const int state = i / 4;
        const QColor back = state == 0 ? pal.accentPale : state == 1 ? pal.accent : pal.accentLight;
        const QColor ink = state == 0 ? pal.accentDark : pal.textOnAccent;
        fill(back);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), back.darker(115));
        const QPoint c(r.x() + 10, r.y() + 10);
        const QPoint spots[4] = {QPoint(0, -4), QPoint(4, 0), QPoint(0, 4), QPoint(-4, 0)};
        for (int k = 0; k < 4; ++k) {
            const bool lit = k == i % 4;
            p.fillRect(QRect(c + spots[k] - QPoint(1, 1), QSize(lit ? 3 : 2, lit ? 3 : 2)),
                       lit ? ink : back.darker(130));
        }
    } else if (part >= 122 && part <= 130) {  // group rows: plain, selected, selected without focus
        // Three parts for each look. Just the look decides the colours, so the three pieces of a
        // row are painted alike and join without a seam.
        const int kind = (part - 122) / 3;
        const QColor back = kind == 0 ? pal.accentPale : kind == 1 ? pal.accent : pal.accentLight;
        fill(back);
        p.fillRect(QRect(r.x(), r.y(), w, 1), back.lighter(108));
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), back.darker(115));
    } else if (part == 131) {  // a channel row
        fill(pal.window);
    } else if (part == 132) {
        glyph(G_DOT, i == 0 ? pal.accent : pal.notice);
    } else if (part == 135) {  // a group's expand mark: open, closed
        glyph(i == 0 ? G_TRI_DOWN : G_TRI_RIGHT, pal.outline);
    } else if (part == 133) {
        glyph(G_CHECK, pal.good);
    } else if (part == 134) {
        const Glyph glyphs[3] = {G_TRI_RIGHT, G_TRI_DOWN, G_DOT};
        glyph(glyphs[i], pal.text);
    } else if (part >= 136 && part <= 140) {  // channel dialog pictures
        const Glyph glyphs[5] = {G_FEED, G_FOLDER, G_SEARCH, G_LINK, G_STAR};
        p.setPen(Qt::NoPen);
        p.setBrush(part == 137 ? pal.notice : pal.accent);
        p.drawRect(r.adjusted(1, 1, -2, -2));
        DrawGlyph(p, QRectF(r).adjusted(5, 5, -5, -5), glyphs[part - 136], pal.textOnAccent, false);
    } else if (part == 142) {  // search field left end
        fill(i == 0 ? pal.window : pal.accentPale);
        p.setPen(pal.outline);
        // Nothing is taken off the right side here, so the outline's right edge falls one column
        // outside r and the caller's clip removes it. The field's end therefore stays open where
        // the next piece joins.
        p.drawRect(r.adjusted(0, 0, 0, -1));
        DrawGlyph(p, QRectF(r.x() + 4, r.y() + 3, 18, 18), G_SEARCH, pal.accentDark, false);
    } else if (part == 143 || part == 145) {  // drop-down and search buttons
        const StateLook look = StateOf(pal, i);
        fill(look.fill);
        p.setPen(look.border);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (part == 143) {
            DrawGlyph(p, QRectF(r).adjusted(3, 6, -3, -6), G_TRI_DOWN, look.ink, false);
        } else {
            QFont font(QStringLiteral("NanumGothic"));
            font.setPixelSize(12);
            font.setBold(true);
            p.setFont(font);
            p.setPen(look.ink);
            p.drawText(r, Qt::AlignCenter, QString::fromUtf8("검색"));
        }
    } else if (part == 144 || part == 146) {
        // The keyword field's background, stretched over the field's whole width: edges only at
        // the top and bottom, so no band grows where it meets the search button.
        fill(pal.window);
        p.fillRect(QRect(r.x(), r.y(), w, 1), pal.outline);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
    } else if (part == 147 || part == 148) {  // splitter: bar and grip
        fill(pal.outline);
        if (part == 148)
            p.fillRect(QRect(r.x() + 1, r.y() + 1, 1, 1), pal.textOnAccent);
    } else if (part >= 149 && part <= 151) {  // tab strip background
        fill(pal.accentPale);
        p.fillRect(QRect(r.x(), r.bottom(), w, 1), pal.outline);
    } else if (part == 152 || part == 153) {  // tab: selected and unselected strip
        fill(pal.window);
        p.fillRect(QRect(r.x(), r.y(), w, 1), pal.outline);
        if (part == 152)
            p.fillRect(QRect(r.x(), r.y(), 1, h), pal.outline);
        if (part == 153)
            p.fillRect(QRect(r.right(), r.y(), 1, h), pal.outline);
    } else if (part == 155) {
        glyph(G_CROSS, pal.text, 1);
    } else if (part == 156 || part == 157) {
        glyph(part == 156 ? G_LEFT : G_RIGHT, pal.text);
    } else if (part == 158) {  // tab list arrows: hot, pressed, third state, idle
        const QColor inks[4] = {pal.accent, pal.accentDark, pal.disabledText, pal.text};
        const QColor ink = inks[std::clamp(i, 0, 3)];
        // Each row starts one pixel further in and is two pixels shorter, which makes a triangle
        // pointing down. With a width of 9 the rows are 7, 5 and 3 pixels long.
        for (int k = 0; k < 3 && k < h; ++k)
            p.fillRect(QRect(r.x() + 1 + k, r.y() + 1 + k, w - 2 - 2 * k, 1), ink);
    } else if (part == 159 || part == 160) {  // tray icon and its animation frames
        p.setPen(Qt::NoPen);
        p.setBrush(pal.accent);
        p.drawRect(r.adjusted(1, 1, -2, -2));
        DrawGlyph(p, QRectF(r).adjusted(1, 1, -1, -1), G_FEED, pal.textOnAccent, false);
        if (part == 160) {
            // Thirteen steps make one full turn at radius 5 around (8, 8). Frame 0 is at the
            // right, (13, 8), and the dot then moves clockwise because y grows downwards.
            const qreal a = i * 2 * M_PI / 13;
            const QPoint dot(r.x() + 8 + static_cast<int>(std::lround(5 * std::cos(a))),
                             r.y() + 8 + static_cast<int>(std::lround(5 * std::sin(a))));
            p.fillRect(QRect(dot.x() - 1, dot.y() - 1, 3, 3), pal.notice);
        }
    } else if (part == 161) {  // channel icons by kind, each plain, selected, selected without focus
        const int kind = i / 3;
        const int state = i % 3;
        const Glyph glyphs[7] = {G_FEED, G_FEED, G_BELL, G_BELL, G_STAR, G_SEARCH, G_GLOBE};
        // Kinds 0 and 1 share the feed glyph and kinds 2 and 3 the bell; just the plain state
        // tells them apart, by the disabled colour on kinds 1 and 3. The selected states below
        // override that colour. Image 7 is kind 2, state 1: a bell in the colour used on the
        // accent.
        QColor c = kind == 1 || kind == 3 ? pal.disabledText : kind == 4 ? pal.notice : pal.accent;
        if (state == 1)
            c = pal.textOnAccent;
        else if (state == 2)
            c = pal.accentDark;
        glyph(glyphs[std::min(kind, 6)], c, 0);
    } else if (part == 162) {  // the mark of a failed fetch over a channel icon
        p.setPen(Qt::NoPen);
        p.setBrush(pal.stop);
        p.drawEllipse(QRect(r.x() + 6, r.y() + 5, 6, 6));
        p.fillRect(QRect(r.x() + 8, r.y() + 6, 2, 2), pal.textOnAccent);
        p.fillRect(QRect(r.x() + 8, r.y() + 9, 2, 1), pal.textOnAccent);
    } else if (part == 163) {  // taskbar notifier background
        fill(pal.window);
        p.fillRect(QRect(r.x(), r.y(), w, 22), pal.accent);
        p.setPen(pal.outline);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        DrawGlyph(p, QRectF(r.x() + 4, r.y() + 3, 16, 16), G_BELL, pal.textOnAccent, false);
    } else if (part == 164) {
        fill(i == 0 ? pal.accent : pal.stop);
        DrawGlyph(p, QRectF(r), G_CROSS, pal.textOnAccent, false);
    } else if (part == 165) {
        fill(pal.outline);
    } else if (part == 166) {
        glyph(G_TRI_RIGHT, pal.text);
    } else if (part >= 169 && part <= 179) {
        // New-post pop-up buttons: pin (idle, hot, pressed), pinned (idle, hot), settings and
        // close (idle, hot, pressed).
        static const Glyph glyphs[11] = {G_PIN,  G_PIN,  G_PIN,   G_PIN_IN, G_PIN_IN, G_GEAR,
                                         G_GEAR, G_GEAR, G_CROSS, G_CROSS,  G_CROSS};
        // The pinned button has two images where the others have three, so the state can't be
        // computed from the part number and is listed instead. The table runs in step with glyphs
        // above. Part 178 is index 9: the cross in state 1, on a lightened stop colour.
        static const int states[11] = {0, 1, 2, 0, 1, 0, 1, 2, 0, 1, 2};
        const int state = states[part - 169];
        const bool close = part >= 177;
        const QColor back = state == 0   ? pal.accentPale
                            : state == 1 ? (close ? pal.stop.lighter(130) : pal.accentLight)
                                         : (close ? pal.stop : pal.accent);
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRect(r.adjusted(1, 1, -2, -2));
        DrawGlyph(p, QRectF(r).adjusted(3, 3, -3, -3), glyphs[part - 169],
                  state == 2 ? pal.textOnAccent : pal.accentDark, false);
    } else if (part == 180) {
        fill(pal.accent);
        DrawGlyph(p, QRectF(r).adjusted(4, 2, -4, -2), G_FEED, pal.textOnAccent, false);
    } else if (part == 181 || part == 182) {  // channel lines of the pop-up list, odd and even
        glyph(G_FEED, part == 181 ? pal.accent : pal.accentDark, 1);
    } else if (part == 183) {
        glyph(G_TRI_RIGHT, pal.accent);
    } else if (part ==
               184) {  // the new-posts badge: a solid disc, drawn row by row so it never reads as a ring
        // Pixels per row of an 8-pixel disc. All widths are even, so each row centres exactly: row
        // 0 starts at x + 3 and is 2 wide, row 2 starts at x + 1 and is 6 wide. A cell lower than
        // 8 just loses the bottom rows.
        static const int widths[8] = {2, 4, 6, 6, 6, 6, 4, 2};
        for (int k = 0; k < 8 && k < h; ++k)
            p.fillRect(QRect(r.x() + (8 - widths[k]) / 2, r.y() + k, widths[k], 1), pal.notice);
    }
}

}  // namespace

// The base set of colours, from which ForestPalette is derived. A colour changed here changes
// there too, turned in hue if it is in that function's list and as it stands otherwise.
Palette DefaultPalette()
{
    Palette pal;
    pal.name = QStringLiteral("Default");
    pal.accent = QColor(70, 118, 160);
    pal.accentDark = QColor(38, 83, 104);
    pal.accentLight = QColor(155, 185, 211);
    pal.accentPale = QColor(225, 237, 244);
    pal.window = QColor(248, 248, 248);
    pal.panel = QColor(240, 246, 250);
    pal.outline = QColor(93, 131, 154);
    pal.text = QColor(51, 51, 51);
    pal.textOnAccent = QColor(255, 255, 255);
    pal.disabled = QColor(229, 229, 229);
    pal.disabledText = QColor(153, 153, 153);
    pal.stop = QColor(200, 60, 50);
    pal.notice = QColor(232, 160, 40);
    pal.good = QColor(60, 150, 80);
    return pal;
}

Palette ForestPalette()
{
    // The same look turned from blue to green: every coloured value moves by one hue step.
    Palette pal = DefaultPalette();
    pal.name = QStringLiteral("Forest");
    // Turns the accent from a hue of about 208 to about 146. ColorFileText has the same number
    // written out, and both must change together or the pictures and the colour file drift apart.
    // The stop, notice and good colours are left off the list below and so keep their hue in both
    // palettes, as do the neutral greys.
    constexpr int shift = -62;
    for (QColor* c :
         {&pal.accent, &pal.accentDark, &pal.accentLight, &pal.accentPale, &pal.panel, &pal.outline})
        *c = Shifted(*c, shift);
    return pal;
}

// Paints all parts that belong to one source picture into an image of that picture's built-in
// size. A source with an empty built-in size gives a null image, which callers have to expect.
// Areas that no part covers stay in the key colour.
QImage DrawSkinSource(int source, const Palette& palette)
{
    const SkinSourceFile& file = SkinSource(source);
    if (file.builtInSize.isEmpty())
        return QImage();
    QImage image(file.builtInSize, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    for (int part = 1; part < kSkinPartCount; ++part) {
        const SkinPartCell& row = SkinPartCellOf(part);
        if (row.source != source)
            continue;
        // Drawn image by image as the control that uses the part cuts it.
        const SkinPartSlices cut = SkinPartSlicesOf(part);
        // If the slice data gives a count, its size and count decide the cutting; otherwise the
        // cell's own size and the row's count do. Inside this loop the name image means that size
        // and hides the picture, which is still painted through p.
        const QSize image = cut.count > 0 ? cut.size : row.cell.size();
        const int count = cut.count > 0 ? cut.count : row.count;
        for (int i = 0; i < count; ++i) {
            // The images of a part lie side by side starting at the cell's left edge. With a cell
            // at x = 100 and images 16 wide, image 2 starts at x = 132.
            const QRect r(row.cell.x() + i * image.width(), row.cell.y(), image.width(), image.height());
            p.save();
            // The clip keeps a stroke that overshoots from marking the neighbouring image, and
            // some branches count on it. The save and restore around it also drop the clip, pen,
            // brush and font, so every image starts from the same painter state.
            p.setClipRect(r);
            DrawPartImage(p, part, i, r, palette);
            p.restore();
        }
    }
    return image;
}

QImage DrawLogo(const Palette& palette)
{
    QImage image(120, 26, QImage::Format_RGB32);
    // The whole picture is filled with an opaque colour and uses no key, so the feed mark and the
    // name can both be smoothed. The text box starts at 28, four pixels after the mark, and its 92
    // pixels reach the right edge at 120.
    image.fill(palette.accent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawGlyph(p, QRectF(4, 3, 20, 20), G_FEED, palette.textOnAccent, true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(palette.textOnAccent);
    p.drawText(QRect(28, 0, 92, 26), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VEXO"));
    return image;
}

QImage DrawMenuCheckMarks(const Palette& palette)
{
    // Two cells of 9 by 9 side by side: the first tick in the text colour, the second in the dark
    // accent.
    QImage image(18, 9, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    // A tick of 2-pixel strokes, drawn pixel by pixel so no blended edge meets the key colour.
    const QColor colours[2] = {palette.text, palette.accentDark};
    for (int mark = 0; mark < 2; ++mark) {
        const QRgb ink = colours[mark].rgb();
        const int ox = 9 * mark;
        // The short stroke goes down from (1, 3) to (3, 5), and the loop after it goes up from (4,
        // 5) to (8, 1). Each point is doubled by the pixel beneath it. The tick thus fills columns
        // 1 to 8 and rows 1 to 6 of its cell, and the second one ends at column 17, the last of
        // the image.
        for (int k = 0; k < 3; ++k) {
            image.setPixel(ox + 1 + k, 3 + k, ink);
            image.setPixel(ox + 1 + k, 4 + k, ink);
        }
        for (int k = 0; k < 5; ++k) {
            image.setPixel(ox + 4 + k, 5 - k, ink);
            image.setPixel(ox + 4 + k, 6 - k, ink);
        }
    }
    return image;
}

QImage DrawTipClose(const Palette& palette)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    // A 2-pixel cross, pixel by pixel so no blended edge meets the key colour.
    const QRgb ink = palette.accentDark.rgb();
    for (int k = 3; k <= 12; ++k) {
        image.setPixel(k, k, ink);
        // Thickens the stroke by one pixel sideways, except in the last row, where it would leave
        // the 3 to 12 square. At k = 12 the pixel falls back on the one just set, and the mirrored
        // stroke does the same at column 3.
        image.setPixel(k + 1 > 12 ? k : k + 1, k, ink);
        image.setPixel(15 - k, k, ink);
        image.setPixel(15 - k - 1 < 3 ? 15 - k : 15 - k - 1, k, ink);
    }
    return image;
}

QImage DrawComboButton(const Palette& palette)
{
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Normal, then pressed: a flat square with a down triangle, as the skin's buttons look.
    for (int cell = 0; cell < 2; ++cell) {
        const StateLook look = StateOf(palette, cell == 0 ? 0 : 2);
        const QRect r(16 * cell + 1, 1, 14, 14);
        // The button gets no glyph, because Button would smooth it; the arrow follows separately
        // without smoothing. Each 14 by 14 face sits in a 16-pixel cell and leaves a one-pixel rim
        // of key colour around it.
        Button(p, r, look, QString(), G_NONE);
        DrawGlyph(p, QRectF(r).adjusted(3, 3, -3, -3), G_TRI_DOWN, look.ink, false);
    }
    return image;
}

QImage DrawTipNotice(const Palette& palette)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    // A filled disc with an exclamation mark, drawn without antialiasing.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.accent);
    p.drawEllipse(QRect(1, 1, 30, 30));
    p.setBrush(palette.textOnAccent);
    // The mark is made of two rectangles rather than text, so its edges are exact. The stroke
    // covers rows 7 to 18, the dot rows 22 to 25, and both cover columns 14 to 17, centred in the
    // 32-pixel picture.
    p.drawRect(QRect(14, 7, 4, 12));
    p.drawRect(QRect(14, 22, 4, 4));
    return image;
}

QImage DrawBusyFrame(const Palette& palette)
{
    QImage image(264, 168, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    // No antialiasing: the shape is cut out by the key colour, so no edge may blend into it.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(palette.accentDark);
    p.setBrush(palette.window);
    p.drawRoundedRect(QRect(0, 0, 263, 167), 12, 12);
    // The title band is filled in two pieces to stay inside the rounded outline. This one spans
    // the full inner width from row 8 down; the next covers rows 1 to 8 but keeps 8 pixels away
    // from each side, where the corners curve.
    p.fillRect(QRect(1, 8, 262, 34), palette.accent);
    p.fillRect(QRect(8, 1, 248, 8), palette.accent);
    DrawGlyph(p, QRectF(14, 11, 18, 18), G_FEED, palette.textOnAccent, false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(palette.textOnAccent);
    p.drawText(QRect(38, 8, 200, 26), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VEXO"));
    // The trough the progress strips are drawn into.
    p.setPen(palette.outline);
    p.setBrush(palette.panel);
    // With its one-pixel outline this covers 124 by 12 pixels and leaves an inside of 122 by 10,
    // starting at (69, 83). That is exactly the size of one strip from DrawBusyOverlays, so the
    // two functions have to change together.
    p.drawRect(QRect(68, 82, 123, 11));
    return image;
}

QImage DrawBusyOverlays(const Palette& palette)
{
    // Eleven strips of 122 by 10 stacked in one picture, which makes it 110 high. The background
    // is the panel colour that DrawBusyFrame uses for the trough, so a strip blends in there.
    QImage image(122, 110, QImage::Format_RGB32);
    image.fill(palette.panel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Strip i: three blocks travelling right, one block step per strip.
    for (int strip = 0; strip < 11; ++strip) {
        const int y = strip * 10;
        for (int block = 0; block < 3; ++block) {
            // There are eleven positions, 11 pixels apart, and the remainder by 121 brings a block
            // back to the left. In strip 10, block 0 is at 110 and block 1 wraps to 0, so strip 0
            // follows on without a jump. Blocks are 9 wide, which leaves a gap of two pixels
            // between neighbours.
            const int x = ((strip + block) * 11) % 121;
            QColor colour = palette.accent;
            if (block == 1)
                colour = palette.accentLight;
            if (block == 2)
                colour = palette.accentPale;
            p.fillRect(QRect(x + 1, y + 2, 9, 6), colour);
        }
    }
    return image;
}

QImage DrawCornerLogo(const Palette& palette)
{
    QImage image(94, 14, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    font.setBold(true);
    // The name is written directly onto the key colour, so font smoothing must be off too; the
    // painter hint above doesn't stand in for this text setting.
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(palette.accentDark);
    // The feed mark, then the name, right-aligned so the logo hugs the frame's corner.
    const QString name = QStringLiteral("VEXO");
    const int textWidth = QFontMetrics(font).horizontalAdvance(name);
    p.drawText(QRect(94 - textWidth - 1, 0, textWidth + 1, 14), Qt::AlignVCenter | Qt::AlignRight, name);
    // The mark is placed leftwards from the measured text. A text width of 30 puts the text box at
    // 63 and the mark at 48 to 59, leaving 3 pixels between them. A name wider than 78 pixels
    // would push the mark past the left edge.
    DrawGlyph(p, QRectF(94 - textWidth - 16, 1, 12, 12), G_FEED, palette.accentDark, false);
    return image;
}

QImage DrawEnclosureIcon(int type, const Palette& palette)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    // Types 0 and 1 share the document shape and differ just in colour. Masking with 3 keeps the
    // index inside the table for any number passed in.
    const Glyph glyphs[4] = {G_DOC, G_DOC, G_NOTE, G_FILM};
    DrawGlyph(p, QRectF(0, 0, 16, 16), glyphs[type & 3], type == 1 ? palette.outline : palette.accent, false);
    return image;
}

QImage DrawMainIcon(int side, const Palette& palette)
{
    // This picture has real alpha instead of the key colour, so smoothed edges can blend into
    // transparency. All measures are fractions of side, so one routine serves each icon size.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.accent);
    const qreal radius = side / 5.0;
    p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), radius, radius);
    DrawGlyph(p, QRectF(side * 0.12, side * 0.12, side * 0.76, side * 0.76), G_FEED, palette.textOnAccent,
              true);
    // Drawn after the glyph so it covers the feed mark's own dot. That dot lies near (0.27, 0.73)
    // of the side with radius 0.09, and this one at (0.28, 0.72) with radius 0.1. The outline
    // stays off because DrawGlyph restored the painter.
    p.setBrush(palette.notice);
    p.drawEllipse(QPointF(side * 0.28, side * 0.72), side * 0.1, side * 0.1);
    return image;
}

// Builds a Windows icon file in memory: a 6-byte header, a 16-byte directory entry per image, then
// the image data. The data blocks are built first because the directory has to state their sizes
// and offsets. Numbers go through the little-endian helpers, so the bytes come out alike on any
// machine.
QByteArray IconFile(const QList<QImage>& images)
{
    QByteArray out;
    auto u16 = [&out](int v) {
        const quint16 le = qToLittleEndian(static_cast<quint16>(v));
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    auto u32 = [&out](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    QList<QByteArray> bodies;
    for (const QImage& source : images) {
        // One common format with alpha for all inputs. An RGB32 picture becomes fully opaque, so a
        // magenta key in it would show up as magenta and not as transparency.
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        const int w = image.width();
        const int h = image.height();
        // The mask has one bit per pixel, and its rows are padded to a multiple of 4 bytes. Width
        // 16 needs 4 bytes a row; width 48 gives (48 + 31) / 32 = 2 words, so 8 bytes.
        const int maskStride = ((w + 31) / 32) * 4;
        QByteArray body;
        auto b32 = [&body](quint32 v) {
            const quint32 le = qToLittleEndian(v);
            body.append(reinterpret_cast<const char*>(&le), 4);
        };
        auto b16 = [&body](int v) {
            const quint16 le = qToLittleEndian(static_cast<quint16>(v));
            body.append(reinterpret_cast<const char*>(&le), 2);
        };
        b32(40);
        b32(static_cast<quint32>(w));
        // Icon bitmaps state double the height, because the colour rows and the mask rows are
        // counted as one picture. The directory entry further down holds the true height.
        b32(static_cast<quint32>(h * 2));
        b16(1);
        b16(32);
        b32(0);
        // Size of the pixel data without the 40-byte header: for 16 by 16 it is 1024 bytes of
        // colour plus 64 of mask, 1088 in all.
        b32(static_cast<quint32>(w * h * 4 + maskStride * h));
        b32(0);
        b32(0);
        b32(0);
        b32(0);
        // Rows are stored bottom-up, and each pixel goes out as blue, green, red, alpha. The mask
        // after it must use the same row order.
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x) {
                const QRgb c = image.pixel(x, y);
                body.append(static_cast<char>(qBlue(c)));
                body.append(static_cast<char>(qGreen(c)));
                body.append(static_cast<char>(qRed(c)));
                body.append(static_cast<char>(qAlpha(c)));
            }
        }
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < w; ++x) {
                // A set mask bit means see-through, and the leftmost pixel is the highest bit: x =
                // 10 sets 0x20 in byte 1. Pixels with partial alpha stay unset, since their
                // blending comes from the alpha channel.
                if (qAlpha(image.pixel(x, y)) == 0)
                    row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            }
            body.append(row);
        }
        bodies.append(body);
    }
    u16(0);
    u16(1);
    u16(static_cast<int>(images.size()));
    // The data starts right behind the directory. With three images the first block is at 6 + 48 =
    // 54. If that is a 16 by 16 image of 40 + 1088 = 1128 bytes, the second follows at 1182.
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (int i = 0; i < images.size(); ++i) {
        // The size field is a single byte, and the format uses 0 for 256. Larger sizes would be
        // written as 0 as well, so images should not exceed 256 pixels a side.
        out.append(static_cast<char>(images[i].width() >= 256 ? 0 : images[i].width()));
        out.append(static_cast<char>(images[i].height() >= 256 ? 0 : images[i].height()));
        out.append('\0');
        out.append('\0');
        u16(1);
        u16(32);
        u32(static_cast<quint32>(bodies[i].size()));
        u32(offset);
        offset += static_cast<quint32>(bodies[i].size());
    }
    // The blocks must follow in the same order as the directory entries, because the offsets were
    // added up in that order.
    for (const QByteArray& body : bodies)
        out.append(body);
    return out;
}

// Writes one line for each colour slot in the form key = R, G, B, after two comment lines that
// start with a slash. The palette supplies just the name in the heading; the values come from the
// default colour table, and builtIn alone decides whether their hue is turned.
QByteArray ColorFileText(const Palette& palette, bool builtIn)
{
    QByteArray text = "/ VEXO skin colours: key = R, G, B (decimal, 0-255)\r\n";
    text += "/ skin: " + palette.name.toUtf8() + "\r\n";
    const int shift = builtIn ? 0 : -62;
    for (int slot = 0; slot < SC_COUNT; ++slot) {
        const platform::COLORREF value = CSkinColorTable::DefaultColor(slot);
        // Greys and near-greys pass through Shifted unchanged, so plain text and background
        // colours are the same in both files and just the tinted ones move.
        const QColor colour = Shifted(
            QColor(platform::GetRValue(value), platform::GetGValue(value), platform::GetBValue(value)),
            shift);
        text += QByteArray(CSkinColorTable::KeyOfSlot(slot)) + " = " + QByteArray::number(colour.red()) +
                ", " + QByteArray::number(colour.green()) + ", " + QByteArray::number(colour.blue()) + "\r\n";
    }
    return text;
}
