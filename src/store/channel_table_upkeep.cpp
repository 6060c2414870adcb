#include "store/channel_table_upkeep.h"

#include "store/post_schema.h"

namespace {

const QString kChannelPrefix = QStringLiteral("channel_");
const QString kSearchSuffix = QStringLiteral("_search");
const QString kDamagedPrefix = QStringLiteral("damaged_");

}  // namespace

bool ChannelTableReadsWhole(CSqlDatabase& db, const QString& table)
{
    try {
        // Every column of every row, so pages of long texts are read too.
        for (CSqlQuery rows =
                 db.ExecuteQuery(QStringLiteral("select * from ") + SqlQuoteIdentifier(table) + u';');
             !rows.AtEnd(); rows.NextRow()) {
        }
        // The pages themselves, the index's included (only this table's: the rest of the file
        // is not read).
        CSqlQuery check =
            db.ExecuteQuery(QStringLiteral("pragma quick_check(") + SqlQuoteIdentifier(table) + u')');
        if (check.AtEnd() || check.GetText(0) != QLatin1String("ok"))
            return false;
        check.NextRow();
        return check.AtEnd();
    } catch (...) {
        return false;
    }
}

QString SetAsideChannelTable(CSqlDatabase& db, int32_t channelType, const QString& tableKey, int64_t now)
{
    const QString table = ChannelTableName(channelType, tableKey);
    if (table.isEmpty())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("invalid table key ") + tableKey);
    QString aside;
    for (int64_t stamp = now;; ++stamp) {
        aside = kDamagedPrefix + table + u'_' + QString::number(stamp);
        if (!db.TableExists(aside))
            break;
    }
    // Only the schema changes: the damaged pages are not read.
    db.ExecuteDml(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" RENAME TO ") + aside + u';');
    CreateChannelTables(db, channelType, tableKey);
    return aside;
}

QStringList OrphanSearchTables(CSqlDatabase& db, const QSet<QString>& named)
{
    QStringList orphans;
    CSqlQuery rows = db.ExecuteQuery(
        QStringLiteral("select name from sqlite_master where type='table' and name like 'channel%search' "
                       "order by name;"));
    for (; !rows.AtEnd(); rows.NextRow()) {
        const QString name = rows.GetText(0);
        // LIKE ignores case and takes '_' for any character: the name is checked to the letter.
        if (!name.startsWith(kChannelPrefix) || !name.endsWith(kSearchSuffix) || named.contains(name))
            continue;
        const QString key =
            name.mid(kChannelPrefix.size(), name.size() - kChannelPrefix.size() - kSearchSuffix.size());
        if (ChannelTableName(kSearchChannelType, key) == name)
            orphans << name;
    }
    return orphans;
}

void DropSearchTable(CSqlDatabase& db, const QString& table)
{
    const int secureDelete = db.ExecuteScalar(QStringLiteral("pragma secure_delete;"));
    // Only what lies beside kept content is overwritten: freed pages go to the free list as they are.
    db.ExecuteDml(QStringLiteral("pragma secure_delete=FAST;"));
    const QString restore = QStringLiteral("pragma secure_delete=%1;").arg(secureDelete);
    try {
        db.ExecuteDml(QStringLiteral("DROP TABLE ") + SqlQuoteIdentifier(table) + u';');
    } catch (...) {
        db.ExecuteDml(restore);
        throw;
    }
    db.ExecuteDml(restore);
}

QStringList DropSearchTables(CSqlDatabase& db, const QStringList& tables)
{
    QStringList dropped;
    for (const QString& table : tables) {
        try {
            if (!db.TableExists(table))
                continue;
            DropSearchTable(db, table);
            dropped << table;
        } catch (...) {
            // Its pages could not be freed: it stays, and the next tables are still dropped.
        }
    }
    return dropped;
}
