/*
 * Turns the inline scripts of an XSLT style into a Content-Security-Policy and writes that policy
 * as a meta element into the HTML the style produces. The digests are gathered from the parsed
 * style when it loads, then assembled into the policy text for each page. The two insertion
 * overloads search for the same spot, one in UTF-16 text and one in UTF-8 bytes, so a change to
 * one search belongs in the other too.
 */
#include "views/page_policy.h"

#include <QCryptographicHash>
#include <QRegularExpression>

// The browser hashes the script element's exact text as UTF-8, so one changed space or line break
// gives another digest and the script is refused.
QString ScriptDigest(const QString& script)
{
    const QByteArray digest = QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("'sha256-") + QString::fromLatin1(digest.toBase64()) + QLatin1Char('\'');
}

QStringList ScriptDigestsOfStyle(const platform::XmlDocument& style)
{
    QStringList digests;
    if (style.isNull())
        return digests;
    // Literal result elements named "script" in no namespace (HTML output); their text is what
    // the page will hold, since a style's script content is written out unchanged.
    platform::XmlNodeList scripts;
    style.selectNodes(QStringLiteral("//*[local-name()='script' and namespace-uri()='']"), scripts);
    for (const platform::XmlNode& script : scripts) {
        bool literal = true;
        // A child such as xsl:value-of gets its text only during the transform, so such a script
        // gets no digest and will not run.
        for (const platform::XmlNode& child : script.childNodes())
            if (child.type() != platform::XmlNode::Type::Text &&
                child.type() != platform::XmlNode::Type::CData)
                literal = false;  // a script built by the transform is not the style's own text
        if (!literal)
            continue;
        const QString digest = ScriptDigest(script.text());
        if (!digests.contains(digest))
            digests.append(digest);
    }
    return digests;
}

QString PagePolicyText(const QStringList& scriptDigests)
{
    const QString scripts =
        scriptDigests.isEmpty() ? QStringLiteral("'none'") : scriptDigests.join(QLatin1Char(' '));
    // The text goes into a double-quoted attribute, so it may hold single quotes only. default-src
    // closes the fetch kinds not listed, such as connections.
    return QStringLiteral("default-src 'none'; script-src ") + scripts +
           QStringLiteral(
               "; style-src 'unsafe-inline' file:; img-src file: http: https: data:; "
               "media-src http: https:; font-src file: data:; object-src 'none'; frame-src 'none'; "
               "child-src 'none'; form-action 'none'; base-uri 'none'");
}

void InsertPagePolicy(QString& html, const QStringList& scriptDigests)
{
    const QString meta = QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                         PagePolicyText(scriptDigests) + QStringLiteral("\">");
    // The first head tag ("<head>" or "<head ...>", not "<header>") takes the policy first.
    for (qsizetype at = html.indexOf(QLatin1String("<head"), 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(QLatin1String("<head"), at + 5, Qt::CaseInsensitive)) {
        const qsizetype after = at + 5;
        if (after < html.size() && (html.at(after) == QLatin1Char('>') || html.at(after).isSpace())) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), after);
            // An unclosed head tag falls through to the placement after the document type.
            if (close < 0)
                break;
            // A meta policy governs only what the parser meets after it, so it must precede every
            // script.
            html.insert(close + 1, meta);
            return;
        }
    }
    static const QRegularExpression doctype(QStringLiteral("^\\s*<!DOCTYPE[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch type = doctype.match(html);
    // The document type stays first, or browsers switch to quirks mode: "<!DOCTYPE html><p>" takes
    // the policy at 15.
    html.insert(type.hasMatch() ? type.capturedEnd() : 0, meta);
}

void InsertPagePolicy(QByteArray& html, const QStringList& scriptDigests)
{
    // "<head" in any case, then ">" or a blank (read as the text form reads it).
    for (qsizetype at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) {
        const qsizetype after = at + 5;
        // The size test comes first, as it keeps the four-byte slice within the page.
        if (after >= html.size() ||
            QByteArrayView(html).sliced(at + 1, 4).compare("head", Qt::CaseInsensitive) != 0)
            continue;
        const char next = html.at(after);
        bool blank = next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' ||
                     next == '\v' || next == '\f';
        if (!blank && static_cast<unsigned char>(next) >= 0x80) {
            // Four bytes hold the longest UTF-8 sequence; C2 A0, a no-break space, counts as blank
            // here.
            const QString character = QString::fromUtf8(
                QByteArrayView(html).sliced(after, std::min<qsizetype>(4, html.size() - after)));
            blank = !character.isEmpty() && character.at(0).isSpace();
        }
        if (!blank)
            continue;
        const qsizetype close = html.indexOf('>', after);
        if (close < 0)
            break;
        const QString meta = QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                             PagePolicyText(scriptDigests) + QStringLiteral("\">");
        html.insert(close + 1, meta.toUtf8());
        return;
    }
    // No head: the rare page without one takes the text form's placement.
    QString text = QString::fromUtf8(html);
    // A QString argument selects the other overload, so this does not recurse.
    InsertPagePolicy(text, scriptDigests);
    html = text.toUtf8();
}
