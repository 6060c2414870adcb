/*
 * Converts between QString and bytes in a code page or a named character set. A code page number
 * is first turned into an iconv name, then Convert runs iconv with UTF-16LE, the layout of
 * QString's own data on a little-endian machine, on the text side. UTF-8 takes Qt's converters
 * instead. A name iconv does not know makes Convert fail, and the two code page functions then
 * fall back to Latin-1. Each conversion opens and closes its own descriptor, so calls share no
 * state.
 */
#include "platform/text_codec.h"

#include <errno.h>
#include <iconv.h>

namespace platform {

namespace {

// One conversion with iconv; `replacement` is written (already in the target encoding) for every
// input unit that cannot be converted, and `skip` input bytes are passed over for it.
bool Convert(const QByteArray& from, const QByteArray& to, const QByteArray& input,
             const QByteArray& replacement, int skip, QByteArray& output)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    // iconv_open reports failure as -1, not null; `output` is still untouched here.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    output.clear();
    output.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<qsizetype>(out - buffer));
        if (rc != static_cast<size_t>(-1))
            continue;
        // The buffer was full. iconv has already moved `in` and `inLeft` past what it converted,
        // so the next round goes on from there.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut short at the end): replace and go on.
        output.append(replacement);
        // Callers pass 1 for byte input and 2 for UTF-16. The step is never 0 while input remains,
        // so the loop comes to an end.
        const size_t step = std::min<size_t>(static_cast<size_t>(skip), inLeft);
        in += step;
        inLeft -= step;
    }
    char* out = buffer;
    size_t outLeft = sizeof(buffer);
    iconv(cd, nullptr, nullptr, &out, &outLeft);  // flush shift states
    output.append(buffer, static_cast<qsizetype>(out - buffer));
    iconv_close(cd);
    return true;
}

QString FromUtf16Le(const QByteArray& bytes)
{
    // The size counts 16-bit units, so 6 bytes give 3; the constructor copies them.
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

}  // namespace

unsigned AnsiCodePage()
{
    return kCodePageDefaultAnsi;
}

QByteArray IconvNameOfCodePage(unsigned codePage)
{
    // Resolved before the switch: 0 becomes 949, which has no case of its own and ends as "CP949".
    if (codePage == kCodePageAnsi)
        codePage = AnsiCodePage();
    switch (codePage) {
        case kCodePageUtf8:
            return "UTF-8";
        case 1200:
            return "UTF-16LE";
        case 1201:
            return "UTF-16BE";
        case 20127:
            return "ASCII";
        case 28591:
            return "ISO-8859-1";
        case 51949:
            return "EUC-KR";
        case 20932:
            return "EUC-JP";
        case 50220:
            return "ISO-2022-JP";
        case 54936:
            return "GB18030";
        default:
            return "CP" + QByteArray::number(codePage);
    }
}

QString MultiByteToText(const QByteArray& bytes, unsigned codePage)
{
    if (bytes.isEmpty())
        return QString();
    QString text;
    // Latin-1 maps every byte to one character, so the caller gets text even for an unknown code
    // page.
    if (!DecodeCharset(bytes, IconvNameOfCodePage(codePage), text))
        return QString::fromLatin1(bytes);
    return text;
}

QByteArray TextToMultiByte(const QString& text, unsigned codePage)
{
    if (text.isEmpty())
        return QByteArray();
    const QByteArray target = IconvNameOfCodePage(codePage);
    if (target == "UTF-8")
        return text.toUtf8();
    // size() counts UTF-16 units of two bytes each, hence the doubling.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray output;
    if (!Convert("UTF-16LE", target, utf16, "?", 2, output))
        return text.toLatin1();
    return output;
}

bool DecodeCharset(const QByteArray& bytes, const QByteArray& charset, QString& text)
{
    // Trimmed and in upper case, so that " utf-8" also matches the test below.
    const QByteArray name = charset.trimmed().toUpper();
    if (name == "UTF-8" || name == "UTF8") {
        text = QString::fromUtf8(bytes);
        return true;
    }
    const QByteArray replacement("\xFD\xFF", 2);  // U+FFFD in UTF-16LE
    QByteArray output;
    if (!Convert(name, "UTF-16LE", bytes, replacement, 1, output))
        return false;
    text = FromUtf16Le(output);
    return true;
}

bool IsKnownCharset(const QByteArray& charset)
{
    // Opens the same direction as DecodeCharset, so the answer holds for decoding.
    iconv_t cd = iconv_open("UTF-16LE", charset.trimmed().toUpper().constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

}  // namespace platform
