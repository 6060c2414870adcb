/*
 * Builds the one-element XML text for a post from a fixed list of attribute names and values.
 * BuildPostItemXml passes the values, numbers and date included, through EscapeXmlAttribute, so no
 * field can close its quotes or the element early.
 */
#include "store/post_item_xml.h"

#include "core/date_text.h"
#include "platform/xml_document.h"

QString EscapeXmlAttribute(const QString& value)
{
    QString out;
    out.reserve(value.size() + value.size() / 8);
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = value[i].unicode();
        switch (c) {
            case u'&':
                out += QStringLiteral("&amp;");
                continue;
            case u'<':
                out += QStringLiteral("&lt;");
                continue;
            case u'>':
                out += QStringLiteral("&gt;");
                continue;
            case u'"':
                out += QStringLiteral("&quot;");
                continue;
            case u'\t':
                out += QStringLiteral("&#9;");
                continue;
            case u'\n':
                out += QStringLiteral("&#10;");
                continue;
            case u'\r':
                out += QStringLiteral("&#13;");
                continue;
            default:
                break;
        }
        // Surrogates get past this test because it sees one UTF-16 unit at a time; whether they
        // form a pair is settled below.
        if (!platform::IsXmlChar(c) && !QChar::isSurrogate(c))
            continue;
        if (QChar::isHighSurrogate(c)) {
            // A pair is copied whole and the index steps over its second half: D83D DE00 stays as
            // two units, while D83D at the end of the text or before a letter is left out.
            if (i + 1 < size && QChar::isLowSurrogate(value[i + 1].unicode())) {
                out += value[i];
                out += value[i + 1];
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(c))
            continue;
        out += value[i];
    }
    return out;
}

bool BuildPostItemXml(const CRefPtr<RSSPost>& post, QString& text)
{
    // Emptied before the null check, so a false result never leaves the text of an earlier post
    // behind.
    text.clear();
    if (post.IsNull())
        return false;
    QString pubdate;
    FormatOleDate(pubdate, post->pubdate);
    const std::pair<const char*, QString> attributes[] = {
        {"read", QString::number(post->read)},
        {"readon", QString::number(post->readon)},
        {"pubdate", pubdate},
        {"subject", post->subject},
        {"guid", post->guid},
        {"oguid", post->oguid},
        {"url", post->url},
        {"author", post->author},
        {"desc", post->desc},
        {"hasEnc", post->enclosures.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")},
    };
    text = QStringLiteral("<item ");
    bool first = true;
    for (const auto& [name, value] : attributes) {
        if (!first)
            text += u' ';
        first = false;
        text += QLatin1String(name) + QStringLiteral("=\"") + EscapeXmlAttribute(value) + u'"';
    }
    text += QStringLiteral(" />");
    return true;
}
