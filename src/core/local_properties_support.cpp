/*
 * Converts short texts, GUIDs and paths into the values the settings work with, and looks up
 * edition codes in fixed tables. The functions keep no changing state, so they can be called in
 * any order. Both parsers check the shape of the text before they touch their outputs, so a false
 * result leaves the caller's values as they were.
 */
#include "core/local_properties_support.h"

#include "core/text_convert.h"

#include <QFileInfo>
#include <QRegularExpression>

bool ParseVersionNumber(const QString& text, VersionNumber& version)
{
    if (text.size() > 1023)
        return false;
    static const QRegularExpression separators(QStringLiteral("[.,]"));
    // Empty pieces are skipped, as a tokenizer does.
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    // Counted after empty pieces are dropped, so "1..2.3.4" also passes, as 1.2.3.4.
    if (pieces.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        version.parts[i] = static_cast<uint32_t>(TextToInt(pieces.at(i)));
    return true;
}

// A character's position is its digit value: 0 is "0", 10 is "A", 36 is "a".
const char kChatIdAlphabet[63] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void MakeChatId(const Guid& guid, char* buffer, int limit)
{
    const auto& b = guid.bytes;
    const uint32_t words[4] = {
        guid.Data1(),
        static_cast<uint32_t>(guid.Data2()) | (static_cast<uint32_t>(guid.Data3()) << 16),
        static_cast<uint32_t>(b[8]) | (static_cast<uint32_t>(b[9]) << 8) |
            (static_cast<uint32_t>(b[10]) << 16) | (static_cast<uint32_t>(b[11]) << 24),
        static_cast<uint32_t>(b[12]) | (static_cast<uint32_t>(b[13]) << 8) |
            (static_cast<uint32_t>(b[14]) << 16) | (static_cast<uint32_t>(b[15]) << 24),
    };
    int written = 0;
    for (uint32_t word : words) {
        // A word of 100 gives 38 and then 1, written "c1". A full 32-bit word needs up to six
        // digits, so four words can exceed a limit of 20 and the last digits are dropped.
        while (word != 0 && written < limit) {
            buffer[written++] = kChatIdAlphabet[word % 62];
            word /= 62;
        }
    }
    buffer[written] = '\0';
}

QString UpdaterPathOf(const QString& programPath)
{
    const qsizetype slash = programPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype nameStart = slash + 1;
    QString path = programPath;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // With no dot, or the last one in a folder name, dot lies before nameStart and nothing is cut;
    // ".vexo" stays whole and becomes ".vexoU".
    if (dot > nameStart)
        path.truncate(dot);
    return path + QLatin1Char('U');
}

bool ParseNumberPair(const QString& text, int& first, int& second)
{
    const qsizetype underscore = text.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return false;
    first = TextToInt(text.left(underscore));
    // Only the first "_" divides: for "12_34_5" the second text is "34_5".
    second = TextToInt(text.mid(underscore + 1));
    return true;
}

const std::vector<EditionRow>& EditionHomePages()
{
    // Edition code (lower case) and its home page. No edition is configured in this build.
    static const std::vector<EditionRow> rows;
    return rows;
}

const std::vector<EditionRow>& PartnerEditionSkins()
{
    // Partner edition code and its default skin package. None is configured in this build.
    static const std::vector<EditionRow> rows;
    return rows;
}

QString LookUpEdition(const std::vector<EditionRow>& table, const QString& code)
{
    // The first match in table order wins, so a repeated code further down is not reached.
    for (const EditionRow& row : table) {
        if (row.code.compare(code, Qt::CaseInsensitive) == 0)
            return row.value;
    }
    return QString();
}
