#pragma once
// Fonts by the program's face names and sizes. Windows faces the program names are replaced by
// installed fonts that look alike ("굴림" / "Gulim" by NanumGothic, "Tahoma" by DejaVu Sans);
// the original name stays as a second choice, so a system that has it uses it.

#include <QFont>
#include <QString>

namespace platform {

// A LOGFONT-style font description. Height in LOGFONT's terms: negative is the character
// (em) height in pixels, positive the cell height (ascent + descent), 0 a default size.
struct LogFont {
    int height = 0;
    int weight = 400;  // 100..900; 0 is the normal weight
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString faceName;
};

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// The installed family that stands in for a face name (the name itself when it has no stand-in).
QString FontFamilyForFace(const QString& faceName);

QFont CreateFont(const LogFont& description);
QFont CreateFont(int height, int weight, const QString& faceName);

}  // namespace platform
