/*
 * Finds feed addresses in a web page by plain text search for tags and attributes, without parsing
 * the HTML. CollectAttributeValues gathers the raw values; FilterFeedCandidates drops those that
 * do not look like feeds by their spelling, then fetches and loads the rest, so a filtered search
 * costs one fetch per plausible address. The filtered search stops at the first kind of attribute
 * that yields a feed, while the unfiltered one returns whatever the attributes hold. Both hand
 * themselves to AppendFramePages as the scan to run on frame pages. Nothing is kept between calls.
 */
#include "subscriptions/anchor_feed_scan.h"

#include "core/ez_xml.h"
#include "subscriptions/feed_discovery.h"

namespace {

QString LowerCopy(const QString& text)
{
    // Character by character, so positions in the copy are positions in the text.
    QString lower(text);
    for (QChar& c : lower) {
        c = c.toLower();
    }
    return lower;
}

bool StartsWithHttp(const QString& address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The end of the scheme-and-host part: the first '/' after "//", or -1.
qsizetype HostEnd(const QString& base)
{
    const qsizetype slashes = base.indexOf(QLatin1String("//"));
    return base.indexOf(QLatin1Char('/'), slashes < 0 ? 0 : slashes + 2);
}

void AppendFramePages(QStringList& result, const QString& page, const QString& base,
                      QStringList (*scan)(const QString&, const QString&, bool))
{
    for (const char* frameTag : {"frame", "iframe"}) {
        for (QString src : CollectAttributeValues(page, QLatin1String(frameTag), QStringLiteral("src"))) {
            if (!src.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) && !base.isEmpty()) {
                src = MakeAnchorAbsolute(src, base);
            }
            QString text;
            if (CFeedDiscovery::FetchPage(src, text)) {
                // The frame's own address becomes the base for the links inside it. The false flag
                // stops the scan from following that page's frames in turn, so pages that frame
                // each other cannot recurse.
                result.append(scan(text, src, false));
            }
        }
    }
}

}  // namespace

bool IsLikelyFeedUrl(const QString& address)
{
    const QString lower = address.toLower();
    if (lower.endsWith(QLatin1String(".exe")) || lower.contains(QLatin1String("mailto:"))) {
        return false;
    }
    for (const char* word : {"rss", "atom", "feed", "rdf", "xml"}) {
        if (lower.contains(QLatin1String(word))) {
            return true;
        }
    }
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = lower.lastIndexOf(QLatin1Char('/'));
    // A short extension names an ordinary file ("page.html", "logo.png"); four characters are
    // allowed so that web pages are ruled out as well.
    return !(dot > slash && lower.size() - dot - 1 <= 4);
}

QStringList CollectAttributeValues(const QString& page, const QString& tag, const QString& attribute)
{
    QStringList values;
    if (tag.isEmpty() || attribute.isEmpty()) {
        return values;
    }
    const QString lower = LowerCopy(page);
    const QString opening = QLatin1Char('<') + tag.toLower();
    const QString name = attribute.toLower();
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = lower.indexOf(opening, from);
        if (start < 0) {
            break;
        }
        // Moved on before the checks, so each continue below resumes behind this opening and the
        // loop always advances.
        from = start + opening.size();
        const qsizetype at = lower.indexOf(name, from);
        const qsizetype equals = at < 0 ? -1 : lower.indexOf(QLatin1Char('='), at + name.size());
        const qsizetype close = lower.indexOf(QLatin1Char('>'), from);
        // The name and the '=' are searched through the rest of the page, so an '=' beyond this
        // tag's '>' belongs to something later. With a tag at 0 whose attribute is href="x", the
        // name is at 3, the '=' at 7 and the '>' at 11; the value is then the one character at 9.
        if (equals < 0 || close < 0 || equals > close) {
            continue;
        }
        qsizetype begin = equals + 1;
        qsizetype end = -1;
        if (begin < lower.size() && (lower[begin] == QLatin1Char('"') || lower[begin] == QLatin1Char('\''))) {
            end = lower.indexOf(lower[begin], begin + 1);
            ++begin;
        } else {
            end = lower.indexOf(QLatin1Char(' '), begin);
        }
        if (end < 0 || end >= close) {
            continue;
        }
        // Cut from the page and not from the lower-case copy, because the path of an address can
        // be case-sensitive.
        const QString value = page.mid(begin, end - begin).trimmed();
        if (!value.isEmpty()) {
            values.append(value);
        }
    }
    return values;
}

QString MakeAnchorAbsolute(const QString& address, const QString& base)
{
    QString root = base;
    if (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    if (address.startsWith(QLatin1Char('/'))) {
        const qsizetype slash = root.indexOf(QLatin1Char('/'), 8);
        return (slash < 0 ? root : root.left(slash)) + address;
    }
    const qsizetype last = root.lastIndexOf(QLatin1Char('/'));
    if (last > 6) {
        return root.left(last + 1) + address;
    }
    return root + QLatin1Char('/') + address;
}

bool FilterFeedCandidates(QStringList& addresses, const QString& base)
{
    // The caller's list is replaced by this one even when nothing remains. Order and repeats
    // survive, and an address joined to the base is kept in its joined form.
    QStringList kept;
    for (QString address : addresses) {
        if (!IsLikelyFeedUrl(address)) {
            continue;
        }
        if (address.toLower().endsWith(QLatin1String(".xml")) &&
            !address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
            address = MakeAnchorAbsolute(address, base);
        }
        try {
            const DiscoveryFetchResult fetched =
                DiscoveryFetch(address, nullptr, nullptr, QString(), nullptr);
            if (!fetched.answered || fetched.status < 200 || fetched.status >= 300) {
                continue;
            }
            CEzXml document;
            if (!CFeedDiscovery::LoadFeedBytes(document, fetched.body)) {
                continue;
            }
            XmlNode root;
            document.SelectSingleNode(root, QStringLiteral("//*"));
            const QString name = root.isNull() ? QString() : root.name();
            if (name == QLatin1String("rdf:RDF") || name == QLatin1String("feed") ||
                name == QLatin1String("rss")) {
                kept.append(address);
            }
            document.Close();
            document.Reset();
        } catch (...) {
            // An address that throws is dropped like one that does not load.
        }
    }
    addresses = kept;
    return !addresses.isEmpty();
}

QStringList FindFeedLinksByAnchors(const QString& page, const QString& base, bool followFrames)
{
    const QPair<const char*, const char*> sources[] = {{"a", "href"}, {"link", "href"}, {"a", "title"}};
    for (const auto& source : sources) {
        QStringList found =
            CollectAttributeValues(page, QLatin1String(source.first), QLatin1String(source.second));
        // Once one kind of attribute yields a feed, the later kinds are neither collected nor
        // fetched.
        if (FilterFeedCandidates(found, base)) {
            return found;
        }
    }
    QStringList result;
    if (followFrames) {
        AppendFramePages(result, page, base, &FindFeedLinksByAnchors);
    }
    return result;
}

QStringList FindFeedLinksByAnchorsAll(const QString& page, const QString& base, bool followFrames)
{
    QStringList all;
    all += CollectAttributeValues(page, QStringLiteral("a"), QStringLiteral("href"));
    all += CollectAttributeValues(page, QStringLiteral("link"), QStringLiteral("href"));
    all += CollectAttributeValues(page, QStringLiteral("a"), QStringLiteral("title"));
    if (followFrames) {
        AppendFramePages(all, page, base, &FindFeedLinksByAnchorsAll);
    }
    QStringList unique;
    // Only the last kept address is compared: a, a, b, a becomes a, b, a.
    for (const QString& address : all) {
        if (unique.isEmpty() || unique.last() != address) {
            unique.append(address);
        }
    }
    return unique;
}

void ResolveRelativeUrl(QString& address, QString& base)
{
    if (address.contains(QLatin1String("http://")) || address.contains(QLatin1String("https://"))) {
        return;
    }
    if (address.startsWith(QLatin1Char('/'))) {
        const qsizetype end = HostEnd(base);
        if (end >= 0) {
            base = base.left(end);
        }
        address = base + address;
        return;
    }
    // A base with no path ("http://host") joins with a '/' of its own, as one without any '/'.
    const qsizetype last = base.lastIndexOf(QLatin1Char('/'));
    if (last < 0 || (StartsWithHttp(base) && HostEnd(base) < 0)) {
        address = base + QLatin1Char('/') + address;
    } else {
        address = base.left(last + 1) + address;
    }
}
