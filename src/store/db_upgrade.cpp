#include "store/db_upgrade.h"

#include "platform/clock.h"
#include "store/post_schema.h"
#include "store/post_store_errors.h"
#include "store/post_store_host.h"
#include "store/xml_store_conversion.h"

#include <QFileInfo>
#include <map>
#include <utility>
#include <vector>

const QString kUpgradeBusyText = QStringLiteral("DB를 갱신하는 중입니다.");
const QString kConversionBusyText = QStringLiteral("xml자료를 DB로 변환중입니다.");

namespace {

const QString kVersionTable = QStringLiteral("Table_Version");

struct MasterRow {
    QString name;
    QString sql;
};

// The tables of the file, read completely before any of them is altered.
std::vector<MasterRow> Tables(CSqlDatabase& db)
{
    std::vector<MasterRow> rows;
    CSqlQuery query = db.ExecuteQuery(QStringLiteral("select * from sqlite_master where type='table';"));
    const int name = query.FieldIndex(QStringLiteral("name"));
    const int sql = query.FieldIndex(QStringLiteral("sql"));
    for (; !query.AtEnd(); query.NextRow())
        rows.push_back({query.GetText(name, QString()), query.GetText(sql, QString())});
    return rows;
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

}  // namespace

int GetDbVersion(CSqlDatabase& db, const QString& databasePath)
{
    if (db.TableExists(kVersionTable)) {
        CSqlQuery query = db.ExecuteQuery(QStringLiteral("select max(version) from Table_Version;"));
        const int version = query.AtEnd() ? 0 : query.GetInt(0, 0);
        return version == 0 ? 1 : version;
    }
    const QFileInfo file(databasePath);
    if (file.exists() && file.size() != 0)
        return 1;
    return kCurrentSchemaVersion;
}

void RecordDbVersion(CSqlDatabase& db)
{
    if (!db.TableExists(kVersionTable))
        db.ExecuteDml(QString::fromUtf16(kTableVersionSql));
    db.ExecuteDml(QStringLiteral("insert or ignore into Table_Version values(%1, %2);")
                      .arg(kCurrentSchemaVersion)
                      .arg(platform::CurrentUnixTime()));
}

void SetDbVersion(CSqlDatabase& db)
{
    try {
        RecordDbVersion(db);
    } catch (...) {
        // Not recorded: the next start reads the version the file has.
    }
}

bool UpgradeAddTime(CSqlDatabase& db)
{
    const std::vector<MasterRow> tables = Tables(db);
    bool result = true;
    const bool ownTransaction = !db.InTransaction();
    if (ownTransaction)
        db.Begin();
    for (const MasterRow& table : tables) {
        // SQLite keeps the definition as written, with the added columns appended.
        if (!table.name.contains(QStringLiteral("channel")) ||
            table.sql.contains(QStringLiteral("addtime"), Qt::CaseInsensitive))
            continue;
        // A table that fails keeps neither the column nor half its values.
        db.ExecuteDml(QStringLiteral("SAVEPOINT addtime;"));
        try {
            db.ExecuteDml(QStringLiteral("ALTER TABLE ") + SqlQuoteIdentifier(table.name) +
                          QStringLiteral(" ADD addtime int;"));
            FillAddTime(db, table.name);
            db.ExecuteDml(QStringLiteral("RELEASE addtime;"));
        } catch (...) {
            result = false;
            // SQLite ends the whole transaction itself on some errors (a full disk, I/O): then
            // nothing of the step holds and the step fails as a whole.
            if (!db.InTransaction())
                throw;
            db.ExecuteDml(QStringLiteral("ROLLBACK TO addtime;"));
            db.ExecuteDml(QStringLiteral("RELEASE addtime;"));
        }
    }
    if (ownTransaction)
        db.Commit();
    return result;
}

void FillAddTime(CSqlDatabase& db, const QString& table)
{
    std::map<QString, int> dates;
    {
        CSqlQuery query =
            db.ExecuteQuery(QStringLiteral("select guid,pubdate from ") + SqlQuoteIdentifier(table));
        for (; !query.AtEnd(); query.NextRow())
            dates[query.GetText(0, QString())] = query.GetInt(1, 0);
    }
    for (const auto& [guid, pubdate] : dates) {
        db.ExecuteDml(QStringLiteral("update ") + SqlQuoteIdentifier(table) +
                      QStringLiteral(" set addtime=") + QString::number(pubdate) +
                      QStringLiteral(" where guid='") + SqlQuote(guid) + QStringLiteral("';"));
    }
}

QString UpgradedTableName(const QString& oldName)
{
    const qsizetype first = oldName.indexOf(u'_');
    if (first < 0)
        return QString();
    const QString prefix = oldName.left(first);
    const bool isSnapshot = prefix.compare(QStringLiteral("gchannel"), Qt::CaseInsensitive) == 0;
    if (!isSnapshot && prefix.compare(QStringLiteral("channel"), Qt::CaseInsensitive) != 0)
        return QString();
    const qsizetype second = oldName.indexOf(u'_', first + 1);
    if (second < 0)
        return QString();
    const QString id = oldName.mid(first + 1, second - first - 1);
    const qsizetype third = oldName.indexOf(u'_', second + 1);
    const QString kind = third < 0 ? oldName.mid(second + 1) : oldName.mid(second + 1, third - second - 1);
    const QString stamp = third < 0 ? QString() : oldName.mid(third + 1);
    if (kind.isEmpty() || !IsDigit(kind[0]))
        return QString();
    qsizetype digits = 0;
    while (digits < kind.size() && IsDigit(kind[digits]))
        ++digits;
    const bool isSearch = kind.left(digits).toLongLong() == 3;
    if (isSearch)
        return prefix + u'_' + id + QStringLiteral("_search");
    QString name = prefix + u'_' + id;
    if (!stamp.isEmpty() && isSnapshot)
        name += u'_' + stamp;
    return name;
}

bool UpgradeTableNames(CSqlDatabase& db)
{
    for (const MasterRow& table : Tables(db)) {
        const QString newName = UpgradedTableName(table.name);
        if (newName.isEmpty() || db.TableExists(newName))
            continue;
        db.ExecuteDml(QStringLiteral("ALTER TABLE ") + SqlQuoteIdentifier(table.name) +
                      QStringLiteral(" RENAME TO ") + SqlQuoteIdentifier(newName));
    }
    return true;
}

bool UpgradeAddEncoded(CSqlDatabase& db)
{
    for (const MasterRow& table : Tables(db)) {
        if (!table.name.contains(QStringLiteral("channel")) ||
            table.sql.contains(QStringLiteral("encoded"), Qt::CaseInsensitive))
            continue;
        if (db.TableExists(table.name))
            db.ExecuteDml(QStringLiteral("ALTER TABLE ") + SqlQuoteIdentifier(table.name) +
                          QStringLiteral(" ADD encoded text;"));
    }
    return true;
}

// ---- the start-up job ------------------------------------------------------------------------

CDBConverter::CDBConverter(CSqlDatabase& db, const QString& postDataFolder, IPostStoreHost* host)
    : db_(db), postDataFolder_(postDataFolder), host_(host)
{
}

CDBConverter::~CDBConverter() = default;

void CDBConverter::ShowBusy(const QString& text)
{
    if (host_ != nullptr) {
        host_->ShowBusy(true, text);
        host_->EnableSubscriptionPane(false);
    }
}

void CDBConverter::HideBusy()
{
    if (host_ != nullptr) {
        host_->EnableSubscriptionPane(true);
        host_->ShowBusy(false, QString());
    }
}

bool CDBConverter::Run(QString* failure, QString* notice)
{
    const QString databasePath = PostDatabasePath(postDataFolder_);
    const int version = GetDbVersion(db_, databasePath);
    const QFileInfo file(databasePath);
    const bool isNew = !file.exists() || file.size() == 0;

    if (version < kCurrentSchemaVersion) {
        ShowBusy(kUpgradeBusyText);
        bool failed = false;
        QString detail;
        // All steps and the version in one transaction: a step that fails leaves the file as it
        // was, so the next start runs the same steps on the same names (renaming twice would cut
        // the stamps off snapshot names).
        try {
            db_.Begin();
            if (version < 2)
                UpgradeAddTime(db_);
            if (version < 3)
                UpgradeTableNames(db_);
            if (version < 4)
                UpgradeAddEncoded(db_);
            RecordDbVersion(db_);
            db_.Commit();
        } catch (...) {
            failed = true;
            detail = ErrorDetailOf(std::current_exception());
            db_.RollbackQuietly();
        }
        HideBusy();
        if (failed) {
            if (failure != nullptr)
                *failure = PostStoreErrorText(IDS_STORE_UPGRADE_FAILED, detail);
            return false;
        }
    }
    // A version above the current one is a newer program's database: used as it is.

    bool converted = false;
    if (isNew) {
        ShowBusy(kConversionBusyText);
        try {
            db_.Begin();
            // A new database starts at the current version: no later start upgrades it.
            RecordDbVersion(db_);
            ScanOldStore();
            converted = WriteConvertedPosts();
            db_.Commit();
        } catch (...) {
            converted = false;
            const QString detail = ErrorDetailOf(std::current_exception());
            db_.RollbackQuietly();
            // The store works without the old posts, whose files stay where they are. The
            // version is recorded all the same, so the upgrade never runs over today's tables.
            SetDbVersion(db_);
            if (notice != nullptr)
                *notice = PostStoreErrorText(IDS_STORE_CONVERSION_FAILED, detail);
        }
        HideBusy();
    }
    return converted;
}
