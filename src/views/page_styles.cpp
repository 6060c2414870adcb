#include "views/page_styles.h"

#include "platform/paths.h"
#include "platform/text_codec.h"
#include "views/page_policy.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {

struct SharedStyles {
    CPageStyle postList;
    CPageStyle searchTotal;
    CPageStyle searchSource;
    CPageStyle searchWeb;
    CPageStyle searchTopBar;
    CPageStyle pagingBar;
    bool released = false;  // ReleaseStyles ran and no style was loaded since
    QString currentPath;
    QString currentFolder;
    int pageSize = 0;
};

SharedStyles& Shared()
{
    static SharedStyles styles;
    return styles;
}

const QString kFontMarker = QStringLiteral("FONT");
const QString kImageMarker = QStringLiteral("IMG");
constexpr qsizetype kMaxMarkerLength = 512;

QString BuiltInStyleFolder()
{
    return platform::ResourceFolder() + QStringLiteral("xslt/");
}

QString DecodeUtf16(const QByteArray& bytes, qsizetype from, bool bigEndian)
{
    const qsizetype units = (bytes.size() - from) / 2;
    QString text(units, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + from;
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8));
    return text;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    // A replacement character that the bytes do not spell themselves marks a byte run that is
    // no UTF-8.
    return !QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter) || bytes.contains("\xEF\xBF\xBD");
}

// A style file's text by its byte-order mark. Files without a mark are read as UTF-8 when they
// are valid UTF-8 (plain ASCII reads the same either way) and in the ANSI code page otherwise.
QString DecodeStyleFile(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (b[0] == 0xFF && b[1] == 0xFE)
        return DecodeUtf16(bytes, 2, false);
    if (b[0] == 0xFE && b[1] == 0xFF)
        return DecodeUtf16(bytes, 2, true);
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return platform::MultiByteToText(bytes);
}

// A built-in style's text: UTF-16 with either mark or without one (a first '<' as 3C 00),
// UTF-8 after its mark, else the ANSI code page; cut after its last '>'.
QString DecodeBuiltInStyle(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    QString text;
    if (b[0] == 0xFF && b[1] == 0xFE)
        text = DecodeUtf16(bytes, 2, false);
    else if (b[0] == 0xFE && b[1] == 0xFF)
        text = DecodeUtf16(bytes, 2, true);
    else if (b[0] == 0x3C && b[1] == 0x00)
        text = DecodeUtf16(bytes, 0, false);
    else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    else
        text = platform::MultiByteToText(bytes);
    const qsizetype last = text.lastIndexOf(QLatin1Char('>'));
    return last < 0 ? QString() : text.left(last + 1);
}

// The folder part of a style path with '/' separators (up to its last '/'); the shipped style
// folder for an empty path.
QString FolderOfStylePath(const QString& path)
{
    if (path.isEmpty())
        return platform::ResourceFolder() + kStyleFolderName + QLatin1Char('/');
    QString folder = path;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        folder.truncate(slash + 1);
    return folder;
}

// The HTML writer percent-encodes link addresses, "|" included; the program's link actions keep
// their argument separators as written, as a browser would read them from the page.
// The same for a page in UTF-8: the separators are rewritten in place, the page only shrinks.
void RestoreActionSeparators(QByteArray& html)
{
    const QByteArrayView start("href=\"rezozi:");
    qsizetype at = html.indexOf(start);
    if (at < 0)
        return;
    char* data = html.data();
    qsizetype written = at;
    qsizetype copied = at;  // bytes before this one are in place
    const qsizetype size = html.size();
    for (; at >= 0; at = html.indexOf(start, at)) {
        at += start.size();
        const qsizetype end = html.indexOf('"', at);
        if (end < 0)
            break;
        std::memmove(data + written, data + copied, size_t(at - copied));
        written += at - copied;
        for (qsizetype i = at; i < end; ++i) {
            if (data[i] == '%' && i + 2 < end && data[i + 1] == '7' &&
                (data[i + 2] == 'C' || data[i + 2] == 'c')) {
                data[written++] = '|';
                i += 2;
            } else {
                data[written++] = data[i];
            }
        }
        copied = end;
        at = end;
    }
    std::memmove(data + written, data + copied, size_t(size - copied));
    written += size - copied;
    html.truncate(written);
}

void RestoreActionSeparators(QString& html)
{
    const QLatin1String start("href=\"rezozi:");
    qsizetype at = html.indexOf(start);
    if (at < 0)
        return;
    QString out;
    out.reserve(html.size());
    qsizetype copied = 0;
    for (; at >= 0; at = html.indexOf(start, at)) {
        at += start.size();
        const qsizetype end = html.indexOf(QLatin1Char('"'), at);
        if (end < 0)
            break;
        out += QStringView(html).mid(copied, at - copied);
        for (qsizetype i = at; i < end; ++i) {
            if (html.at(i) == QLatin1Char('%') && i + 2 < end && html.at(i + 1) == QLatin1Char('7') &&
                (html.at(i + 2) == QLatin1Char('C') || html.at(i + 2) == QLatin1Char('c'))) {
                out += QLatin1Char('|');
                i += 2;
            } else {
                out += html.at(i);
            }
        }
        copied = end;
        at = end;
    }
    out += QStringView(html).mid(copied);
    html = out;
}

}  // namespace

QString BuiltInStylePath(int id)
{
    const char* name = nullptr;
    switch (id) {
        case IDR_XSLT_POSTLIST:
            name = "post_list.xslt";
            break;
        case IDR_XSLT_SEARCHWORDS:
            name = "searched_words.xslt";
            break;
        case IDR_XSLT_SEARCHTOTAL:
            name = "search_total.xslt";
            break;
        case IDR_XSLT_SEARCHSOURCE:
            name = "search_source.xslt";
            break;
        case IDR_XSLT_SEARCHWEB:
            name = "search_web.xslt";
            break;
        case IDR_XSLT_SEARCHTOPBAR:
            name = "search_top_bar.xslt";
            break;
        case IDR_XSLT_OPMLREPORT:
            name = "opml_import_report.xslt";
            break;
        case IDR_XSLT_PAGINGBAR:
            name = "paging_bar.xslt";
            break;
        default:
            return {};
    }
    return BuiltInStyleFolder() + QLatin1String(name);
}

bool LoadXslStyle(CEzXml& target, const QString& path, int id)
{
    target.Close();  // first, so a failed load leaves the target empty
    QString text;
    bool fromFile = false;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (bytes.size() > 3) {
                text = DecodeStyleFile(bytes);
                fromFile = true;
            }
        }
    }
    if (!fromFile) {
        const QString resource = BuiltInStylePath(id);
        QFile file(resource);
        if (!resource.isEmpty() && file.open(QIODevice::ReadOnly))
            text = DecodeBuiltInStyle(file.readAll());
    }
    if (text.isEmpty())
        return false;
    ExpandStyleMarkers(text, path);
    if (target.Load(text, 2))
        return true;
    // A broken style file gives way to the built-in style of the same number.
    return fromFile ? LoadXslStyle(target, QString(), id) : false;
}

bool CPageStyle::Load(const QString& path, int id)
{
    Close();
    if (!LoadXslStyle(m_document, path, id))
        return false;
    const QString folder = path.isEmpty() ? BuiltInStyleFolder() : QFileInfo(path).absolutePath();
    if (!m_compiled.compileDocument(m_document.GetDocument(), folder)) {
        // Well-formed but no style: the built-in one takes its place, as for a broken file.
        if (path.isEmpty() || !LoadXslStyle(m_document, QString(), id) ||
            !m_compiled.compileDocument(m_document.GetDocument(), BuiltInStyleFolder())) {
            Close();
            return false;
        }
    }
    m_scriptDigests = ScriptDigestsOfStyle(m_document.GetDocument());
    return true;
}

void CPageStyle::Close()
{
    m_document.Close();
    m_compiled.compileBytes(QByteArray());  // an empty text leaves nothing compiled
    m_scriptDigests.clear();
}

bool CPageStyle::TransformUtf8(const XmlDocument& page, QByteArray& html) const
{
    html.clear();
    if (!m_compiled.isCompiled() || !m_compiled.applyToUtf8(page, html))
        return false;
    RestoreActionSeparators(html);
    InsertPagePolicy(html, m_scriptDigests);
    return true;
}

bool CPageStyle::Transform(const XmlDocument& page, QString& html) const
{
    html.clear();
    if (!m_compiled.isCompiled() || !m_compiled.applyToText(page, html))
        return false;
    RestoreActionSeparators(html);
    InsertPagePolicy(html, m_scriptDigests);
    return true;
}

bool LoadPostListStyle(const QString& path)
{
    SharedStyles& shared = Shared();
    shared.released = false;
    if (!shared.postList.Load(path, IDR_XSLT_POSTLIST))
        return false;
    const bool paged = StyleHasPagePerBlock(shared.postList.Document());
    shared.currentPath = path;
    shared.currentFolder = FolderOfStylePath(path);
    shared.pageSize = paged ? 10 : 0;
    return true;
}

bool LoadSearchStyles()
{
    SharedStyles& shared = Shared();
    shared.released = false;
    // Each is tried, so one missing style does not take the others along; success means all four.
    const bool total = shared.searchTotal.Load(QString(), IDR_XSLT_SEARCHTOTAL);
    const bool source = shared.searchSource.Load(QString(), IDR_XSLT_SEARCHSOURCE);
    const bool web = shared.searchWeb.Load(QString(), IDR_XSLT_SEARCHWEB);
    const bool topBar = shared.searchTopBar.Load(QString(), IDR_XSLT_SEARCHTOPBAR);
    return total && source && web && topBar;
}

void ReleaseStyles()
{
    SharedStyles& shared = Shared();
    shared.postList.Close();
    shared.searchTotal.Close();
    shared.searchSource.Close();
    shared.searchWeb.Close();
    shared.searchTopBar.Close();
    shared.pagingBar.Close();
    shared.released = true;
}

const CPageStyle& PagingBarStyle()
{
    // Built in and never changed: compiled once, for every list page and page turn after. Once the
    // styles were released (the program's exit), a late page gets none rather than a new one.
    SharedStyles& shared = Shared();
    if (!shared.pagingBar.IsLoaded() && !shared.released)
        shared.pagingBar.Load(QString(), IDR_XSLT_PAGINGBAR);
    return shared.pagingBar;
}

const CPageStyle& PostListStyle()
{
    return Shared().postList;
}

const CPageStyle& SearchStyle(int id)
{
    SharedStyles& shared = Shared();
    switch (id) {
        case IDR_XSLT_SEARCHTOTAL:
            return shared.searchTotal;
        case IDR_XSLT_SEARCHSOURCE:
            return shared.searchSource;
        case IDR_XSLT_SEARCHWEB:
            return shared.searchWeb;
        default:
            return shared.searchTopBar;
    }
}

QString GetCurrentStylePath()
{
    return Shared().currentPath;
}

int GetPostListPageSize()
{
    return Shared().pageSize;
}

QString GetStyleFolder(const QString& path)
{
    const SharedStyles& shared = Shared();
    if ((path.isEmpty() || path == shared.currentPath) && !shared.currentFolder.isEmpty())
        return shared.currentFolder;
    return FolderOfStylePath(path);
}

QString MakeImageFolderUrl(const QString& marker, const QString& path)
{
    QString url = GetStyleFolder(path) + kImageFolderName + QLatin1Char('/');
    if (marker != QLatin1String("root"))
        url += marker;
    return url;
}

bool StyleHasPagePerBlock(const CEzXml& style)
{
    if (!style.IsLoaded())
        return false;
    XmlNodeList nodes;
    style.SelectNodes(nodes, QStringLiteral("//xsl:variable[@name='pageperblock']"));
    return !nodes.empty();
}

QString GetStyleFontName(const QString&)
{
    return QStringLiteral("굴림");
}

void ExpandStyleMarkers(QString& text, const QString& path)
{
    const QString mark = QStringLiteral("$$");
    if (!text.contains(mark))
        return;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(mark, pos);
        if (open < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        const qsizetype close = text.indexOf(mark, open + 2);
        if (close < 0) {
            out += QStringView(text).mid(open);  // an unclosed marker stays as it is
            break;
        }
        const QString inner = text.mid(open + 2, close - open - 2);
        QString name = inner;
        QString argument;
        const qsizetype paren = inner.indexOf(QLatin1Char('('), 1);
        if (paren > 0) {
            const qsizetype end = inner.indexOf(QLatin1Char(')'), paren + 1);
            if (end > paren) {
                argument = inner.mid(paren + 1, end - paren - 1);
                name = inner.left(paren).trimmed();
            }
        }
        if (inner.size() < kMaxMarkerLength && name == kFontMarker)
            out += GetStyleFontName(argument);
        else if (inner.size() < kMaxMarkerLength && name == kImageMarker)
            out += MakeImageFolderUrl(argument, path);
        else
            out += QStringView(text).mid(open, close + 2 - open);  // not ours: left as written
        pos = close + 2;
    }
    text = out;
}
