// Text output of the device context: DrawText's flags mapped to Qt's text layout.
#include "platform/device_context.h"

#include <QFontMetrics>
#include <QPainter>

namespace platform {

namespace {

constexpr int kUnbounded = 1 << 20;

int QtFlagsOf(uint32_t format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Vertical placement applies to single lines only, as DrawText's flags define it.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        flags |= Qt::AlignVCenter;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    else if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

// The text as shown when '&' marks mnemonics: "&&" is one '&', a lone '&' disappears.
QString WithoutPrefixes(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            shown += text[i];
        else if (++i < text.size())
            shown += text[i];  // the marked character, or the second '&' of "&&"
    }
    return shown;
}

}  // namespace

QSize DeviceContext::textExtent(const QString& text) const
{
    const QFontMetrics metrics(font_);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

int DeviceContext::drawText(const QString& text, QRect& rect, uint32_t format)
{
    const QFontMetrics metrics(font_);
    const int flags = QtFlagsOf(format);
    const bool wraps = !(format & DT_SINGLELINE) && (format & DT_WORDBREAK);

    if (format & DT_CALCRECT) {
        int height = metrics.height();
        if (wraps) {
            const int layoutFlags = flags & ~(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask);
            const QRect bound =
                metrics.boundingRect(QRect(rect.x(), rect.y(), std::max(rect.width(), 1), kUnbounded),
                                     layoutFlags | Qt::AlignLeft | Qt::AlignTop, text);
            if (!text.isEmpty())
                height = bound.height();
        } else {
            // The width is the text's advance, as the text extent reports it.
            const QString shown = (format & DT_NOPREFIX) ? text : WithoutPrefixes(text);
            const QStringList lines =
                (format & DT_SINGLELINE) ? QStringList{shown} : shown.split(QLatin1Char('\n'));
            int width = 0;
            for (const QString& line : lines)
                width = std::max(width, metrics.horizontalAdvance(line));
            rect.setWidth(width);
            height = metrics.height() * static_cast<int>(lines.size());
        }
        rect.setHeight(height);
        return height;
    }

    QString shown = text;
    if ((format & DT_END_ELLIPSIS) && !wraps)
        shown = metrics.elidedText(text, Qt::ElideRight, rect.width(), flags & Qt::TextShowMnemonic);
    if (!isValid())
        return 0;

    QRect drawn = metrics.boundingRect(rect, flags, shown);
    painter_->save();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!(format & DT_NOCLIP))
        painter_->setClipRect(rect, Qt::IntersectClip);
    painter_->setFont(font_);
    if (bkMode_ == OPAQUE)
        painter_->fillRect(drawn, QColor::fromRgb(QRgbFromColorRef(bkColour_)));
    painter_->setPen(QColor::fromRgb(QRgbFromColorRef(textColour_)));
    painter_->drawText(rect, flags, shown, &drawn);
    painter_->restore();
    // Centred or bottom-aligned single lines report the distance from the rectangle's top.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)))
        return drawn.bottom() + 1 - rect.top();
    return drawn.height();
}

}  // namespace platform
