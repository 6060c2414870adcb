// Draws the images of the built-in page styles: flat icons in the page colours (blue-grey
// #55657A at rest, blue #2A5DB0 under the pointer), bars and buttons, Korean labels in
// NanumGothic. Every image is checked by reading it back before the program ends.
#include "gif_writer.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

const QColor kRest(0x55, 0x65, 0x7A);
const QColor kHover(0x2A, 0x5D, 0xB0);
const QColor kHoverBack(0xE3, 0xEB, 0xF6);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kOrange(0xE8, 0x6A, 0x1C);
const QColor kGrey(0x9A, 0xA4, 0xB2);
const QColor kNavy(0x1F, 0x3B, 0x63);

// Set once by main before the first Save, which resolves each image name against it.
QString g_folder;
// Counted rather than stopping at once, so one run reports every bad image; main turns a count
// above zero into exit code 1.
int g_failures = 0;

void Save(const QImage& image, const QString& name)
{
    // The trip through Indexed8 merges colours where a drawing has more than 256, so WriteGif does
    // not refuse it. The result goes back to RGB32 because that is what gets written and later
    // compared.
    const QString path = QDir(g_folder).filePath(name);
    // The GIF palette holds at most 256 colours: flat drawings stay far below it.
    QImage flat = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
                      .convertToFormat(QImage::Format_RGB32);
    if (!WriteGif(flat, path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    const QImage back(path);
    // The reader may hand back another pixel format, so both sides are compared as RGB32. A null
    // image means the file could not be decoded, which also happens when Qt has no GIF reader
    // available.
    if (back.isNull() || back.size() != flat.size() || back.convertToFormat(QImage::Format_RGB32) != flat) {
        std::fprintf(stderr, "%s does not read back as drawn\n", qPrintable(path));
        ++g_failures;
    }
}

// The fill is needed because a new QImage holds undefined pixels. It is also the colour that
// antialiased edges blend into, so it should match what the image will sit on.
QImage Canvas(int w, int h, const QColor& back = kWhite)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(back);
    return image;
}

QFont LabelFont(int pixels, bool bold = false)
{
    // Qt puts another family in place of one that is not installed, without an error, so
    // NanumGothic must be present for the labels to look as meant.
    QFont font(QStringLiteral("NanumGothic"));
    // Pixels, not points, keep the label size independent of the screen's resolution.
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The colour changes only from top to bottom, so each row has one colour: a bar 26 high needs at
// most 26 palette entries, whatever its width.
void Gradient(const QString& name, int w, int h, const QColor& top, const QColor& bottom)
{
    QImage image = Canvas(w, h);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
    Save(image, name);
}

// A 16-pixel icon in its two states: the drawing in the rest colour, and under the pointer in
// blue on a light round back.
void Icon(const QString& stem, const std::function<void(QPainter&, const QColor&)>& draw)
{
    // The first pass writes the "_n.gif" file and the second "_o.gif". Each has its own painter,
    // so a pen or brush changed by draw does not leak into the other.
    for (bool over : {false, true}) {
        QImage image = Canvas(16, 16);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (over) {
            p.setPen(Qt::NoPen);
            p.setBrush(kHoverBack);
            p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
        }
        // The ink is set as the pen and also handed to draw, because a drawing with a filled part
        // has to set the brush itself.
        const QColor ink = over ? kHover : kRest;
        p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        draw(p, ink);
        p.end();
        Save(image, stem + (over ? QStringLiteral("_o.gif") : QStringLiteral("_n.gif")));
    }
}

// Draws with the pen and empty brush that Icon has set; a filled brush would change the hollow
// body. The open flap rises above the body, from 7 up to 2.5, while the closed one only dips
// inside it.
void Envelope(QPainter& p, bool open)
{
    if (open) {
        p.drawPolyline(QPolygonF({{2.5, 7}, {8, 2.5}, {13.5, 7}}));
        p.drawRect(QRectF(2.5, 7, 11, 6.5));
        p.drawPolyline(QPolygonF({{2.5, 7}, {8, 11}, {13.5, 7}}));
    } else {
        p.drawRect(QRectF(2.5, 4, 11, 8.5));
        p.drawPolyline(QPolygonF({{2.5, 4}, {8, 9}, {13.5, 4}}));
    }
}

// The sign of arrow picks the side: negative puts a left-pointing arrow at the left edge, positive
// a right-pointing one at the right edge, and 0 leaves the label alone in the middle.
void TextButton(const QString& name, int w, int h, const QString& label, const QColor& fill,
                const QColor& ink, const QColor& border, int arrow = 0)
{
    QImage image = Canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A 1-pixel pen is centred on its path, so the half-pixel inset makes the straight borders
    // fill whole pixels instead of blurring over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    p.setPen(ink);
    p.setFont(LabelFont(11, true));
    QRectF text(0, 0, w, h);
    if (arrow != 0) {
        const double x = arrow < 0 ? 8 : w - 8;
        // The sign of d turns the triangle round. For a width of 76, a left arrow has its base at
        // 11 and its tip at 5; a right arrow has its base at 65 and its tip at 71.
        const double d = arrow < 0 ? -3 : 3;
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({{x - d, h / 2.0 - 3.5}, {x - d, h / 2.0 + 3.5}, {x + d, h / 2.0}}));
        // Text is drawn with the pen, so the label would vanish if NoPen stayed set.
        p.setPen(ink);
        // The narrower box moves the label away from the arrow: at width 76 its centre goes from
        // 38 to 42 or to 34.
        text = arrow < 0 ? QRectF(10, 0, w - 12, h) : QRectF(2, 0, w - 12, h);
    }
    p.drawText(text, Qt::AlignCenter, label);
    p.end();
    Save(image, name);
}

void Chevron(const QString& name, bool left)
{
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kRest, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Each x places one of two strokes. The left pair has its tips at 5 and 9.5, the right pair at
    // 6 and 10.5.
    for (double x : {5.0, 9.5}) {
        if (left)
            p.drawPolyline(QPolygonF({{x + 3, 4}, {x, 8}, {x + 3, 12}}));
        else
            p.drawPolyline(QPolygonF({{x - 2, 4}, {x + 1, 8}, {x - 2, 12}}));
    }
    p.end();
    Save(image, name);
}

void Tab(const QString& stem, const QString& label)
{
    // The border equals the fill here, so no outline shows; the white "_n" version needs a pale
    // one to stand out from the page.
    TextButton(stem + QStringLiteral("_s.gif"), 65, 23, label, kHover, kWhite, kHover);
    TextButton(stem + QStringLiteral("_n.gif"), 65, 23, label, kWhite, kHover, QColor(0xB8, 0xC7, 0xDC));
}

// The painter arrives with Qt's default black pen, so a callback that only wants filled shapes
// must set NoPen first.
void Bullet(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw,
            const QColor& back = kWhite)
{
    QImage image = Canvas(w, h, back);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    Save(image, name);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // QGuiApplication has already taken Qt's own options out of argc, so only the program's
    // arguments are counted here.
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_style_images <output folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // Missing parent folders are made too. If that fails, the saves that follow report it.
    QDir().mkpath(g_folder);

    // Bars behind titles and the top bars.
    Gradient(QStringLiteral("bg_bar.gif"), 4, 26, QColor(0xF4, 0xF7, 0xFB), QColor(0xDF, 0xE7, 0xF2));
    Gradient(QStringLiteral("bg_top.gif"), 4, 33, QColor(0xF4, 0xF7, 0xFB), QColor(0xD6, 0xE0, 0xEE));
    Gradient(QStringLiteral("bg_title.gif"), 4, 30, QColor(0x2E, 0x55, 0x88), kNavy);
    Bullet(
        QStringLiteral("title_tail.gif"), 30, 30,
        [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2A, 0x5D, 0xB0));
            // The triangle lies on kNavy, the colour where the bg_title.gif gradient ends, and
            // both images are 30 high.
            p.drawPolygon(QPolygonF({{30, 0}, {30, 30}, {8, 30}}));
        },
        kNavy);
    Bullet(QStringLiteral("ttl_arrow.gif"), 9, 9, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHover);
        p.drawPolygon(QPolygonF({{2, 1}, {8, 4.5}, {2, 8}}));
    });

    // Post tail icons.
    Icon(QStringLiteral("ico_newwin"), [](QPainter& p, const QColor&) {
        p.drawRect(QRectF(2.5, 4.5, 9, 9));
        p.drawLine(QPointF(7, 9), QPointF(13.5, 2.5));
        p.drawPolyline(QPolygonF({{9.5, 2.5}, {13.5, 2.5}, {13.5, 6.5}}));
    });
    Icon(QStringLiteral("ico_scrap"), [](QPainter& p, const QColor&) {
        p.drawPolygon(QPolygonF({{4, 2.5}, {12, 2.5}, {12, 13.5}, {8, 10.5}, {4, 13.5}}));
    });
    Icon(QStringLiteral("ico_unread"), [](QPainter& p, const QColor& ink) {
        Envelope(p, false);
        p.setPen(Qt::NoPen);
        p.setBrush(kOrange);
        // The dot is drawn last to cover the envelope's top right corner, and it stays orange in
        // both states.
        p.drawEllipse(QPointF(13, 4), 2.3, 2.3);
        p.setBrush(ink);
    });
    Icon(QStringLiteral("ico_read"), [](QPainter& p, const QColor&) { Envelope(p, true); });
    Icon(QStringLiteral("ico_sendmail"), [](QPainter& p, const QColor&) {
        p.drawPolygon(QPolygonF({{2, 7.5}, {14, 2.5}, {10, 13.5}, {7.5, 9}}));
        p.drawLine(QPointF(7.5, 9), QPointF(14, 2.5));
    });
    Icon(QStringLiteral("ico_download"), [](QPainter& p, const QColor&) {
        p.drawLine(QPointF(8, 2.5), QPointF(8, 10));
        p.drawPolyline(QPolygonF({{4.5, 6.5}, {8, 10}, {11.5, 6.5}}));
        p.drawPolyline(QPolygonF({{2.5, 10.5}, {2.5, 13.5}, {13.5, 13.5}, {13.5, 10.5}}));
    });
    Icon(QStringLiteral("ico_play"), [](QPainter& p, const QColor& ink) {
        // The circle comes before the brush is set, so it stays hollow around the filled triangle.
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({{6.5, 5}, {11, 8}, {6.5, 11}}));
    });

    // Page navigation.
    TextButton(QStringLiteral("btn_prepage.gif"), 76, 20, QStringLiteral("이전 페이지"), kWhite, kRest,
               QColor(0xC9, 0xD4, 0xE3), -1);
    TextButton(QStringLiteral("btn_nextpage.gif"), 76, 20, QStringLiteral("다음 페이지"), kWhite, kRest,
               QColor(0xC9, 0xD4, 0xE3), 1);
    Chevron(QStringLiteral("btn_pre.gif"), true);
    Chevron(QStringLiteral("btn_next.gif"), false);

    // Search pages.
    TextButton(QStringLiteral("btn_subscribe.gif"), 62, 18, QStringLiteral("채널 등록"), kOrange, kWhite,
               kOrange);
    TextButton(QStringLiteral("btn_keep.gif"), 68, 18, QStringLiteral("포스트 보관"),
               QColor(0xF1, 0xF4, 0xF8), kRest, QColor(0xC9, 0xD4, 0xE3));
    Bullet(QStringLiteral("btn_orange.gif"), 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kOrange);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
        p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::RoundCap));
        // Both strokes are 7 long and cross at (8, 8), the middle of the square, forming a plus.
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    });
    Bullet(QStringLiteral("blt_gray.gif"), 5, 5, [](QPainter& p) { p.fillRect(QRectF(1, 1, 3, 3), kGrey); });
    Bullet(QStringLiteral("blt_arrow_gray.gif"), 6, 7, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGrey);
        p.drawPolygon(QPolygonF({{1, 0.5}, {5.5, 3.5}, {1, 6.5}}));
    });
    Bullet(QStringLiteral("blt_search_sorting.gif"), 7, 7, [](QPainter& p) {
        p.setPen(QPen(kOrange, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{1, 3.5}, {3, 5.5}, {6, 1.5}}));
    });
    Bullet(QStringLiteral("ico_exclamation.gif"), 14, 14, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kOrange);
        p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
        // The white bar and dot must follow the orange disc, or it would paint over them.
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(6, 3, 2, 5.5), 1, 1);
        p.drawEllipse(QRectF(6, 9.5, 2, 2));
    });
    Tab(QStringLiteral("btn_Integrated"), QStringLiteral("통합검색"));
    Tab(QStringLiteral("btn_p2p"), QStringLiteral("P2P"));
    Tab(QStringLiteral("btn_blog"), QStringLiteral("블로그"));
    Tab(QStringLiteral("btn_vexo"), QStringLiteral("내 벡소"));

    // Exit code 1 means that images failed, while 2 is kept for a wrong command line.
    if (g_failures) {
        std::fprintf(stderr, "%d image(s) failed\n", g_failures);
        return 1;
    }
    return 0;
}
