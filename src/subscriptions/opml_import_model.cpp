// The OPML import wizard's reading of a document and its import document.

#include "subscriptions/opml_import_model.h"

#include "core/date_text.h"
#include "platform/file_ops.h"

namespace {

const QString kOutline = QStringLiteral("outline");

bool IsOutline(const XmlNode& node)
{
    return node.type() == XmlNode::Type::Element && node.name() == kOutline;
}

OpmlImportChannel ReadChannel(const XmlNode& outline)
{
    OpmlImportChannel channel;
    channel.title = OutlineChannelTitle(outline);
    channel.description = OutlineDescription(outline);
    channel.xmlUrl = OutlineFeedUrl(outline);
    channel.htmlUrl = outline.attribute(QStringLiteral("htmlUrl"));
    return channel;
}

}  // namespace

QString OutlineTitle(const XmlNode& outline)
{
    QString title = outline.attribute(QStringLiteral("title"));
    if (title.isEmpty())
        title = outline.attribute(QStringLiteral("text"));
    return title;
}

QString OutlineFeedUrl(const XmlNode& outline)
{
    const QString url = outline.attribute(QStringLiteral("xmlUrl"));
    return url.isEmpty() ? outline.attribute(QStringLiteral("xmlurl")) : url;
}

QString OutlineChannelTitle(const XmlNode& outline)
{
    const QString title = OutlineTitle(outline);
    // A title of blanks only counts as missing here, while OutlineTitle, which names the groups,
    // falls back only on an empty one.
    return title.trimmed().isEmpty() ? OutlineFeedUrl(outline) : title;
}

// An outline with type "link" and nothing else is passed over. One with only a text has no type,
// so it stays a folder even when empty, and a typed outline with a child outline is a folder too.
bool IsNeitherFeedNorFolder(const XmlNode& outline)
{
    if (!OutlineFeedUrl(outline).isEmpty() || outline.attribute(QStringLiteral("type")).isEmpty())
        return false;
    for (XmlNode child = outline.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (IsOutline(child))
            return false;
    }
    return true;
}

QString OutlineDescription(const XmlNode& outline)
{
    QString description = outline.attribute(QStringLiteral("description"));
    if (description.isEmpty())
        description = outline.attribute(QStringLiteral("comment"));
    return description;
}

// The list is cleared first, so a false return leaves it empty. True does not promise groups: a
// document holding only "link" outlines gives an empty list. For feed A, a folder F with feed B,
// then feed C, the result is the loose group with A and C, followed by F with B.
bool ReadOpmlImportList(const QString& text, const QString& looseGroupTitle, QList<OpmlImportGroup>& groups)
{
    groups.clear();
    if (text.isEmpty())
        return false;
    CEzXml xml;
    if (!xml.Load(text, 2))
        return false;
    XmlNodeList outlines;
    // The query matches outlines at any depth, which is why the loop below handles nested groups
    // without recursion.
    xml.SelectNodes(outlines, QStringLiteral("//outline"));
    if (outlines.empty())
        return false;

    int looseGroup = -1;
    for (const XmlNode& outline : outlines) {
        if (IsNeitherFeedNorFolder(outline))
            continue;
        const QString xmlUrl = OutlineFeedUrl(outline);
        if (xmlUrl.isEmpty()) {
            OpmlImportGroup group;
            group.title = OutlineTitle(outline);
            // The group's channels are its own children with an address; a child without one is
            // a nested group and is met by the walk as a group of its own.
            for (XmlNode child = outline.firstChild(); !child.isNull(); child = child.nextSibling()) {
                if (IsOutline(child) && !OutlineFeedUrl(child).isEmpty())
                    group.channels.append(ReadChannel(child));
            }
            groups.append(std::move(group));
            continue;
        }
        const XmlNode parent = outline.parent();
        // Such a parent has this outline as a child, so it was not passed over as neither feed nor
        // folder, and the channel is not lost. A feed nested under another feed fails this test
        // and goes to the loose group.
        if (IsOutline(parent) && OutlineFeedUrl(parent).isEmpty())
            continue;  // taken with its group
        if (looseGroup < 0) {
            OpmlImportGroup group;
            group.title = looseGroupTitle;
            group.looseChannels = true;
            groups.append(std::move(group));
            // An index is kept instead of a reference, because later appends may move the list's
            // elements.
            looseGroup = static_cast<int>(groups.size()) - 1;
        }
        groups[looseGroup].channels.append(ReadChannel(outline));
    }
    return true;
}

// The number is always put after the original title: with "News" and "News(1)" taken the result is
// "News(2)", not "News(1)(1)". Without a check function the title comes back unchanged. Nothing is
// remembered between calls, so the check must also know the titles already given out in the same
// import.
QString ImportChannelTitle(const QString& title, const std::function<bool(const QString&)>& channelTitleTaken)
{
    QString candidate = title;
    for (int n = 1; channelTitleTaken && channelTitleTaken(candidate); ++n)
        candidate = title + QStringLiteral("(%1)").arg(n);
    return candidate;
}

// Drops whatever the object held before. The chain stops at the first step that fails, so after
// false the document may be half built. The body made last is the element AppendImportGroup looks
// up.
bool NewImportDocument(CEzXml& xml, const platform::DateTime& now)
{
    xml.Close();
    if (!xml.Load(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml/>"), 2))
        return false;
    QString when;
    FormatOleDate(when, now);
    XmlNode head;
    XmlNode body;
    return xml.CreateElement(head, QStringLiteral("head")) &&
           xml.SetAttribute(head, QStringLiteral("dateCreated"), when) &&
           xml.SetAttribute(head, QStringLiteral("dateModified"), when) &&
           xml.SetAttribute(head, QStringLiteral("ownerName"), QStringLiteral("Vexo")) &&
           xml.SetAttribute(head, QStringLiteral("expasionState"), QStringLiteral("Vexo")) &&
           xml.AppendChild(head) && xml.CreateElement(body, QStringLiteral("body")) && xml.AppendChild(body);
}

// Needs the body from NewImportDocument. The group is attached before its channels, so a failure
// on a later channel returns false with the group and the earlier channels already in the
// document. An empty channel list still writes the group.
bool AppendImportGroup(CEzXml& xml, const QString& groupTitle, const QList<OpmlImportChannel>& channels)
{
    XmlNode body;
    if (!xml.SelectSingleNode(body, QStringLiteral("/opml/body")) || body.isNull())
        return false;
    XmlNode group;
    // The group gets no type attribute, so ReadOpmlImportList would read it back as a folder even
    // without channels.
    if (!xml.CreateElement(group, kOutline) ||
        !xml.SetAttribute(group, QStringLiteral("title"), groupTitle) || !xml.AppendChild(group, body))
        return false;
    for (const OpmlImportChannel& channel : channels) {
        XmlNode outline;
        if (!xml.CreateElement(outline, kOutline) ||
            !xml.SetAttribute(outline, QStringLiteral("type"), QStringLiteral("rss")) ||
            !xml.SetAttribute(outline, QStringLiteral("title"), channel.title) ||
            !xml.SetAttribute(outline, QStringLiteral("xmlUrl"), channel.xmlUrl) ||
            !xml.SetAttribute(outline, QStringLiteral("htmlUrl"), channel.htmlUrl) ||
            !xml.SetAttribute(outline, QStringLiteral("description"), channel.description) ||
            !xml.AppendChild(outline, group))
            return false;
    }
    return true;
}

bool SaveImportDocument(const CEzXml& xml, const QString& path)
{
    if (!xml.IsLoaded() || path.isEmpty())
        return false;
    // The bytes are made in full before the file is touched, so a document that yields none leaves
    // an existing file at the path as it was.
    const QByteArray bytes = xml.GetDocument().toBytes();
    return !bytes.isEmpty() && platform::WriteWholeFile(path, bytes);
}
