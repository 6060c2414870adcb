// "vexo.opml": reading (also imports, restores and the recommended list), writing, the start-up
// load with "default.opml" and the backups, the plain export and the import report.

#include "subscriptions/repository.h"

#include "core/date_text.h"
#include "core/language_strings.h"
#include "core/text_convert.h"
#include "feed/feed_date_parser.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/xml_document.h"
#include "store/post_schema.h"
#include "subscriptions/channel_password.h"
#include "subscriptions/opml_import_model.h"
#include "subscriptions/subscription_backups.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace {

const QString kSubscriptionFile = QStringLiteral("vexo.opml");
const QString kDefaultFile = QStringLiteral("default.opml");
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

bool FlagSet(const XmlNode& node, const char* name)
{
    return node.attribute(QLatin1String(name)) == QLatin1String("1");
}

int IntAttribute(const XmlNode& node, const char* name)
{
    return TextToInt(node.attribute(QLatin1String(name)));
}

// A count of the list's own attributes: none below 0, none beyond what one channel may count.
int32_t CountAttribute(const XmlNode& node, const char* name)
{
    return std::clamp(IntAttribute(node, name), 0, kMaxListedCount);
}

platform::DateTime DateAttribute(const XmlNode& node, const char* name)
{
    platform::DateTime date;
    const QString text = node.attribute(QLatin1String(name));
    if (!text.isEmpty())
        ParseOleDate(text, date);
    if (!date.isValid())
        date = platform::DateTime();
    return date;
}

QString DateText(const platform::DateTime& date)
{
    QString text;
    FormatOleDate(text, date);
    return text;
}

bool IsZeroDate(const platform::DateTime& date)
{
    return date.value() == 0.0;
}

// True when `date` lies on an earlier day of the year or in an earlier year than `now` (a date
// of a later year on an earlier day counts too).
bool OnEarlierDay(const platform::DateTime& date, const platform::DateTime& now)
{
    return date.year() < now.year() || date.dayOfYear() < now.dayOfYear();
}

struct ReportWriter {
    bool active = false;
    CEzXml xml;
    XmlNode root;

    void Start()
    {
        active = xml.Load(kDeclaration + QStringLiteral("<opmllog/>"), 2);
        if (active)
            xml.SelectSingleNode(root, QStringLiteral("//opmllog"));
        active = active && !root.isNull();
    }

    void Add(const char* logType, const QString& title, const QString& guid,
             const QString* parentTitle = nullptr)
    {
        if (!active)
            return;
        XmlNode item;
        if (!xml.CreateElement(item, QStringLiteral("item")))
            return;
        xml.SetAttribute(item, QStringLiteral("logType"), QLatin1String(logType));
        xml.SetAttribute(item, QStringLiteral("title"), title);
        xml.SetAttribute(item, QStringLiteral("guid"), guid);
        if (parentTitle != nullptr)
            xml.SetAttribute(item, QStringLiteral("parentTitle"), *parentTitle);
        xml.AppendChild(item, root);
    }
};

// Every "outline" element of the document, in document order (what "//outline" selects), found by
// one walk of the tree: the XPath's merging of node sets grows faster than the list does.
XmlNodeList OutlinesInDocumentOrder(CEzXml& xml)
{
    XmlNodeList found;
    const XmlNode root = xml.GetDocument().documentElement();
    XmlNode node = root;
    while (!node.isNull()) {
        if (node.type() == XmlNode::Type::Element) {
            const XmlNode::Utf8Name name = node.utf8Name();
            if (name.prefix == nullptr && qstrcmp(name.local, "outline") == 0 && !node.inNamespace())
                found.push_back(node);
            const XmlNode child = node.firstChild();
            if (!child.isNull()) {
                node = child;
                continue;
            }
        }
        while (node != root && node.nextSibling().isNull())
            node = node.parent();
        if (node == root)
            break;
        node = node.nextSibling();
    }
    return found;
}

}  // namespace

QString CDlg_Repository::SubscriptionFilePath() const
{
    const QString folder = m_links.settings.UserPath();
    return folder + kSubscriptionFile;
}

// ---- reading ----

bool CDlg_Repository::LoadOpml(const QString& source, QList<int32_t>& ids, int mode, int kind)
{
    CEzXml xml;
    if (!xml.Load(source, kind)) {
        m_lastLoad = LoadOutcome::NotLoaded;
        return false;
    }
    return LoadOpmlDocument(xml, ids, mode);
}

// What one load of a list knows and has done so far.
struct CDlg_Repository::OpmlLoad {
    int mode = 0;
    bool ownFormat = false;  // written by this program: its own attributes are read
    bool imported = false;   // every channel comes in as a new subscription
    bool earlierDay = false;
    bool staleFile = false;
    bool nested = false;  // the outlines are grouped; a flat list is filed into one new group
    RecordPtr current;    // the group the next channels go into
    int filed = 0;
    QList<int32_t>* ids = nullptr;
    QList<int32_t> expandGroups;
    QList<int32_t> refreshIds;
    ReportWriter report;
    // What the list's channels may still add to the program's posts and unread posts: together
    // with the channels filed before, they never count beyond an int.
    int64_t postRoom = 0;
    int64_t unreadRoom = 0;
};

// What every outline says, group or channel.
struct CDlg_Repository::OutlineBasics {
    QString title;
    QString description;
    QString typeText;
    QString xmlUrl;
    QString guid;
    int32_t flags = 0;
    bool hasChildren = false;

    static OutlineBasics Read(const XmlNode& outline);
};

CDlg_Repository::OutlineBasics CDlg_Repository::OutlineBasics::Read(const XmlNode& outline)
{
    OutlineBasics basics;
    basics.title = OutlineTitle(outline);
    basics.description = OutlineDescription(outline);
    basics.typeText = outline.attribute(QStringLiteral("type"));
    basics.xmlUrl = OutlineFeedUrl(outline);
    basics.guid = outline.attribute(QStringLiteral("guid"));
    if (FlagSet(outline, "bns"))
        basics.flags |= RCF_BNS;
    if (FlagSet(outline, "autodel"))
        basics.flags |= RCF_AUTODEL;
    basics.hasChildren = !outline.firstChild().isNull();
    return basics;
}

// A channel outline's own values: the record (not filed yet), what decides how it is filed and
// what only a feed keeps.
struct CDlg_Repository::ChannelOutline {
    RecordPtr channel;
    int32_t flags = 0;
    int32_t readType = 0;
    int readSync = 0;
    QString intervalText;
    int readInterval = 0;
    platform::DateTime lastBuild;
    platform::DateTime lastPub;
    platform::DateTime oldPub;
    QString authId;
    QString authPasswd;

    static ChannelOutline Read(const XmlNode& outline, const OutlineBasics& basics, const QString& guid,
                               bool ownFormat, const std::function<QString()>& passwordKey);
};

CDlg_Repository::ChannelOutline CDlg_Repository::ChannelOutline::Read(
    const XmlNode& outline, const OutlineBasics& basics, const QString& guid, bool ownFormat,
    const std::function<QString()>& passwordKey)
{
    ChannelOutline read;
    // A channel without a name is filed under its address until its first fetch names it.
    const QString title = basics.xmlUrl.isEmpty() ? basics.title : OutlineChannelTitle(outline);
    read.channel = RecordPtr(new CRSSChannel(0, title, guid, 0, basics.description, 0, 0));
    CRSSChannel& item = *read.channel;
    read.flags = basics.flags;
    item.htmlUrl = outline.attribute(QStringLiteral("htmlUrl"));
    read.intervalText = outline.attribute(QStringLiteral("feedInterval"));
    read.readInterval = TextToInt(read.intervalText);
    read.readType = IntAttribute(outline, "channeltype");
    item.parseType = IsTembraParseType(outline.attribute(QStringLiteral("parsetype"))) ? 1 : 0;
    read.lastBuild = DateAttribute(outline, "lastBuildDate");
    read.lastPub = DateAttribute(outline, "lastPubDate");
    read.oldPub = DateAttribute(outline, "oldPubDate");
    const std::pair<const char*, int32_t> flagAttributes[] = {{"autointerval", RCF_AUTOINTERVAL},
                                                              {"atvalid", RCF_ATVALID},
                                                              {"haspodcast", RCF_PODCAST},
                                                              {"notnotify", RCF_NOTNOTIFY},
                                                              {"viewpostsrc", RCF_VIEWPOSTSRC}};
    for (const auto& [name, flag] : flagAttributes) {
        if (FlagSet(outline, name))
            read.flags |= flag;
    }
    read.authId = outline.attribute(QStringLiteral("authId"));
    if (!read.authId.isEmpty())
        OpenChannelPassword(outline.attribute(QStringLiteral("authPasswd")), passwordKey(), read.authPasswd);
    if (read.readType == CHANNEL_TYPE_AUTOSEARCH || read.readType == CHANNEL_TYPE_KEYWORDSEARCH)
        item.keyword = outline.attribute(QStringLiteral("keyword"));
    if (read.readType == CHANNEL_TYPE_LOGIN)
        read.flags |= RCF_LOGIN;
    if (ownFormat) {
        item.keepCount = IntAttribute(outline, "kc");
        item.keepValue2 = IntAttribute(outline, "kd");
        item.counters.ap = CountAttribute(outline, "ap");
        // The decayed history is kept as an unsigned value in an int's bits, as it is written.
        item.counters.aplog = IntAttribute(outline, "aplog");
        item.counters.cclicks = CountAttribute(outline, "cclicks");
        item.counters.pclicks = CountAttribute(outline, "pclicks");
        item.counters.lclicks = CountAttribute(outline, "lclicks");
        item.counters.ilclicks = CountAttribute(outline, "ilclicks");
        item.counters.endownloads = CountAttribute(outline, "endownloads");
        item.counters.sendmails = CountAttribute(outline, "sendmails");
        item.counters.scraps = CountAttribute(outline, "scraps");
        item.unreadCount = CountAttribute(outline, "unreads");
        item.postCount = CountAttribute(outline, "postcnt");
        read.readSync = IntAttribute(outline, "sync");
    } else {
        read.flags |= RCF_AUTODEL;
        item.keepCount = 200;
        item.keepValue2 = 30;
    }
    return read;
}

bool CDlg_Repository::LoadOpmlDocument(CEzXml& xml, QList<int32_t>& ids, int mode)
{
    OpmlLoad load;
    load.mode = mode;
    load.ids = &ids;
    if ((mode & OPML_MODE_REPORT) != 0)
        load.report.Start();
    m_lastLoad = LoadOutcome::NotLoaded;
    if (!xml.IsLoaded())
        return false;
    XmlNode head;
    xml.SelectSingleNode(head, QStringLiteral("//head"));
    ReadOpmlHead(head, load);

    const XmlNodeList outlines = OutlinesInDocumentOrder(xml);
    if (outlines.empty()) {
        m_lastLoad = LoadOutcome::NoOutline;
        return false;
    }
    load.nested = load.ownFormat || std::any_of(outlines.begin(), outlines.end(), [](const XmlNode& outline) {
                      return !outline.firstChild().isNull();
                  });
    // The records filed so far, and each one this load files, are found through the index while
    // it runs.
    struct IndexScope {
        CDlg_Repository& pane;
        ~IndexScope() { pane.m_lookupIndex.reset(); }
    } indexScope{*this};
    m_lookupIndex = std::make_unique<LookupIndex>();
    load.postRoom = load.unreadRoom = std::numeric_limits<int32_t>::max();
    for (const auto& [id, item] : m_mapItems) {
        IndexFiledRecord(*item);
        if (!IsGroupRecord(*item)) {
            load.postRoom -= std::max(item->postCount, 0);
            load.unreadRoom -= std::max(item->unreadCount, 0);
        }
    }
    if (!load.nested && !FileFlatListGroup(head, load)) {
        m_lastLoad = LoadOutcome::Partial;
        return false;
    }
    for (const XmlNode& outline : outlines) {
        // A program asked to end (SIGTERM at log-out) does not wait for a long list.
        if (m_links.host.EndRequested()) {
            m_lastLoad = LoadOutcome::Stopped;
            return false;
        }
        if (!load.ownFormat && IsNeitherFeedNorFolder(outline))
            continue;
        OutlineBasics basics = OutlineBasics::Read(outline);
        if (basics.guid.isEmpty() || basics.guid == basics.xmlUrl)
            basics.guid = NewUniqueGuid();
        const bool isGroup =
            load.nested && ((basics.xmlUrl.isEmpty() && basics.typeText.isEmpty()) || basics.hasChildren);
        if (isGroup) {
            if (!FileGroupOutline(load, outline, basics)) {
                m_lastLoad = LoadOutcome::Partial;
                return false;
            }
        } else if (!load.current.IsNull()) {
            FileChannelOutline(load, outline, basics);
        }
    }
    m_lookupIndex.reset();
    FinishOpmlLoad(load);
    m_lastLoad = LoadOutcome::Loaded;
    return true;
}

void CDlg_Repository::ReadOpmlHead(const XmlNode& head, OpmlLoad& load) const
{
    load.ownFormat = (load.mode & OPML_MODE_IMPORT) == 0 ||
                     head.attribute(QStringLiteral("ownerName")) == QLatin1String("Vexo");
    load.imported = !load.ownFormat || (load.mode & OPML_MODE_IMPORT) != 0;

    const platform::DateTime now = platform::DateTime::CurrentTime();
    bool dateKnown = false;
    platform::DateTime modified;
    const QString modifiedText = head.attribute(QStringLiteral("dateModified"));
    if (!modifiedText.isEmpty() && ParseOleDate(modifiedText, modified) != 0 && modified.isValid()) {
        dateKnown = true;
        load.earlierDay = OnEarlierDay(modified, now);
    }
    // An adaptive interval starts long again after a week without a save.
    load.staleFile = !dateKnown || (now - modified).days() > 7.0;
}

bool CDlg_Repository::FileFlatListGroup(const XmlNode& head, OpmlLoad& load)
{
    XmlNode titleNode;
    XmlNode commentNode;
    if (!head.isNull()) {
        titleNode = head.selectSingleNode(QStringLiteral("title"));
        commentNode = head.selectSingleNode(QStringLiteral("comment"));
    }
    QString title = titleNode.isNull() ? QString() : titleNode.text();
    if (title.isEmpty())
        title = LoadLangString(IDS_NEW_GROUP);
    RecordPtr existing;
    if (GroupNameExists(title, existing) && (existing->flags & RCF_SYSTEM) == 0) {
        load.current = existing;
        return true;
    }
    RecordPtr group(new CRSSChannel(0, title, NewUniqueGuid(), 1,
                                    commentNode.isNull() ? QString() : commentNode.text(), GROUP_TYPE_DEFAULT,
                                    0));
    if (InsertTreeItem(group, load.current, 0) == 0)
        return false;
    ++load.filed;
    return true;
}

bool CDlg_Repository::FileGroupOutline(OpmlLoad& load, const XmlNode& outline, const OutlineBasics& basics)
{
    load.current = RecordPtr();
    RecordPtr existing;
    if (GroupNameExists(basics.title, existing)) {
        // The group's channels join the group of that name already in the list.
        load.current = existing;
        load.report.Add("group_double", basics.title, existing->guid);
        return true;
    }
    int32_t groupType = 0;
    int32_t sync = 0;
    bool expanded = false;
    if (load.ownFormat) {
        groupType = IntAttribute(outline, "grouptype");
        expanded = IntAttribute(outline, "expasionState") != 0;
        sync = IntAttribute(outline, "sync");
    }
    RecordPtr group(new CRSSChannel(0, basics.title, basics.guid, 1, basics.description, groupType, sync));
    group->flags = basics.flags | ((load.mode & OPML_MODE_RESTORE) != 0 ? RCF_RESTORED : 0);
    if (InsertTreeItem(group, load.current, 0) == 0)
        return false;
    ++load.filed;
    load.report.Add("group_succeed", load.current->title, load.current->guid);
    if (expanded)
        load.expandGroups.append(load.current->id);
    return true;
}

void CDlg_Repository::FileChannelOutline(OpmlLoad& load, const XmlNode& outline, const OutlineBasics& basics)
{
    // The post store names a channel's tables after its guid: a guid it could not use as a name
    // (one given by another program) is replaced.
    const QString guid = IsValidTableKey(basics.guid) ? basics.guid : NewUniqueGuid();
    ChannelOutline read = ChannelOutline::Read(outline, basics, guid, load.ownFormat,
                                               [this] { return m_links.settings.PasswordKeyText(); });
    if (IsDuplicateOutline(load, basics, guid, read.readType))
        return;
    CRSSChannel& item = *read.channel;
    const RecordPtr& group = load.current;
    const bool feed = load.imported || IsFeedType(read.readType);
    item.xmlUrl = basics.xmlUrl;
    item.groupId = group->id;
    if (load.imported) {
        item.type = CHANNEL_TYPE_FEED;
        read.flags |= RCF_NEWSUBSCRIPTION;
    } else {
        item.type = read.readType;
    }
    if ((load.mode & OPML_MODE_RESTORE) != 0)
        read.flags |= RCF_RESTORED;
    item.flags = read.flags;
    if (feed) {
        if (load.imported)
            item.feedInterval = read.intervalText.isEmpty() ? 60 : read.readInterval;
        else if ((read.flags & RCF_AUTOINTERVAL) != 0 && load.staleFile)
            item.feedInterval = 240;
        else
            item.feedInterval = read.readInterval;
        item.lastBuildDate = read.lastBuild;
        item.lastPubDate = read.lastPub;
        item.oldPubDate = read.oldPub;
        item.authId = read.authId;
        item.authPasswd = read.authPasswd;
        item.sync = group->sync != 0 ? read.readSync : 0;
    }
    if (load.earlierDay)
        DecayAttention(item);
    // A channel beyond the room left counts what is left.
    item.postCount =
        static_cast<int32_t>(std::min<int64_t>(item.postCount, std::max<int64_t>(load.postRoom, 0)));
    item.unreadCount =
        static_cast<int32_t>(std::min<int64_t>(item.unreadCount, std::max<int64_t>(load.unreadRoom, 0)));

    if (AddItem(read.channel) == 0)
        return;
    load.postRoom -= item.postCount;
    load.unreadRoom -= item.unreadCount;
    ++load.filed;
    load.report.Add("channel_succeed", basics.title, item.guid, &group->title);
    load.ids->append(item.id);
    Totals().posts = MovedCount(Totals().posts, item.postCount);
    Totals().unread = MovedCount(Totals().unread, item.unreadCount);
    if ((load.imported || (load.mode & OPML_MODE_RESTORE) != 0) && group->sync != 0) {
        if (m_links.settings.IsSyncActive()) {
            RecordSyncChange(SYNC_ADD, read.channel, group->guid, group->title);
            item.sync = 1;
        } else {
            item.sync = 2;
        }
    }
    if (load.imported)
        load.refreshIds.append(item.id);
}

bool CDlg_Repository::IsDuplicateOutline(OpmlLoad& load, const OutlineBasics& basics, const QString& guid,
                                         int32_t readType)
{
    RecordPtr duplicate;
    if (!load.imported && !IsFeedType(readType))
        return FindItemByGuid(guid, duplicate);
    // A feed without address is never filed (nothing to fetch, nothing to find it by).
    if (basics.xmlUrl.isEmpty())
        return true;
    if (!FindChannelByUrl(basics.xmlUrl, duplicate))
        return false;
    load.report.Add("channel_double", basics.title, duplicate->guid, &duplicate->title);
    return true;
}

void CDlg_Repository::FinishOpmlLoad(OpmlLoad& load)
{
    if (load.report.active)
        ShowOpmlImportReport(load.report.xml.GetDocument());
    if (load.filed == 0)
        return;
    for (int32_t id : load.expandGroups)
        m_tree.Expand(id);
    for (int32_t id : load.refreshIds)
        RefreshItem(id, false);
    m_bModified = true;
}

// ---- writing ----

bool CDlg_Repository::NewOpmlDocument(CEzXml& xml, int kind)
{
    xml.Close();
    if (!xml.Load(kDeclaration + QStringLiteral("<opml/>"), 2))
        return false;
    XmlNode head;
    if (!xml.CreateElement(head, QStringLiteral("head")))
        return false;
    QString now;
    FormatOleDate(now, platform::DateTime::CurrentTime());
    if (kind == 0) {
        if (!xml.SetAttribute(head, QStringLiteral("title"), QStringLiteral("Vexo Feed List")) ||
            !xml.SetAttribute(head, QStringLiteral("dateCreated"), now) ||
            !xml.SetAttribute(head, QStringLiteral("dateModified"), now) ||
            !xml.SetAttribute(head, QStringLiteral("ownerName"), QStringLiteral("Vexo")))
            return false;
    } else {
        const std::pair<const char*, QString> children[] = {
            {"title", QStringLiteral("OPML generated by Vexo")},
            {"dateCreated", now},
            {"dateModified", now},
            {"ownerName", QString()}};
        for (const auto& [name, text] : children) {
            XmlNode child;
            if (!xml.CreateElement(child, QLatin1String(name)))
                return false;
            if (!text.isEmpty())
                child.setText(text);
            if (!xml.AppendChild(child, head))
                return false;
        }
    }
    if (!xml.AppendChild(head))
        return false;
    XmlNode body;
    if (!xml.CreateElement(body, QStringLiteral("body")))
        return false;
    return xml.AppendChild(body);
}

bool CDlg_Repository::AppendChannelOutline(CEzXml& xml, const XmlNode& group, CRSSChannel& channel,
                                           int32_t groupSync, bool newDay)
{
    XmlNode outline;
    if (!xml.CreateElement(outline, QStringLiteral("outline")))
        return false;
    bool ok = true;
    auto set = [&](const char* name, const QString& value) {
        ok = xml.SetAttribute(outline, QLatin1String(name), value) && ok;
    };
    auto number = [&](const char* name, int value) { set(name, QString::number(value)); };
    const QString one = QStringLiteral("1");

    set("type", QStringLiteral("rss"));
    if (channel.type != 0)
        number("channeltype", channel.type);
    if (channel.parseType != 0)
        set("parsetype", ParseTypeText(channel.parseType));
    number("unreads", channel.unreadCount);
    number("postcnt", channel.postCount);
    const platform::DateTime now = platform::DateTime::CurrentTime();
    if (!IsZeroDate(channel.lastBuildDate)) {
        // A build date from the future is held to the present (in UTC, as feeds give it).
        const int offset = m_links.settings.TimeZoneOffsetMinutes();
        const platform::DateTime nowUtc = now - platform::DateTimeSpan(0, 0, offset, 0);
        if (channel.lastBuildDate > nowUtc)
            channel.lastBuildDate = nowUtc;
        set("lastBuildDate", DateText(channel.lastBuildDate));
    }
    if (!IsZeroDate(channel.lastPubDate)) {
        if (channel.lastPubDate > now)
            channel.lastPubDate = now;
        set("lastPubDate", DateText(channel.lastPubDate));
    }
    if (!IsZeroDate(channel.oldPubDate))
        set("oldPubDate", DateText(channel.oldPubDate));
    set("title", channel.title);
    if (!channel.xmlUrl.isEmpty())
        set("xmlUrl", channel.xmlUrl);
    set("guid", channel.guid);
    if (!channel.htmlUrl.isEmpty())
        set("htmlUrl", channel.htmlUrl);
    const std::pair<int32_t, const char*> flagAttributes[] = {
        {RCF_ATVALID, "atvalid"},     {RCF_PODCAST, "haspodcast"},      {RCF_AUTODEL, "autodel"},
        {RCF_NOTNOTIFY, "notnotify"}, {RCF_VIEWPOSTSRC, "viewpostsrc"}, {RCF_AUTOINTERVAL, "autointerval"}};
    for (const auto& [bit, name] : flagAttributes) {
        if ((channel.flags & bit) != 0)
            set(name, one);
    }
    if (channel.keepCount > 0)
        number("kc", channel.keepCount);
    if (channel.keepValue2 > 0)
        number("kd", channel.keepValue2);
    if (newDay)
        DecayAttention(channel);
    const ChannelCounters& c = channel.counters;
    number("ap", c.ap);
    number("aplog", c.aplog);
    number("cclicks", c.cclicks);
    number("pclicks", c.pclicks);
    number("lclicks", c.lclicks);
    number("ilclicks", c.ilclicks);
    number("endownloads", c.endownloads);
    number("sendmails", c.sendmails);
    number("scraps", c.scraps);
    number("feedInterval", channel.feedInterval);
    set("description", channel.description);
    set("bns", (channel.flags & RCF_BNS) != 0 ? one : QStringLiteral("0"));
    if (channel.type == CHANNEL_TYPE_LOGIN) {
        set("authId", channel.authId);
        set("authPasswd", SealChannelPassword(channel.authPasswd));
    }
    if (groupSync != 0 && channel.sync != 0)
        number("sync", channel.sync);
    if (!channel.keyword.isEmpty())
        set("keyword", channel.keyword);
    return ok && xml.AppendChild(outline, group);
}

bool CDlg_Repository::FillSubscriptionBody(CEzXml& xml, const XmlNode& body, bool newDay)
{
    const QList<int32_t> groups = m_tree.RootItems();
    for (int32_t groupId : groups) {
        CRSSChannel* group = nullptr;
        if (!StoredRecord(groupId, group))
            continue;
        XmlNode element;
        if (!xml.CreateElement(element, QStringLiteral("outline")))
            return false;
        bool ok = xml.SetAttribute(element, QStringLiteral("title"), group->title);
        if (m_tree.IsExpanded(groupId))
            ok = xml.SetAttribute(element, QStringLiteral("expasionState"), QStringLiteral("1")) && ok;
        if (group->sync != 0)
            ok = xml.SetAttribute(element, QStringLiteral("sync"), QStringLiteral("1")) && ok;
        ok = xml.SetAttribute(element, QStringLiteral("guid"), group->guid) && ok;
        if (!group->description.isEmpty())
            ok = xml.SetAttribute(element, QStringLiteral("description"), group->description) && ok;
        ok = xml.SetAttribute(element, QStringLiteral("grouptype"), QString::number(group->type)) && ok;
        if (!ok || !xml.AppendChild(element, body))
            return false;
        const QList<int32_t> channels = m_tree.ChildItems(groupId);
        for (int32_t channelId : channels) {
            CRSSChannel* channel = nullptr;
            if (!StoredRecord(channelId, channel) ||
                (channel->flags & (RCF_TEMPORARY | RCF_HIDDENSEARCH)) != 0)
                continue;
            if (!AppendChannelOutline(xml, element, *channel, group->sync, newDay))
                return false;
        }
    }
    return true;
}

bool CDlg_Repository::WriteSubscriptionDocument(CEzXml& xml, const QString& path)
{
    // The document goes to a temporary file beside the list, is flushed to the disk and only
    // then takes the list's name: a failure at any point leaves the previous list whole.
    const QByteArray bytes = xml.GetDocument().toBytes();
    return !bytes.isEmpty() && platform::WriteWholeFile(path, bytes);
}

bool CDlg_Repository::SaveSubscriptions(bool force)
{
    if (!m_bLoaded || (!m_bModified && !force))
        return false;
    // The copy that owns the store keeps the list; what this one changed is not written over it.
    if (m_listNotOurs || m_links.postStore.HeldByAnotherCopy()) {
        m_listNotOurs = true;
        return false;
    }
    if (m_saveBlocked) {
        // The list on disk could not be read and could not be set aside: it is not written over.
        m_bModified = true;
        return false;
    }
    m_bModified = false;
    const QString path = SubscriptionFilePath();
    const platform::DateTime now = platform::DateTime::CurrentTime();
    QString nowText;
    FormatOleDate(nowText, now);

    CEzXml xml;
    bool newDay = false;
    bool reused = false;
    if (!m_replaceKeptFile && QFileInfo::exists(path)) {
        if (xml.Load(path, 0)) {
            XmlNode head;
            xml.SelectSingleNode(head, QStringLiteral("//head"));
            if (!head.isNull() && head.hasAttribute(QStringLiteral("dateModified"))) {
                platform::DateTime saved;
                if (ParseOleDate(head.attribute(QStringLiteral("dateModified")), saved) != 0 &&
                    saved.isValid())
                    newDay = OnEarlierDay(saved, now);
                xml.SetAttribute(head, QStringLiteral("dateModified"), nowText);
                xml.RemoveNodes(QStringLiteral("//outline"));
                reused = true;
            }
        } else {
            // Changed behind the program's back into something unreadable: a copy is kept before
            // it is written over.
            KeepUnreadableCopy(path);
            const QString text = m_saveBlocked
                                     ? LoadLangString(IDS_SUBSCRIPTIONS_NOT_SET_ASIDE).arg(path)
                                     : LoadLangString(IDS_SUBSCRIPTIONS_UNREADABLE).arg(m_setAsidePath);
            m_links.host.MessageBox(text, LoadLangString(IDS_SUBSCRIPTIONS_TITLE),
                                    repository_box::kOk | repository_box::kIconWarning);
            if (m_saveBlocked) {
                m_bModified = true;
                return false;
            }
        }
    }
    XmlNode body;
    if (reused)
        xml.SelectSingleNode(body, QStringLiteral("/opml/body"));
    bool ok = true;
    if (body.isNull()) {
        // A list without the body to write into is made anew rather than failing every save.
        ok = NewOpmlDocument(xml, 0);
        if (ok)
            xml.SelectSingleNode(body, QStringLiteral("/opml/body"));
    }
    ok = ok && !body.isNull() && FillSubscriptionBody(xml, body, newDay);
    if (ok)
        ok = WriteSubscriptionDocument(xml, path);
    if (!ok) {
        m_bModified = true;
        ReportSaveFailure();
        return false;
    }
    m_saveFailureShown = false;
    m_replaceKeptFile = false;
    for (int32_t id : std::exchange(m_refetchToSave, {}))
        m_links.postStore.RefetchSaved(id);
    return true;
}

void CDlg_Repository::ReportSaveFailure()
{
    // Told once until a save succeeds again; the timer keeps trying every minute.
    if (m_saveFailureShown)
        return;
    m_saveFailureShown = true;
    m_links.host.MessageBox(LoadLangString(IDS_SUBSCRIPTIONS_SAVE_FAILED).arg(SubscriptionFilePath()),
                            LoadLangString(IDS_SUBSCRIPTIONS_TITLE),
                            repository_box::kOk | repository_box::kIconWarning);
}

bool CDlg_Repository::LoadWithoutForbiddenCharacters(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    // Only the program's own UTF-8 form is cleaned byte by byte.
    const QByteArray start = bytes.left(100).toLower();
    if (start.startsWith("\xff\xfe") || start.startsWith("\xfe\xff") ||
        (start.contains("encoding=") && !start.contains("encoding=\"utf-8\"") &&
         !start.contains("encoding='utf-8'")))
        return false;
    qsizetype removed = 0;
    const QByteArray cleaned = platform::XmlSafeUtf8(bytes, &removed);
    CEzXml xml;
    QList<int32_t> ids;
    if (!xml.Load(cleaned) || removed == 0 || !LoadOpmlDocument(xml, ids, 0))
        return false;
    // Nothing of the file is lost, and whenever the program ends the list's name holds a list
    // with every channel: a copy of the file as it was is kept first, then the list without the
    // characters is written beside it and renamed over it, all before the user is told. A list
    // that cannot be copied is still read, but never written over.
    KeepUnreadableCopy(path, &bytes);
    if (!m_saveBlocked && !platform::WriteWholeFile(path, cleaned))
        m_replaceKeptFile = true;  // the file as it was stays until a save writes over it
    const QString text =
        m_saveBlocked
            ? LoadLangString(IDS_SUBSCRIPTIONS_NOT_SET_ASIDE).arg(path)
            : LoadLangString(IDS_SUBSCRIPTIONS_CHARACTERS_LEFT_OUT).arg(removed).arg(m_setAsidePath);
    m_links.host.MessageBox(text, LoadLangString(IDS_SUBSCRIPTIONS_TITLE),
                            repository_box::kOk | repository_box::kIconWarning);
    return true;
}

bool CDlg_Repository::KeepUnreadableCopy(const QString& path, const QByteArray* bytes)
{
    m_setAsidePath.clear();
    m_saveBlocked = true;
    QByteArray read;
    if (bytes == nullptr) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        read = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
        bytes = &read;
    }
    const QString folder = m_links.settings.UserPath();
    for (const platform::FileMatch& kept :
         platform::FindFiles(folder + QStringLiteral("vexo.unreadable.*.opml"))) {
        if (!kept.isRegularFile || QFileInfo(kept.path).size() != bytes->size())
            continue;
        QFile file(kept.path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == *bytes) {
            m_setAsidePath = kept.path;
            m_saveBlocked = false;
            return false;
        }
    }
    QString aside;
    for (int64_t time = platform::CurrentUnixTime();; ++time) {
        aside = QStringLiteral("%1vexo.unreadable.%2.opml").arg(folder).arg(time);
        if (!QFileInfo::exists(aside) && !QFileInfo(aside).isSymLink())
            break;
    }
    // Written whole beside its name first: a copy cut short by a kill never takes the name.
    if (!platform::WriteWholeFile(aside, *bytes))
        return false;
    m_setAsidePath = aside;
    m_saveBlocked = false;
    return true;
}

void CDlg_Repository::LoadSubscriptions()
{
    // The list read at start, before anything else was filed, is every channel the post store
    // keeps tables for.
    const bool atStart = !m_bLoaded;
    m_links.postStore.ResetChannels();
    m_tree.RemoveAll();
    ClearRecords();
    m_setAsidePath.clear();
    m_saveBlocked = false;
    m_replaceKeptFile = false;
    m_listNotOurs = m_links.postStore.HeldByAnotherCopy();
    const QString folder = m_links.settings.UserPath();
    const QString path = folder + kSubscriptionFile;
    const QString defaultPath = folder + kDefaultFile;
    if (m_listNotOurs) {
        // Read as it is, and nothing more: no backup, no cleaning, no new file.
        if (QFileInfo::exists(path)) {
            QList<int32_t> ids;
            LoadOpml(path, ids, 0, 0);
        }
        m_tree.ScrollToTop();
        m_bLoaded = true;
        return;
    }
    // A save killed between writing and renaming left its temporary file beside the list.
    platform::RemoveSaveLeftovers(path);
    if (QFileInfo::exists(defaultPath) && !QFileInfo::exists(path))
        platform::MoveFile(defaultPath, path);

    bool loaded = false;
    bool loadedWhole = false;
    bool unreadable = false;
    // Asked to end before the list was read whole, or before the user answered the question about
    // it: nothing is written over the file, backed up or set aside, and the next start reads it
    // (and asks) again.
    const auto leaveListUntouched = [this] {
        m_saveBlocked = true;
        m_tree.ScrollToTop();
        m_bLoaded = true;
    };
    if (QFileInfo::exists(path)) {
        QList<int32_t> ids;
        loaded = LoadOpml(path, ids, 0, 0);
        loadedWhole = loaded;
        if (!loaded && m_lastLoad == LoadOutcome::NotLoaded)
            loaded = LoadWithoutForbiddenCharacters(path);
        if (m_lastLoad == LoadOutcome::Stopped) {
            leaveListUntouched();
            return;
        }
        if (loaded && !m_setAsidePath.isEmpty()) {
            // Read without its forbidden characters: the file as it was is kept aside, and what was
            // read becomes the list.
            m_bModified = true;
        } else if (loaded) {
            BackupSubscriptionFile(path, folder, m_links.settings.BackupCnt(),
                                   m_links.settings.BackupType() != 0);
        } else if (m_lastLoad == LoadOutcome::NoOutline) {
            // A list without a single outline is an empty list when it is ours at all.
            CEzXml probe;
            unreadable =
                !probe.Load(path, 0) || probe.GetDocument().documentElement().name() != QLatin1String("opml");
        } else {
            unreadable = true;
        }
    }

    if (unreadable) {
        const bool partial = !m_mapItems.empty();
        // A copy is kept while the question is up; the file itself is written over only once it
        // is answered.
        const bool copiedNow = KeepUnreadableCopy(path);
        const QString backup = NewestSubscriptionBackup(folder);
        QString text = m_saveBlocked ? LoadLangString(IDS_SUBSCRIPTIONS_NOT_SET_ASIDE).arg(path)
                                     : LoadLangString(IDS_SUBSCRIPTIONS_UNREADABLE).arg(m_setAsidePath);
        unsigned type = repository_box::kOk | repository_box::kIconWarning;
        if (!backup.isEmpty() && !m_saveBlocked) {
            const QString name = backup.mid(backup.lastIndexOf(QLatin1Char('/')) + 1);
            const platform::DateTime when = platform::DateTime::FromTime(SubscriptionBackupTime(name));
            text += LoadLangString(IDS_SUBSCRIPTIONS_OFFER_BACKUP).arg(DateText(when));
            type = repository_box::kYesNo | repository_box::kIconQuestion;
        }
        const int answer = m_links.host.MessageBox(text, LoadLangString(IDS_SUBSCRIPTIONS_TITLE), type);
        const auto unanswered = [&] {
            if (copiedNow)
                QFile::remove(m_setAsidePath);
            m_setAsidePath.clear();
            leaveListUntouched();
        };
        if (m_links.host.EndRequested()) {
            // Not answered: closed by the program's end (SIGTERM at log-out), not by the user.
            unanswered();
            return;
        }
        if (answer == repository_box::kIdYes && !backup.isEmpty() && !m_saveBlocked) {
            m_links.postStore.ResetChannels();
            m_tree.RemoveAll();
            ClearRecords();
            m_links.totals = ProgramTotals();
            QList<int32_t> ids;
            loaded = LoadOpml(backup, ids, 0, 0);
            if (m_lastLoad == LoadOutcome::Stopped) {
                // Ended before the backup was read whole: as if the question had not been answered.
                unanswered();
                return;
            }
        } else if (partial) {
            // What could be read stays and is written to a new list; the old file is kept aside.
            m_bModified = true;
        }
        // The answer's list is written over the file below; its copy keeps it as it was.
        m_replaceKeptFile = !m_saveBlocked;
    }

    if (loaded) {
        // Only a list read whole from the file lets the store drop what it does not name: one read
        // in part, without some characters or from a backup may lack channels the file has.
        m_links.postStore.ChannelGarbage(atStart && loadedWhole);
    } else if (!unreadable) {
        // No list, or an empty list of ours: written anew, as a list made now would be.
        CEzXml xml;
        if (!NewOpmlDocument(xml, 0) || !WriteSubscriptionDocument(xml, path))
            ReportSaveFailure();
    }
    m_tree.ScrollToTop();
    m_bLoaded = true;
    // The answered list (the backup taken, what could be read, or none) takes the unreadable
    // file's place at once, written beside it and renamed over it, so a kill before the next
    // save finds it there.
    if (m_replaceKeptFile)
        SaveSubscriptions(true);
}

// ---- export ----

bool CDlg_Repository::AppendExportGroup(CEzXml& xml, const XmlNode& body, const CRSSChannel& group,
                                        const QList<int32_t>& channelIds)
{
    XmlNode element;
    if (!xml.CreateElement(element, QStringLiteral("outline")) ||
        !xml.SetAttribute(element, QStringLiteral("title"), group.title) || !xml.AppendChild(element, body))
        return false;
    for (int32_t id : channelIds) {
        CRSSChannel* channel = nullptr;
        if (!StoredRecord(id, channel) || !IsFeedType(channel->type))
            continue;
        XmlNode outline;
        if (!xml.CreateElement(outline, QStringLiteral("outline")))
            return false;
        bool ok = xml.SetAttribute(outline, QStringLiteral("type"), QStringLiteral("rss"));
        ok = xml.SetAttribute(outline, QStringLiteral("title"), channel->title) && ok;
        ok = xml.SetAttribute(outline, QStringLiteral("xmlUrl"), channel->xmlUrl) && ok;
        ok = xml.SetAttribute(outline, QStringLiteral("htmlUrl"), channel->htmlUrl) && ok;
        ok = xml.SetAttribute(outline, QStringLiteral("description"), channel->description) && ok;
        if (channel->feedInterval != 60)
            ok = xml.SetAttribute(outline, QStringLiteral("feedInterval"),
                                  QString::number(channel->feedInterval)) &&
                 ok;
        if (!ok || !xml.AppendChild(outline, element))
            return false;
    }
    return true;
}

bool CDlg_Repository::ExportOpml(const QString& path, const QList<ExportGroup>& selection)
{
    CEzXml xml;
    if (!NewOpmlDocument(xml, 1))
        return false;
    XmlNode body;
    xml.SelectSingleNode(body, QStringLiteral("/opml/body"));
    if (body.isNull())
        return false;
    for (const ExportGroup& group : selection) {
        CRSSChannel* record = nullptr;
        if (!StoredRecord(group.groupId, record) || !IsGroupRecord(*record))
            continue;
        if (!AppendExportGroup(xml, body, *record, group.channelIds))
            return false;
    }
    return WriteSubscriptionDocument(xml, path);
}

bool CDlg_Repository::ExportAllOpml(const QString& path)
{
    QList<ExportGroup> all;
    for (int32_t groupId : m_tree.RootItems())
        all.append(ExportGroup{groupId, m_tree.ChildItems(groupId)});
    return ExportOpml(path, all);
}

bool CDlg_Repository::ReadOpmlDateModified(const QString& path, int kind, platform::DateTime& date)
{
    CEzXml xml;
    if (!xml.Load(path, kind))
        return false;
    XmlNode head;
    xml.SelectSingleNode(head, QStringLiteral("//head"));
    if (head.isNull() || !head.hasAttribute(QStringLiteral("dateModified")))
        return false;
    QString text = head.attribute(QStringLiteral("dateModified"));
    if (ParseOleDate(text, date) != 0 && date.isValid())
        return true;
    return ParseFeedDate(text, date);
}

void CDlg_Repository::OnTimer(int timerId)
{
    if (timerId == REPOSITORY_SAVE_TIMER && m_bModified)
        SaveSubscriptions(false);
}

void CDlg_Repository::OnOpmlReply(int replyNumber, const QString& text)
{
    if (replyNumber == 2)
        m_links.settings.SetLastOPMLTime(text);
}
