#pragma once
// Two kinds of channel tables that would otherwise stay in the post database for good.
//
// A damaged table: a channel whose table cannot be read fails every request of its own, at every
// refresh and every start. It is set aside under "damaged_<table>_<seconds>" (never dropped: what
// can still be read stays in the file, and no snapshot or search rule takes that name) and made
// anew, empty, so the channel stores its posts again.
//
// A keyword search's table ("channel_<key>_search"): a search's temporary channel holds every hit
// of the search and is never written to the subscription file, so once the channel is gone its
// table is named by nothing. Dropped pages go to SQLite's free list, where the next tables reuse
// them, so repeated searches do not grow the file.
//
// Worker thread only; database errors throw CppSQLite3Exception unless said otherwise.

#include "store/sql_database.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

// True when every row of the table reads and SQLite finds the table's pages, and its index's,
// sound. False as well when reading fails.
bool ChannelTableReadsWhole(CSqlDatabase& db, const QString& table);

// Renames the channel's table to a free "damaged_<table>_<seconds>" name (from `now` on) and
// creates the channel's table anew; returns the name it was set aside under.
QString SetAsideChannelTable(CSqlDatabase& db, int32_t channelType, const QString& tableKey, int64_t now);

// The keyword-search tables ("channel_<key>_search", exactly so) of the file that are not in
// `named`, in name order.
QStringList OrphanSearchTables(CSqlDatabase& db, const QSet<QString>& named);

// Drops a keyword search's table without overwriting the pages it frees (SQLite may be built to
// zero them): its hits are copies of posts, not secrets, and zeroing hundreds of megabytes, with
// a journal of them, would hold the worker for many seconds. The connection's setting is put back.
void DropSearchTable(CSqlDatabase& db, const QString& table);

// Drops those of the keyword-search tables that exist. A table that cannot be dropped (its pages
// are damaged) stays and the others still go; nothing throws. Returns the tables dropped.
QStringList DropSearchTables(CSqlDatabase& db, const QStringList& tables);
