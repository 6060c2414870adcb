/*
 * Turns a face name, height and style into a QFont. FontFamilyForFace picks the family first,
 * because a positive height is converted to a pixel size using that family's own metrics. The
 * measured ratios are cached for the life of the process and shared by all callers.
 */
#include "platform/font.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <cmath>

namespace platform {

namespace {

struct FaceStandIn {
    const char16_t* face;
    const char* family;
};

// Faces the program names (compared without regard to case: face names are case-insensitive).
const FaceStandIn kStandIns[] = {
    {u"굴림", "NanumGothic"},
    {u"Gulim", "NanumGothic"},
    {u"Tahoma", "DejaVu Sans"},
    {u"System", "DejaVu Sans"},
};

constexpr int kDefaultPixelSize = 12;
constexpr int kReferencePixelSize = 100;

// Pixel size that gives a cell height of `cellHeight` in this family.
int PixelSizeForCellHeight(const QFont& font, int cellHeight)
{
    // The mutex guards the cache across threads. Each family is measured once at the reference
    // size, and the ratio is then taken to hold at other sizes.
    static QMutex mutex;
    static QHash<QString, double> ratios;  // (ascent + descent) / pixel size, per family
    QMutexLocker lock(&mutex);
    auto found = ratios.find(font.family());
    if (found == ratios.end()) {
        QFont reference(font);
        reference.setPixelSize(kReferencePixelSize);
        const QFontMetricsF metrics(reference);
        const double ratio = (metrics.ascent() + metrics.descent()) / kReferencePixelSize;
        found = ratios.insert(font.family(), ratio > 0 ? ratio : 1.0);
    }
    // With a ratio of 1.2, a cell height of 18 gives 15 pixels; the result never drops below 1.
    return std::max(1, static_cast<int>(std::lround(cellHeight / found.value())));
}

}  // namespace

QString FontFamilyForFace(const QString& faceName)
{
    const QString face = faceName.trimmed();
    for (const FaceStandIn& standIn : kStandIns) {
        if (face.compare(QString::fromUtf16(standIn.face), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(standIn.family);
    }
    return face;
}

QFont CreateFont(const LogFont& description)
{
    QFont font;
    const QString family = FontFamilyForFace(description.faceName);
    if (!family.isEmpty()) {
        QStringList families{family};
        if (family != description.faceName.trimmed())
            families << description.faceName.trimmed();
        font.setFamilies(families);
    }
    // This must follow setFamilies, since the family is the cache key: -16 becomes 16 pixels
    // directly, while 16 goes through the ratio.
    if (description.height < 0)
        font.setPixelSize(-description.height);
    else if (description.height > 0)
        font.setPixelSize(PixelSizeForCellHeight(font, description.height));
    else
        font.setPixelSize(kDefaultPixelSize);
    const int weight = description.weight <= 0 ? FW_NORMAL : std::clamp(description.weight, 100, 900);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(description.italic);
    font.setUnderline(description.underline);
    font.setStrikeOut(description.strikeOut);
    return font;
}

QFont CreateFont(int height, int weight, const QString& faceName)
{
    LogFont description;
    description.height = height;
    description.weight = weight;
    description.faceName = faceName;
    return CreateFont(description);
}

}  // namespace platform
