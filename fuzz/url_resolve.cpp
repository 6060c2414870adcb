// Links and redirect targets come from feeds and servers. Input: the link, a newline, the base.
#include "core/markup_text.h"
#include "core/url_escape.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int newline = input.indexOf(QLatin1Char('\n'));
    const QString link = newline < 0 ? input : input.left(newline);
    const QString base = newline < 0 ? QString() : input.mid(newline + 1);
    QString out;
    const int resolved = ResolveUrl(link, base, out);
    // One resolver per base gives what ResolveUrl gives.
    QByteArray bytes;
    if (UrlResolver(base).Resolve(link.toUtf8(), bytes) != (resolved == 1) ||
        (resolved == 1 && QString::fromUtf8(bytes) != out))
        std::abort();
    MakeAbsoluteUrl(link, base, out, false);
    UnescapeUrl(input);
    EscapeUrl(input);
    EscapeUrlUtf8(input);
    GetReurlParam(input);
    UrlParts parts;
    SplitInternetUrl(link, parts);
    return 0;
}
