// Post bodies from feeds and peers: the HTML filter takes any text and never lets a script, an
// event handler or a dangerous address through. The output is read the way a browser reads it,
// so only real tags and attributes count: a text that merely spells "onerror=" is harmless.
#include "views/html_filter.h"
#include "platform/html_fragment.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Aborts at a tag or attribute that could run anything.
class DangerCheck : public platform::HtmlFragmentVisitor {
public:
    bool startElement(const QString& name, const Attributes& attributes) override
    {
        if (name == QLatin1String("script") || name == QLatin1String("iframe") ||
            name == QLatin1String("object"))
            std::abort();
        for (const auto& [attribute, value] : attributes) {
            if (attribute.startsWith(QLatin1String("on")))
                std::abort();
            QString address = value.trimmed().toLower();
            address.remove(QLatin1Char('\t'));
            address.remove(QLatin1Char('\n'));
            address.remove(QLatin1Char('\r'));
            if ((attribute == QLatin1String("href") || attribute == QLatin1String("src")) &&
                address.startsWith(QLatin1String("javascript:")))
                std::abort();
        }
        return true;
    }
    void endElement(const QString&) override {}
    void text(const QString&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (uint32_t flags : {kSinglePostFilterFlags, kListPostFilterFlags}) {
        QString text = body;
        RenderHtmlFilter(text, QStringLiteral("http://blog.example/a/b.html"), flags);
        DangerCheck check;
        platform::WalkHtmlFragment(text, check);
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
