#include "views/html_filter.h"

#include "core/url_escape.h"
#include "platform/html_fragment.h"

#include <QSet>
#include <QStringList>
#include <vector>

namespace {

// Elements written back as they are (with their allowed attributes).
const QSet<QString>& AllowedElements()
{
    static const QSet<QString> names = {
        QStringLiteral("a"),          QStringLiteral("abbr"),    QStringLiteral("acronym"),
        QStringLiteral("address"),    QStringLiteral("article"), QStringLiteral("aside"),
        QStringLiteral("audio"),      QStringLiteral("b"),       QStringLiteral("bdi"),
        QStringLiteral("bdo"),        QStringLiteral("big"),     QStringLiteral("blockquote"),
        QStringLiteral("br"),         QStringLiteral("caption"), QStringLiteral("center"),
        QStringLiteral("cite"),       QStringLiteral("code"),    QStringLiteral("col"),
        QStringLiteral("colgroup"),   QStringLiteral("dd"),      QStringLiteral("del"),
        QStringLiteral("details"),    QStringLiteral("dfn"),     QStringLiteral("div"),
        QStringLiteral("dl"),         QStringLiteral("dt"),      QStringLiteral("em"),
        QStringLiteral("figcaption"), QStringLiteral("figure"),  QStringLiteral("font"),
        QStringLiteral("footer"),     QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),         QStringLiteral("h4"),      QStringLiteral("h5"),
        QStringLiteral("h6"),         QStringLiteral("header"),  QStringLiteral("hr"),
        QStringLiteral("i"),          QStringLiteral("img"),     QStringLiteral("ins"),
        QStringLiteral("kbd"),        QStringLiteral("li"),      QStringLiteral("mark"),
        QStringLiteral("nobr"),       QStringLiteral("ol"),      QStringLiteral("p"),
        QStringLiteral("pre"),        QStringLiteral("q"),       QStringLiteral("rp"),
        QStringLiteral("rt"),         QStringLiteral("ruby"),    QStringLiteral("s"),
        QStringLiteral("samp"),       QStringLiteral("section"), QStringLiteral("small"),
        QStringLiteral("source"),     QStringLiteral("span"),    QStringLiteral("strike"),
        QStringLiteral("strong"),     QStringLiteral("sub"),     QStringLiteral("summary"),
        QStringLiteral("sup"),        QStringLiteral("table"),   QStringLiteral("tbody"),
        QStringLiteral("td"),         QStringLiteral("tfoot"),   QStringLiteral("th"),
        QStringLiteral("thead"),      QStringLiteral("time"),    QStringLiteral("tr"),
        QStringLiteral("tt"),         QStringLiteral("u"),       QStringLiteral("ul"),
        QStringLiteral("var"),        QStringLiteral("video"),   QStringLiteral("wbr"),
        QStringLiteral("embed"),
    };
    return names;
}

// Elements that go with everything inside them: code, frames, plug-ins, form controls, page
// metadata, and markup languages of their own whose script the HTML rules do not cover.
const QSet<QString>& DroppedElements()
{
    static const QSet<QString> names = {
        QStringLiteral("script"),   QStringLiteral("style"),     QStringLiteral("iframe"),
        QStringLiteral("frame"),    QStringLiteral("frameset"),  QStringLiteral("object"),
        QStringLiteral("applet"),   QStringLiteral("param"),     QStringLiteral("noscript"),
        QStringLiteral("noembed"),  QStringLiteral("noframes"),  QStringLiteral("template"),
        QStringLiteral("svg"),      QStringLiteral("math"),      QStringLiteral("title"),
        QStringLiteral("meta"),     QStringLiteral("link"),      QStringLiteral("base"),
        QStringLiteral("textarea"), QStringLiteral("select"),    QStringLiteral("option"),
        QStringLiteral("button"),   QStringLiteral("input"),     QStringLiteral("xml"),
        QStringLiteral("canvas"),   QStringLiteral("portal"),    QStringLiteral("dialog"),
        QStringLiteral("xmp"),      QStringLiteral("plaintext"), QStringLiteral("listing"),
        QStringLiteral("isindex"),  QStringLiteral("keygen"),    QStringLiteral("layer"),
        QStringLiteral("ilayer"),   QStringLiteral("bgsound"),
    };
    return names;
}

bool IsVoidElement(const QString& name)
{
    static const QSet<QString> names = {
        QStringLiteral("br"),     QStringLiteral("hr"),  QStringLiteral("img"),  QStringLiteral("col"),
        QStringLiteral("source"), QStringLiteral("wbr"), QStringLiteral("embed")};
    return names.contains(name);
}

// Attributes that carry no address and no code.
const QSet<QString>& PlainAttributes()
{
    static const QSet<QString> names = {
        QStringLiteral("abbr"),        QStringLiteral("align"),    QStringLiteral("alt"),
        QStringLiteral("bgcolor"),     QStringLiteral("border"),   QStringLiteral("cellpadding"),
        QStringLiteral("cellspacing"), QStringLiteral("class"),    QStringLiteral("clear"),
        QStringLiteral("color"),       QStringLiteral("cols"),     QStringLiteral("colspan"),
        QStringLiteral("controls"),    QStringLiteral("datetime"), QStringLiteral("dir"),
        QStringLiteral("face"),        QStringLiteral("headers"),  QStringLiteral("height"),
        QStringLiteral("hspace"),      QStringLiteral("lang"),     QStringLiteral("loop"),
        QStringLiteral("muted"),       QStringLiteral("nowrap"),   QStringLiteral("open"),
        QStringLiteral("preload"),     QStringLiteral("reversed"), QStringLiteral("rows"),
        QStringLiteral("rowspan"),     QStringLiteral("scope"),    QStringLiteral("size"),
        QStringLiteral("span"),        QStringLiteral("start"),    QStringLiteral("summary"),
        QStringLiteral("title"),       QStringLiteral("type"),     QStringLiteral("valign"),
        QStringLiteral("value"),       QStringLiteral("vspace"),   QStringLiteral("width"),
    };
    return names;
}

// Attributes that hold an address: links (href) may also be mail addresses.
bool IsAddressAttribute(const QString& name)
{
    return name == QLatin1String("href") || name == QLatin1String("src") || name == QLatin1String("cite") ||
           name == QLatin1String("poster");
}

QString EscapeAttributeValue(const QString& value)
{
    return EscapeHtmlText(value);
}

class BodyWriter : public platform::HtmlFragmentVisitor {
public:
    BodyWriter(const QString& baseUrl, uint32_t flags) : baseUrl_(baseUrl), flags_(flags) {}

    bool startElement(const QString& name, const Attributes& attributes) override
    {
        if (DroppedElements().contains(name))
            return false;
        if (!AllowedElements().contains(name)) {
            // Unknown or unwanted wrappers (form, label, font-like vendor tags) give way to their
            // content, which is filtered on its own.
            open_.push_back(QString());
            return true;
        }
        QString written = name;
        if (name == QLatin1String("embed") && (flags_ & HTMLFILTER_RENAMEEMBED))
            written = QStringLiteral("xmbed");
        out_ += QLatin1Char('<') + written;
        for (const auto& [attribute, value] : attributes)
            writeAttribute(name, attribute, value);
        out_ += QLatin1Char('>');
        open_.push_back(IsVoidElement(name) ? QString() : written);
        return true;
    }

    void endElement(const QString&) override
    {
        if (open_.empty())
            return;
        const QString written = open_.back();
        open_.pop_back();
        if (!written.isEmpty())
            out_ += QStringLiteral("</") + written + QLatin1Char('>');
    }

    void text(const QString& text) override { out_ += EscapeHtmlText(text); }

    QString result() const { return out_; }

private:
    void writeAttribute(const QString& element, const QString& name, const QString& value)
    {
        if (name.startsWith(QLatin1String("on")))
            return;  // event handlers never pass
        QString written = name;
        QString text = value;
        if (name == QLatin1String("style")) {
            if (flags_ & HTMLFILTER_RENAMESTYLE)
                written = QStringLiteral("xtyle");
        } else if (IsAddressAttribute(name)) {
            const bool link = name == QLatin1String("href");
            if (link && element != QLatin1String("a"))
                return;
            text = CheckedPageUrl(value, baseUrl_, link, (flags_ & HTMLFILTER_ABSOLUTELINKS) != 0);
            if (text.isEmpty())
                return;
        } else if (!PlainAttributes().contains(name)) {
            return;
        }
        out_ += QLatin1Char(' ') + written + QStringLiteral("=\"") + EscapeAttributeValue(text) +
                QLatin1Char('"');
    }

    QString baseUrl_;
    uint32_t flags_;
    QString out_;
    std::vector<QString> open_;  // what each open element wrote as its name ("" for none)
};

}  // namespace

QString EscapeHtmlText(const QString& text)
{
    bool plain = true;
    for (const QChar c : text)
        if (c.unicode() == '&' || c.unicode() == '<' || c.unicode() == '>' || c.unicode() == '"') {
            plain = false;
            break;
        }
    if (plain)
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString CheckedPageUrl(const QString& url, const QString& baseUrl, bool allowMailto, bool makeAbsolute)
{
    // Browsers drop blanks and control characters at both ends and tabs and line breaks inside,
    // so "java\tscript:" must be read as they read it.
    QString value;
    value.reserve(url.size());
    for (const QChar c : url)
        if (c.unicode() != '\t' && c.unicode() != '\n' && c.unicode() != '\r')
            value += c;
    qsizetype first = 0;
    qsizetype last = value.size();
    while (first < last && value.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && value.at(last - 1).unicode() <= 0x20)
        --last;
    value = value.mid(first, last - first);
    if (value.isEmpty())
        return {};

    // A web address: "http://" or "https://" and a host before any path.
    const auto isWeb = [](const QString& candidate) {
        qsizetype rest = 0;
        if (candidate.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            rest = 7;
        else if (candidate.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            rest = 8;
        else
            return false;
        return rest < candidate.size() && candidate.at(rest) != QLatin1Char('/') &&
               candidate.at(rest) != QLatin1Char('\\') && candidate.at(rest) != QLatin1Char('?') &&
               candidate.at(rest) != QLatin1Char('#');
    };
    // The scheme, as URL parsers read it: a letter, then letters, digits, "+", "-" or ".", then ":".
    qsizetype colon = -1;
    if (value.at(0).isLetter() && value.at(0).unicode() < 128) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            const char16_t c = value.at(i).unicode();
            if (c == ':') {
                colon = i;
                break;
            }
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.'))
                break;
        }
    }
    if (colon > 0) {
        const QString name = value.left(colon).toLower();
        if (name == QLatin1String("mailto"))
            return allowMailto ? value : QString();
        if (name != QLatin1String("http") && name != QLatin1String("https"))
            return {};
        return isWeb(value) ? value : QString();
    }
    if (!makeAbsolute)
        return value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1Char('\\')) ? QString() : value;
    QString absolute;
    if (ResolveUrl(value, baseUrl, absolute) != 1 || !isWeb(absolute))
        return {};
    return absolute;
}

void RenderHtmlFilter(QString& text, const QString& baseUrl, uint32_t flags)
{
    if (text.isEmpty())
        return;
    BodyWriter writer(baseUrl, flags);
    if (!platform::WalkHtmlFragment(text, writer)) {
        // A body the parser cannot take is shown as text, never as markup.
        text = EscapeHtmlText(text);
        return;
    }
    text = writer.result();
}
