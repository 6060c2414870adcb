// Post bodies from feeds and peers: the HTML filter takes any text and never lets a script, an
// event handler or a dangerous address through.
#include "views/html_filter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (uint32_t flags : {kSinglePostFilterFlags, kListPostFilterFlags}) {
        QString text = body;
        RenderHtmlFilter(text, QStringLiteral("http://blog.example/a/b.html"), flags);
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("<script")) || lower.contains(QLatin1String("<iframe")) ||
            lower.contains(QLatin1String("<object")) || lower.contains(QLatin1String("=\"javascript:")) ||
            lower.contains(QLatin1String(" onerror=")))
            std::abort();
    }
    // The UTF-8 checker the filter uses must say what the text check says.
    const QString base = QStringLiteral("http://blog.example/a/b.html");
    PageUrlChecker checker(base);
    for (const bool absolute : {false, true}) {
        const QString expected = CheckedPageUrl(body, base, true, absolute);
        QByteArray checked;
        if (checker.Check(body.toUtf8(), true, absolute, checked) == expected.isEmpty() ||
            QString::fromUtf8(checked) != expected)
            std::abort();
    }
    return 0;
}
