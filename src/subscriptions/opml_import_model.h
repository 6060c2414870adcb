#pragma once
// What the OPML import wizard reads from a document and writes for the subscription pane to
// import, kept apart from the wizard's window so it can be checked on its own:
//
//   ReadOpmlImportList   the groups of an OPML text with their channels, in the order shown;
//   ImportChannelTitle   a channel title made free of the subscription's titles with "(n)";
//   NewImportDocument / AppendImportGroup / SaveImportDocument
//                        the import document that the pane loads with its import mode.
//
// Any thread; the documents belong to their caller.

#include "core/ez_xml.h"
#include "platform/date_time.h"

#include <QList>
#include <QString>
#include <functional>

struct OpmlImportChannel {
    QString title;
    QString description;
    QString xmlUrl;
    QString htmlUrl;
};

struct OpmlImportGroup {
    QString title;
    // The group made for channels that stand outside any group.
    bool looseChannels = false;
    QList<OpmlImportChannel> channels;
};

// The title of an outline ("title", else "text") and its description ("description", else
// "comment").
QString OutlineTitle(const XmlNode& outline);
QString OutlineDescription(const XmlNode& outline);

// The feed address of an outline: "xmlUrl", or "xmlurl" as some readers write it.
QString OutlineFeedUrl(const XmlNode& outline);
// The title a channel is filed under: the outline's title, or its address while it has none
// (lists exported before a first fetch carry empty titles; the first fetch brings the feed's).
QString OutlineChannelTitle(const XmlNode& outline);
// True for an outline that is neither a feed nor a folder: no address, no child outline, and a
// type of its own ("link", a saved search of another reader). Imports pass over it.
bool IsNeitherFeedNorFolder(const XmlNode& outline);

// Reads every `outline` of the text in document order. An outline without an address is a group;
// its channels are its own child outlines that have an address. A nested group becomes a group
// of its own with its own channels (two levels are all the subscription has). An outline with an
// address outside any group goes to one group titled `looseGroupTitle`, made where the first such
// channel is met. Outlines that are neither feeds nor folders are passed over. False for an empty text, a
// text that is not XML or a document without outline.
bool ReadOpmlImportList(const QString& text, const QString& looseGroupTitle, QList<OpmlImportGroup>& groups);

// The title to write for an imported channel: the title itself while no channel of the
// subscription has it, else the title followed by "(1)", "(2)", ... the first that is free.
QString ImportChannelTitle(const QString& title,
                           const std::function<bool(const QString&)>& channelTitleTaken);

// The empty import document: the declaration, `opml` with a `head` (dateCreated, dateModified
// as "%m/%d/%Y %H:%M:%S" of `now`, ownerName and expasionState "Vexo") and an empty `body`.
bool NewImportDocument(CEzXml& xml, const platform::DateTime& now);
// Appends one group element to the body, with one `outline` (type, title, xmlUrl, htmlUrl,
// description) for each channel; the titles are written as given.
bool AppendImportGroup(CEzXml& xml, const QString& groupTitle, const QList<OpmlImportChannel>& channels);
// Writes the document as UTF-8 to `path` through a new file moved into place, so a file or link
// that stood under that name is replaced, never written through.
bool SaveImportDocument(const CEzXml& xml, const QString& path);
