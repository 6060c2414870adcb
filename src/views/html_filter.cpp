#include "views/html_filter.h"

#include "core/url_escape.h"
#include "platform/html_fragment.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Elements written back as they are (with their allowed attributes).
constexpr std::array<std::string_view, 79> kAllowedElements = {
    "a",        "abbr",       "acronym",    "address", "article", "aside",  "audio",  "b",      "bdi",
    "bdo",      "big",        "blockquote", "br",      "caption", "center", "cite",   "code",   "col",
    "colgroup", "dd",         "del",        "details", "dfn",     "div",    "dl",     "dt",     "em",
    "embed",    "figcaption", "figure",     "font",    "footer",  "h1",     "h2",     "h3",     "h4",
    "h5",       "h6",         "header",     "hr",      "i",       "img",    "ins",    "kbd",    "li",
    "mark",     "nobr",       "ol",         "p",       "pre",     "q",      "rp",     "rt",     "ruby",
    "s",        "samp",       "section",    "small",   "source",  "span",   "strike", "strong", "sub",
    "summary",  "sup",        "table",      "tbody",   "td",      "tfoot",  "th",     "thead",  "time",
    "tr",       "tt",         "u",          "ul",      "var",     "video",  "wbr",
};

// Elements that go with everything inside them: code, frames, plug-ins, form controls, page
// metadata, and markup languages of their own whose script the HTML rules do not cover.
constexpr std::array<std::string_view, 35> kDroppedElements = {
    "applet",  "base",     "bgsound",  "button",   "canvas",   "dialog", "frame",     "frameset", "iframe",
    "ilayer",  "input",    "isindex",  "keygen",   "layer",    "link",   "listing",   "math",     "meta",
    "noembed", "noframes", "noscript", "object",   "option",   "param",  "plaintext", "portal",   "script",
    "select",  "style",    "svg",      "template", "textarea", "title",  "xml",       "xmp",
};

constexpr std::array<std::string_view, 7> kVoidElements = {"br",  "col",    "embed", "hr",
                                                           "img", "source", "wbr"};

// Attributes that carry no address and no code.
constexpr std::array<std::string_view, 39> kPlainAttributes = {
    "abbr",    "align",    "alt",    "bgcolor", "border",   "cellpadding", "cellspacing", "class",
    "clear",   "color",    "cols",   "colspan", "controls", "datetime",    "dir",         "face",
    "headers", "height",   "hspace", "lang",    "loop",     "muted",       "nowrap",      "open",
    "preload", "reversed", "rows",   "rowspan", "scope",    "size",        "span",        "start",
    "summary", "title",    "type",   "valign",  "value",    "vspace",      "width",
};

static_assert(std::is_sorted(kAllowedElements.begin(), kAllowedElements.end()));
static_assert(std::is_sorted(kDroppedElements.begin(), kDroppedElements.end()));
static_assert(std::is_sorted(kVoidElements.begin(), kVoidElements.end()));
static_assert(std::is_sorted(kPlainAttributes.begin(), kPlainAttributes.end()));

// What the lists say of a name, looked up once for each element and attribute the parser
// reports. Names are packed into two machine words (they are all shorter than 17 bytes), so a
// lookup hashes and compares numbers, not texts.
enum NameRole : uint8_t {
    kAllowedElement = 1,
    kDroppedElement = 2,
    kVoidElement = 4,
    kPlainAttribute = 8,
    kAddressAttribute = 16,  // links (href) may also be mail addresses
};

struct PackedName {
    uint64_t high = 0, low = 0;
    friend bool operator==(const PackedName& a, const PackedName& b) = default;
};

// False for a name too long to be in any list.
bool Pack(QByteArrayView name, PackedName& packed)
{
    const size_t size = size_t(name.size());
    if (size == 0 || size > 16)
        return false;
    packed = {};
    std::memcpy(&packed.high, name.data(), std::min<size_t>(size, 8));
    if (size > 8)
        std::memcpy(&packed.low, name.data() + 8, size - 8);
    return true;
}

struct NameEntry {
    PackedName key;
    uint8_t roles = 0;
    QByteArrayView spelling;  // the list's own text, which outlives every walk
};

// The names of the lists in an open-addressed table: a lookup is a multiplication and, most of
// the time, one comparison.
class NameTable {
public:
    NameTable()
    {
        for (const std::string_view name : kAllowedElements)
            add(name, kAllowedElement);
        for (const std::string_view name : kDroppedElements)
            add(name, kDroppedElement);
        for (const std::string_view name : kVoidElements)
            add(name, kVoidElement);
        for (const std::string_view name : kPlainAttributes)
            add(name, kPlainAttribute);
        for (const std::string_view name : {"href", "src", "cite", "poster"})
            add(name, kAddressAttribute);
    }

    const NameEntry* find(const PackedName& key) const
    {
        for (size_t slot = Slot(key);; slot = (slot + 1) % kSlots) {
            const NameEntry& entry = slots_[slot];
            if (entry.roles == 0)
                return nullptr;
            if (entry.key == key)
                return &entry;
        }
    }

private:
    static constexpr size_t kSlots = 512;  // more than twice the names, so probes stay short
    static_assert(kAllowedElements.size() + kDroppedElements.size() + kVoidElements.size() +
                      kPlainAttributes.size() + 4 <
                  kSlots / 2);

    static size_t Slot(const PackedName& key)
    {
        const uint64_t mixed = (key.high ^ (key.low * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL;
        return size_t(mixed >> 55);  // the top 9 bits: 0..511
    }

    void add(std::string_view name, uint8_t role)
    {
        const QByteArrayView view(name.data(), qsizetype(name.size()));
        PackedName key;
        Pack(view, key);
        for (size_t slot = Slot(key);; slot = (slot + 1) % kSlots) {
            NameEntry& entry = slots_[slot];
            if (entry.roles == 0) {
                entry = {key, role, view};
                return;
            }
            if (entry.key == key) {
                entry.roles |= role;
                return;
            }
        }
    }

    std::array<NameEntry, kSlots> slots_{};
};

// The entry of a name, or null when no list holds it.
const NameEntry* FindName(QByteArrayView name)
{
    static const NameTable table;
    PackedName key;
    return Pack(name, key) ? table.find(key) : nullptr;
}

uint8_t RolesOf(const NameEntry* entry)
{
    return entry ? entry->roles : 0;
}

// The characters the page text must not hold as they are.
constexpr std::array<bool, 256> kEscapedBytes = [] {
    std::array<bool, 256> table{};
    table['&'] = table['<'] = table['>'] = table['"'] = true;
    return table;
}();

// The filtered body as it grows: plain appends into room made ahead, without the checks a
// general byte array makes for each append.
class Output {
public:
    void reserve(size_t size) { text_.reserve(size); }
    Output& append(char c)
    {
        text_.push_back(c);
        return *this;
    }
    Output& append(QByteArrayView bytes)
    {
        text_.append(bytes.data(), size_t(bytes.size()));
        return *this;
    }
    // The text with &, <, > and " written as character entities.
    void appendEscaped(QByteArrayView text)
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            const char* plain = p;
            while (p < end && !kEscapedBytes[static_cast<unsigned char>(*p)])
                ++p;
            text_.append(plain, size_t(p - plain));
            if (p == end)
                break;
            switch (*p) {
                case '&':
                    text_.append("&amp;");
                    break;
                case '<':
                    text_.append("&lt;");
                    break;
                case '>':
                    text_.append("&gt;");
                    break;
                default:
                    text_.append("&quot;");
                    break;
            }
            ++p;
        }
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Writes the filtered body in UTF-8, as the parser hands its names and texts over.
class BodyWriter : public platform::HtmlFragmentUtf8Visitor {
public:
    BodyWriter(const QString& baseUrl, uint32_t flags, qsizetype expectedSize) : urls_(baseUrl), flags_(flags)
    {
        out_.reserve(size_t(expectedSize + expectedSize / 4));
    }

    bool startElement(QByteArrayView name, const Attribute* attributes, qsizetype count) override
    {
        const NameEntry* entry = FindName(name);
        const uint8_t roles = RolesOf(entry);
        if (roles & kDroppedElement)
            return false;
        if (!(roles & kAllowedElement)) {
            // Unknown or unwanted wrappers (form, label, font-like vendor tags) give way to their
            // content, which is filtered on its own.
            open_.push_back(QByteArrayView());
            return true;
        }
        QByteArrayView written = entry->spelling;
        if (name == "embed" && (flags_ & HTMLFILTER_RENAMEEMBED))
            written = "xmbed";
        out_.append('<').append(written);
        for (qsizetype i = 0; i < count; ++i)
            writeAttribute(name, attributes[i].name, attributes[i].value);
        out_.append('>');
        // The written names are the lists' own texts, which outlive the walk.
        open_.push_back((roles & kVoidElement) ? QByteArrayView() : written);
        return true;
    }

    void endElement(QByteArrayView) override
    {
        if (open_.empty())
            return;
        const QByteArrayView written = open_.back();
        open_.pop_back();
        if (!written.isEmpty())
            out_.append("</").append(written).append('>');
    }

    void text(QByteArrayView text) override { out_.appendEscaped(text); }

    QByteArray result() const
    {
        const std::string& text = out_.text();
        return QByteArray(text.data(), qsizetype(text.size()));
    }

private:
    void writeAttribute(QByteArrayView element, QByteArrayView name, QByteArrayView value)
    {
        if (name.startsWith("on"))
            return;  // event handlers never pass
        QByteArrayView written = name;
        const uint8_t roles = RolesOf(FindName(name));
        if (name == "style") {
            if (flags_ & HTMLFILTER_RENAMESTYLE)
                written = "xtyle";
        } else if (roles & kAddressAttribute) {
            const bool link = name == "href";
            if (link && element != "a")
                return;
            if (!urls_.Check(value, link, (flags_ & HTMLFILTER_ABSOLUTELINKS) != 0, checked_))
                return;
            out_.append(' ').append(written).append("=\"");
            out_.appendEscaped(checked_);
            out_.append('"');
            return;
        } else if (!(roles & kPlainAttribute)) {
            return;
        }
        out_.append(' ').append(written).append("=\"");
        out_.appendEscaped(value);
        out_.append('"');
    }

    PageUrlChecker urls_;
    QByteArray checked_;  // the last checked address, its buffer kept for the next
    uint32_t flags_;
    Output out_;
    std::vector<QByteArrayView> open_;  // what each open element wrote as its name (empty: none)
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

namespace {

// A web address: "http://" or "https://" and a host before any path.
bool IsWebAddress(QByteArrayView address)
{
    qsizetype rest = 0;
    if (address.size() >= 7 && QByteArrayView(address.first(7)).compare("http://", Qt::CaseInsensitive) == 0)
        rest = 7;
    else if (address.size() >= 8 &&
             QByteArrayView(address.first(8)).compare("https://", Qt::CaseInsensitive) == 0)
        rest = 8;
    else
        return false;
    return rest < address.size() && address[rest] != '/' && address[rest] != '\\' && address[rest] != '?' &&
           address[rest] != '#';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

PageUrlChecker::PageUrlChecker(const QString& baseUrl) : baseUrl_(baseUrl) {}

PageUrlChecker::~PageUrlChecker() = default;

bool PageUrlChecker::Check(QByteArrayView url, bool allowMailto, bool makeAbsolute, QByteArray& checked)
{
    checked.truncate(0);  // the buffer stays for the next address
    // Browsers drop blanks and control characters at both ends and tabs and line breaks inside;
    // in UTF-8 all of them are single bytes up to 0x20.
    QByteArrayView value = url;
    QByteArray cleaned;
    if (value.contains('\t') || value.contains('\n') || value.contains('\r')) {
        cleaned.reserve(value.size());
        for (const char c : value)
            if (c != '\t' && c != '\n' && c != '\r')
                cleaned.append(c);
        value = cleaned;
    }
    qsizetype first = 0;
    qsizetype last = value.size();
    while (first < last && static_cast<unsigned char>(value[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(value[last - 1]) <= 0x20)
        --last;
    value = value.sliced(first, last - first);
    if (value.isEmpty())
        return false;

    // The scheme, as URL parsers read it: a letter, then letters, digits, "+", "-" or ".", then ":".
    qsizetype colon = -1;
    if (IsAsciiLetter(value[0])) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            const char c = value[i];
            if (c == ':') {
                colon = i;
                break;
            }
            if (!(IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
                break;
        }
    }
    if (colon > 0) {
        const QByteArrayView name = value.first(colon);
        bool keep = false;
        if (name.compare("mailto", Qt::CaseInsensitive) == 0)
            keep = allowMailto;
        else if (name.compare("http", Qt::CaseInsensitive) == 0 ||
                 name.compare("https", Qt::CaseInsensitive) == 0)
            keep = IsWebAddress(value);
        if (keep)
            checked.append(value);
        return keep;
    }
    if (!makeAbsolute) {
        if (value.startsWith('/') || value.startsWith('\\'))
            return false;
        checked.append(value);
        return true;
    }
    if (!resolver_) {
        // The posts of a page mostly come from one channel: the base read for the last body
        // serves the next one of the same channel.
        thread_local std::shared_ptr<const UrlResolver> last;
        if (!last || last->Base() != baseUrl_)
            last = std::make_shared<const UrlResolver>(baseUrl_);
        resolver_ = last;
    }
    if (!resolver_->Resolve(value, checked) || !IsWebAddress(checked)) {
        checked.truncate(0);
        return false;
    }
    return true;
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

QByteArray FilteredHtmlUtf8(const QString& text, const QString& baseUrl, uint32_t flags)
{
    if (text.isEmpty())
        return {};
    BodyWriter writer(baseUrl, flags, text.size());
    // A body the parser cannot take is shown as text, never as markup.
    if (!platform::WalkHtmlFragment(text, writer))
        return EscapeHtmlText(text).toUtf8();
    return writer.result();
}

void RenderHtmlFilter(QString& text, const QString& baseUrl, uint32_t flags)
{
    if (text.isEmpty())
        return;
    text = QString::fromUtf8(FilteredHtmlUtf8(text, baseUrl, flags));
}
