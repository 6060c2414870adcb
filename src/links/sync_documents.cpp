// The texts of the synchronisation: change records, the two requests and the reply parser.

#include "core/date_text.h"
#include "core/ez_xml.h"
#include "links/sync_manager.h"

#include <exception>

const QString kSyncClientLocation = QStringLiteral("클라이언트");

namespace {

QString Declaration()
{
    return QString::fromLatin1(kSyncXmlDeclaration);
}

QString ActionLetter(int action)
{
    switch (action) {
        case SYNC_UPDATE:
            return QStringLiteral("u");
        case SYNC_ADD:
            return QStringLiteral("a");
        case SYNC_DELETE:
            return QStringLiteral("d");
        case SYNC_MOVE:
            return QStringLiteral("m");
        default:
            // An empty letter, as for SYNC_NONE, makes BuildRecord give up and return an empty
            // record.
            return {};
    }
}

// The first `outline` of a record text wrapped in a root element, or null when it does not parse.
XmlNode FirstOutline(CEzXml& document, const QString& record)
{
    XmlNode outline;
    // Records are stored as bare elements without declaration or root, so they are wrapped here
    // before they can be loaded as a document.
    if (!document.Load(Declaration() + QStringLiteral("<vexo>") + record + QStringLiteral("</vexo>"), 2))
        return {};
    document.SelectSingleNode(outline, QStringLiteral("//outline"));
    return outline;
}

// The root `vexo` holding a `sync` element with the common attributes.
bool StartRequest(CEzXml& document, XmlNode& root, XmlNode& sync, const QString& type, const QString& action,
                  const QString& id, const QString& password)
{
    if (!document.Load(Declaration() + QStringLiteral("<vexo/>"), 2))
        return false;
    if (!document.SelectSingleNode(root, QStringLiteral("//vexo")) || root.isNull())
        return false;
    // The element is created detached. BuildRequest fills it and appends it to the root as its
    // last step.
    if (!document.CreateElement(sync, QStringLiteral("sync")) || sync.isNull())
        return false;
    return document.SetAttribute(sync, QStringLiteral("type"), type) &&
           document.SetAttribute(sync, QStringLiteral("action"), action) &&
           document.SetAttribute(sync, QStringLiteral("id"), id) &&
           document.SetAttribute(sync, QStringLiteral("enc_passwd"), password);
}

}  // namespace

QString CSyncManager::BuildRecord(const CSyncChange& change)
{
    const QString action = ActionLetter(change.action);
    if (action.isEmpty() || !change.record)
        return {};
    try {
        const CRSSChannel& item = *change.record;
        CEzXml document;
        XmlNode outline;
        if (!document.Load(Declaration() + QStringLiteral("<outline/>"), 2) ||
            !document.SelectSingleNode(outline, QStringLiteral("//outline")) || outline.isNull())
            return {};
        const bool group = item.nodeKind == 1;
        QList<QPair<QString, QString>> attributes = {
            {QStringLiteral("type"), group ? QStringLiteral("rss-group") : QStringLiteral("rss-channel")},
            {QStringLiteral("action"), action},
            {QStringLiteral("guid"), item.guid},
            {QStringLiteral("parent"), change.parentGuid},
        };
        // A deletion carries only type, action, guid and parent. Any other change also carries the
        // location, title and description, and for a channel its addresses and type as well.
        if (change.action != SYNC_DELETE) {
            attributes.append({QStringLiteral("location"), kSyncClientLocation});
            attributes.append({QStringLiteral("title"), item.title});
            if (!group) {
                attributes.append({QStringLiteral("xmlUrl"), item.xmlUrl});
                attributes.append({QStringLiteral("htmlUrl"), item.htmlUrl});
                attributes.append({QStringLiteral("channeltype"), QString::number(item.type)});
                if (item.flags & CHANNEL_FLAG_SECURE)
                    attributes.append({QStringLiteral("authId"), item.authId});
            }
            attributes.append({QStringLiteral("description"), item.description});
        }
        for (const auto& [name, value] : attributes) {
            if (!document.SetAttribute(outline, name, value))
                return {};
        }
        // Only the element's own text is returned, without a declaration. That lets RunSync join
        // several records into one string and BuildRequest wrap them under a single root.
        return outline.xml();
    } catch (const std::exception&) {
        return {};
    }
}

QString CSyncManager::BuildRequest(int kind, const QString& text) const
{
    try {
        CEzXml document;
        XmlNode root;
        XmlNode sync;
        QString id;
        QString password;
        {
            // Both values are copied under one lock, so StartSync cannot replace one of them
            // between the two reads. The lock is released before the document is built.
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            id = m_accountId;
            password = m_encodedPassword;
        }
        // The meaning of text depends on the kind: for a log request it is the joined change
        // records, otherwise the time of the last synchronisation, which RunSync leaves empty when
        // it has no valid one.
        if (kind == REQUEST_LOG) {
            if (!StartRequest(document, root, sync, QStringLiteral("log"), QStringLiteral("send"), id,
                              password))
                return {};
            CEzXml records;
            if (!records.Load(Declaration() + QStringLiteral("<vexo>") + text + QStringLiteral("</vexo>"), 2))
                return {};
            XmlNodeList outlines;
            records.SelectNodes(outlines, QStringLiteral("//outline"));
            for (const XmlNode& outline : outlines) {
                // The outlines belong to the records document, so each is imported into the
                // request's document before it is appended. One failure abandons the whole request
                // rather than sending part of the log.
                XmlNode copy = document.GetDocument().importNode(outline);
                if (copy.isNull() || !document.AppendChild(copy, sync))
                    return {};
            }
        } else {
            if (!StartRequest(document, root, sync, QStringLiteral("opml"), QStringLiteral("request"), id,
                              password) ||
                !document.SetAttribute(sync, QStringLiteral("datetime"), text))
                return {};
        }
        if (!document.AppendChild(sync, root))
            return {};
        // Only the root element is written out, so the declaration is put in front of it by hand.
        return Declaration() + root.xml();
    } catch (const std::exception&) {
        return {};
    }
}

// The reply's type attribute decides which answer class is made, and kind records that choice so
// callers know which cast is valid. The answer is handed over as soon as it is created: if a later
// step throws, the result is 0 but the caller still holds what was read up to then, which
// ApplyServerOpml relies on.
int CSyncManager::ParseReply(const CEzXml& reply, CRefPtr<SyncAnswer>& answer, int withItems)
{
    try {
        XmlNode sync;
        if (!reply.SelectSingleNode(sync, QStringLiteral("//sync")) || sync.isNull())
            return 0;
        const QString type = sync.attribute(QStringLiteral("type"));
        SyncListAnswer* list = nullptr;
        SyncLogAnswer* log = nullptr;
        if (type == QLatin1String("opml")) {
            list = new SyncListAnswer;
            list->kind = 0;
            list->userId = sync.attribute(QStringLiteral("userid"));
            list->userNo = sync.attribute(QStringLiteral("userno"));
            answer = CRefPtr<SyncAnswer>(list);
        } else if (type == QLatin1String("log")) {
            log = new SyncLogAnswer;
            log->kind = 1;
            answer = CRefPtr<SyncAnswer>(log);
        } else {
            return 0;
        }
        // The time stays invalid unless the attribute parses, so RunSync can tell a missing time
        // from a real one before it stores it.
        answer->serviceTime.setStatus(platform::DateTime::Invalid);
        platform::DateTime time;
        if (ParseCompactDate(sync.attribute(QStringLiteral("datetime")), time))
            answer->serviceTime = time;
        // toInt gives 0 for a text that is no number, so a reply without an error attribute counts
        // as accepted; error="12" gives accepted 0 and errorCode 12.
        answer->errorCode = sync.attribute(QStringLiteral("error")).toInt();
        answer->accepted = answer->errorCode == 0 ? 1 : 0;
        // RunSync stops here for a list reply, needing only the status and the user;
        // ApplyServerOpml parses the same kept document again with the items.
        if (!withItems)
            return 1;
        XmlNodeList nodes;
        if (list) {
            reply.SelectNodes(nodes, QStringLiteral("//outline"));
            for (const XmlNode& outline : nodes) {
                CSyncChange item;
                item.location = outline.attribute(QStringLiteral("location"));
                const XmlNode parent = outline.parent();
                const QString xmlUrl = outline.attribute(QStringLiteral("xmlUrl"));
                // A channel must have an xmlUrl and must not sit directly under sync; every other
                // outline becomes a group. For a sync element holding outline g1, which holds
                // outline c1 with an xmlUrl, g1 is a group and c1 a channel with parentGuid g1.
                const bool channel = parent != sync && !xmlUrl.isEmpty();
                auto* record = new CRSSChannel(
                    0, outline.attribute(QStringLiteral("title")), outline.attribute(QStringLiteral("guid")),
                    channel ? 0 : 1, outline.attribute(QStringLiteral("description")), 0, channel ? 0 : 1);
                if (channel) {
                    // Only channels get a parent guid. A group's stays empty, which
                    // ApplyServerOpml has to allow for when it matches items to declined groups.
                    item.parentGuid = parent.attribute(QStringLiteral("guid"));
                    record->feedInterval = 60;
                    record->type = outline.attribute(QStringLiteral("channeltype")).toInt();
                    record->xmlUrl = xmlUrl;
                    record->htmlUrl = outline.attribute(QStringLiteral("htmlUrl"));
                    record->authId = outline.attribute(QStringLiteral("authId"));
                }
                item.record = CRefPtr<CRSSChannel>(record);
                list->items.push_back(std::move(item));
            }
        } else {
            reply.SelectNodes(nodes, QStringLiteral("//reply"));
            for (const XmlNode& node : nodes)
                log->results.push_back({node.attribute(QStringLiteral("guid")),
                                        node.attribute(QStringLiteral("error")).toInt()});
        }
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

QString CSyncManager::GetRecordAttribute(const QString& record, const QString& name)
{
    CEzXml document;
    const XmlNode outline = FirstOutline(document, record);
    // A record that does not parse gives an empty text, so the comparisons in RecordChange treat
    // it as having no matching guid or action.
    return outline.isNull() ? QString() : outline.attribute(name);
}

void CSyncManager::SetRecordAttribute(QString& record, const QString& name, const QString& value)
{
    CEzXml document;
    XmlNode outline = FirstOutline(document, record);
    // The caller's text is replaced only after the attribute was set; on failure it keeps its old
    // content.
    if (outline.isNull() || !document.SetAttribute(outline, name, value))
        return;
    // Taking the text of the outline alone leaves out the wrapping root that FirstOutline added.
    record = outline.xml();
}
