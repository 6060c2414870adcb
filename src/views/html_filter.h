#pragma once
// The filter every post body passes before it goes into a page: the body is read with an HTML
// parser, and only a fixed set of elements and attributes is written back. Scripts, frames,
// plug-ins, forms, styles sheets and page-level tags go with their content; every event
// attribute goes; links and sources keep only http and https addresses (links also mailto),
// relative ones made absolute against the home page of the post's channel. Inline styles and
// list-page players are renamed to names no browser knows, so they stay inert.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class UrlResolver;

enum HtmlFilterFlag : uint32_t {
    HTMLFILTER_DROPSCRIPT = 0x2,            // script elements go (they always do)
    HTMLFILTER_RENAMESTYLE = 0x10000,       // "style" becomes "xtyle"
    HTMLFILTER_EVENTS = 0x20000,            // event attributes go (they always do)
    HTMLFILTER_ONLOAD = 0x40000,            // "onload" goes (it always does)
    HTMLFILTER_RENAMEEMBED = 0x80000,       // "embed" becomes "xmbed"
    HTMLFILTER_ABSOLUTELINKS = 0x10000000,  // relative "href" and "src" made absolute
};

// The flags of a single post page (players stay) and of bodies in list pages.
constexpr uint32_t kSinglePostFilterFlags = 0x10070002;
constexpr uint32_t kListPostFilterFlags = 0x100F0002;

// Filters the body in place. `baseUrl` is the channel's home page.
void RenderHtmlFilter(QString& text, const QString& baseUrl, uint32_t flags);
// The filtered body in UTF-8, as a page document takes it.
QByteArray FilteredHtmlUtf8(const QString& text, const QString& baseUrl, uint32_t flags);

// An address from outside as a page may use it: http and https (and mailto when allowed) pass;
// without a scheme the address is resolved against `baseUrl` when `makeAbsolute` (and must then
// be http or https); everything else (javascript:, data:, file:, the program's own schemes)
// gives an empty text. Blanks and control characters that browsers ignore are removed first.
QString CheckedPageUrl(const QString& url, const QString& baseUrl, bool allowMailto, bool makeAbsolute);

// CheckedPageUrl for the addresses of one body, in UTF-8: the base is read once for all of them.
class PageUrlChecker {
public:
    explicit PageUrlChecker(const QString& baseUrl);
    ~PageUrlChecker();
    PageUrlChecker(const PageUrlChecker&) = delete;
    PageUrlChecker& operator=(const PageUrlChecker&) = delete;

    // True with what CheckedPageUrl gives in `checked`; false (and `checked` empty) where it
    // gives an empty text.
    bool Check(QByteArrayView url, bool allowMailto, bool makeAbsolute, QByteArray& checked);

private:
    QString baseUrl_;
    std::shared_ptr<const UrlResolver> resolver_;  // read from the base on first use
};

// The text with &, <, > and " written as character entities.
QString EscapeHtmlText(const QString& text);
