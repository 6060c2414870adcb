#include "core/ez_xml.h"

#include "core/ez_xml_fetch.h"
#include "platform/text_codec.h"

#include <QStringDecoder>
#include <QUrl>
#include <optional>

namespace {

constexpr int kMaxSourcePath = 2047;

bool IsHttpUrl(const QString& source)
{
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Where the XML text of a fetched body starts: the first "<" or byte-order mark, so blank lines
// or other bytes a server puts before it are skipped; 0 when there is none. In UTF-16 and UTF-32
// a character starts at an even offset or a multiple of four: the NUL bytes of a big-endian
// "<" (one or three before it) or of UTF-32's big-endian mark (two before it) belong to it.
int XmlTextStart(const QByteArray& body)
{
    const auto nulsBefore = [&body](int i) {
        int n = 0;
        while (n < 3 && i - n > 0 && body[i - n - 1] == '\0')
            ++n;
        return n;
    };
    for (int i = 0; i < body.size(); ++i) {
        const auto b = static_cast<unsigned char>(body[i]);
        if (b == 0xFE && nulsBefore(i) >= 2 && (i - 2) % 4 == 0)
            return i - 2;
        if (b == 0xFF || b == 0xFE || b == 0xEF)
            return i;
        if (b == '<') {
            const int nuls = nulsBefore(i);
            if (nuls == 3 && (i - 3) % 4 == 0)
                return i - 3;
            if (nuls >= 1 && (i - 1) % 2 == 0)
                return i - 1;
            return i;
        }
    }
    return 0;
}

// The UTF-32 form of a body that starts at its XML text (a byte-order mark or a "<" in four
// bytes); nullopt for any other encoding.
std::optional<QStringConverter::Encoding> Utf32Form(const char* bytes, int length)
{
    if (length < 4)
        return std::nullopt;
    const QByteArray head(bytes, 4);
    if (head == QByteArray("\xFF\xFE\0\0", 4) || head == QByteArray("<\0\0\0", 4))
        return QStringConverter::Utf32LE;
    if (head == QByteArray("\0\0\xFE\xFF", 4) || head == QByteArray("\0\0\0<", 4))
        return QStringConverter::Utf32BE;
    return std::nullopt;
}

// Parses a fetched body from its XML text on. The XML parser reads UTF-32 only in part, so a
// UTF-32 body is decoded here and parsed as text.
bool LoadFetchedBody(XmlDocument& document, const char* bytes, int length)
{
    if (const auto utf32 = Utf32Form(bytes, length)) {
        QStringDecoder decoder(*utf32, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(bytes, length));
        if (decoder.hasError())
            return false;
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return document.loadText(text);
    }
    return CEzXml::LoadFromMemory(document, bytes, length);
}

}  // namespace

QString XPathLiteral(const QString& value)
{
    if (!value.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    if (!value.contains(QLatin1Char('"')))
        return QLatin1Char('"') + value + QLatin1Char('"');
    // Both kinds of quote: concat('a', "'", 'b').
    QString out = QStringLiteral("concat(");
    const QStringList parts = value.split(QLatin1Char('\''));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(", \"'\", ");
        out += QLatin1Char('\'') + parts[i] + QLatin1Char('\'');
    }
    return out + QLatin1Char(')');
}

CEzXml::CEzXml() = default;

CEzXml::CEzXml(const QString& source, int kind)
{
    Load(source, kind);
}

CEzXml::~CEzXml()
{
    Close();
}

void CEzXml::Reset()
{
    m_sourcePath.clear();
    m_kind = 0;
    m_httpStatus = 0;
    m_fetchFailure = 0;
    m_error = 0;
    m_document = XmlDocument();
}

bool CEzXml::Close()
{
    m_document = XmlDocument();
    return true;
}

bool CEzXml::LoadFromMemory(XmlDocument& document, const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return false;
    // The parser reads the caller's bytes in place: no copy of a large feed.
    return document.loadBytes(QByteArray::fromRawData(bytes, length));
}

bool CEzXml::SetSelectionNamespaces(XmlDocument& document)
{
    const XmlNode root = document.documentElement();
    if (!root)
        return false;
    QString declarations;
    for (const auto& decl : root.namespaceDeclarations()) {
        const QChar quote = decl.second.contains(QLatin1Char('\'')) ? QLatin1Char('"') : QLatin1Char('\'');
        declarations += decl.first + QLatin1Char('=') + quote + decl.second + quote + QLatin1Char(' ');
    }
    declarations = declarations.trimmed();
    if (declarations.isEmpty())
        return false;
    return document.setSelectionNamespaces(declarations);
}

bool CEzXml::LoadFile(const QString& source)
{
    if (IsHttpUrl(source)) {
        // The parser never reaches the network: a URL goes through our own fetch, without a
        // log-in and without touching the HTTP status of this object.
        const int colon = source.indexOf(QLatin1Char(':'));
        const QString url = source.left(colon).toLower() + source.mid(colon);
        QByteArray body;
        int failure = 0;
        int status = 0;
        if (!HttpGetToMemory(url, nullptr, nullptr, body, status, failure))
            return false;
        const int start = XmlTextStart(body);
        return LoadFetchedBody(m_document, body.constData() + start, static_cast<int>(body.size()) - start);
    }
    QString path = source;
    if (source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(source).toLocalFile();
    return m_document.loadFile(path);
}

bool CEzXml::Parsed(bool parsed)
{
    if (!parsed) {
        m_document = XmlDocument();
        m_error = 2;
    }
    return parsed;
}

bool CEzXml::Load(const QString& source, int kind, const QString* user, const QString* password,
                  bool keepRawText)
{
    m_error = 0;
    m_rawText.clear();
    if (source.isNull())
        return false;
    m_kind = kind;
    if (kind == 0)
        m_sourcePath = source.left(kMaxSourcePath);
    m_document = XmlDocument();
    bool ok = false;
    try {
        switch (kind) {
            case 0:
                ok = Parsed(LoadFile(source));
                break;
            case 2:
                ok = Parsed(m_document.loadText(source));
                break;
            case 1: {
                if (source.startsWith(QLatin1Char('/'))) {
                    // A local path (what a drive letter was): read as a file, never fetched.
                    ok = Parsed(LoadFile(source));
                    break;
                }
                QByteArray body;
                int failure = 0;
                m_finalUrl.clear();
                const bool fetched =
                    HttpGetToMemory(source, user, password, body, m_httpStatus, failure, &m_finalUrl);
                m_fetchFailure = failure;
                if (fetched) {
                    const int start = XmlTextStart(body);
                    ok = LoadFetchedBody(m_document, body.constData() + start,
                                         static_cast<int>(body.size()) - start);
                    if (!ok) {
                        // The document stays, empty, so the caller can tell a page that is no feed.
                        m_document = XmlDocument::Create();
                        m_error = 2;
                        if (keepRawText) {
                            const int nul = body.indexOf('\0');
                            m_rawText = platform::MultiByteToText(nul < 0 ? body : body.left(nul));
                        }
                    }
                } else if (failure == kFetchNotHttp && !IsHttpUrl(source)) {
                    // A local source. (A redirect to some other scheme ends the fetch: the
                    // source itself is not read again.)
                    ok = Parsed(LoadFile(source));
                }
                break;
            }
            default:
                return false;
        }
    } catch (...) {
        m_document = XmlDocument();
        m_error = -3;
        ok = false;
    }
    if (m_document.isNull())
        return false;
    SetSelectionNamespaces(m_document);
    return ok;
}

bool CEzXml::Load(const char* bytes, int kind, int length)
{
    m_error = 0;
    m_rawText.clear();
    if (!bytes)
        return false;
    m_kind = kind;
    m_document = XmlDocument();
    if (kind != 4)
        return false;
    bool ok = false;
    try {
        ok = Parsed(LoadFromMemory(m_document, bytes, length));
    } catch (...) {
        m_document = XmlDocument();
        m_error = -3;
    }
    if (m_document.isNull())
        return false;
    SetSelectionNamespaces(m_document);
    return ok;
}

bool CEzXml::Save(const QString* path)
{
    if (m_document.isNull())
        return false;
    switch (m_kind) {
        case 0:
        case 2:
            if (path)
                m_sourcePath = path->left(kMaxSourcePath);
            if (m_sourcePath.isEmpty())
                return false;
            return m_document.save(m_sourcePath);
        case 1:
            // A fetched document is written where asked, but that is not where it came from.
            if (path)
                m_document.save(*path);
            return false;
        default:
            return false;
    }
}

bool CEzXml::SelectNodes(XmlNodeList& nodes, const QString& xpath) const
{
    nodes.clear();
    if (m_document.isNull() || xpath.isNull())
        return false;
    return m_document.selectNodes(xpath, nodes);
}

bool CEzXml::SelectSingleNode(XmlNode& node, const QString& xpath) const
{
    node = XmlNode();
    if (m_document.isNull() || xpath.isNull())
        return false;
    return SelectSingleNodeFrom(node, m_document.node(), xpath);
}

bool CEzXml::SelectByValue(XmlNodeList& nodes, const QString& elementName, const QString& value, int mode,
                           const QString& attributeName) const
{
    nodes.clear();
    if (m_document.isNull() || elementName.isNull() || value.isNull())
        return false;
    const QString literal = XPathLiteral(value);
    // Mode 1 compares the element's text: written as a predicate, since "//e='v'" would be a
    // boolean, not a node set.
    const QString xpath =
        mode == 1 ? QStringLiteral("//") + elementName + QStringLiteral("[.=") + literal + QLatin1Char(']')
                  : QStringLiteral("//") + elementName + QStringLiteral("[@") + attributeName +
                        QLatin1Char('=') + literal + QLatin1Char(']');
    return SelectNodes(nodes, xpath);
}

bool CEzXml::CreateDocument()
{
    m_document = XmlDocument::Create();
    return true;
}

bool CEzXml::CreateElement(XmlNode& element, const QString& name)
{
    element = XmlNode();
    if (name.isNull())
        return false;
    if (m_document.isNull())
        m_document = XmlDocument::Create();
    element = m_document.createElement(name);
    return !element.isNull();
}

bool CEzXml::CreateAttribute(XmlNode& attribute, const QString& name, const QString& value)
{
    attribute = XmlNode();
    if (m_document.isNull() || name.isNull())
        return false;
    attribute = m_document.createAttribute(name, value);
    return !attribute.isNull();
}

bool CEzXml::SetAttribute(XmlNode& element, const QString& name, const QString& value)
{
    if (name.isNull() || element.isNull())
        return false;
    return element.setAttribute(name, value.isNull() ? QString(QLatin1String("")) : value);
}

bool CEzXml::AppendChild(const XmlNode& child, const XmlNode& parent)
{
    if (child.isNull())
        return false;
    XmlNode target = parent;
    if (target.isNull()) {
        if (m_document.isNull())
            return false;
        target = m_document.documentElement();
        if (target.isNull())
            return false;
    }
    return !target.appendChild(child).isNull();
}

bool CEzXml::RemoveNode(const XmlNode& node)
{
    if (m_document.isNull() || node.isNull())
        return false;
    const XmlNode parent = node.parent();
    if (parent.isNull())
        return false;
    return !XmlNode(parent).removeChild(node).isNull();
}

bool CEzXml::RemoveAll(const XmlNodeList& nodes)
{
    for (const XmlNode& node : nodes)
        if (!RemoveNode(node))
            return false;
    return true;
}

bool CEzXml::RemoveNodes(const QString& xpath)
{
    XmlNodeList nodes;
    return SelectNodes(nodes, xpath) && RemoveAll(nodes);
}

bool CEzXml::RemoveNodesByValue(const QString& elementName, const QString& value, int mode,
                                const QString& attributeName)
{
    XmlNodeList nodes;
    return SelectByValue(nodes, elementName, value, mode, attributeName) && RemoveAll(nodes);
}

bool SelectNodesFrom(XmlNodeList& nodes, const XmlNode& context, const QString& xpath)
{
    nodes.clear();
    if (context.isNull() || xpath.isEmpty())
        return false;
    return context.selectNodes(xpath, nodes);
}

bool SelectSingleNodeFrom(XmlNode& node, const XmlNode& context, const QString& xpath)
{
    node = XmlNode();
    if (context.isNull() || xpath.isEmpty())
        return false;
    XmlNodeList nodes;
    if (!context.selectNodes(xpath, nodes))
        return false;
    if (!nodes.empty())
        node = nodes.front();
    return true;
}
