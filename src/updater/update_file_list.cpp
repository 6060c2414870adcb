#include "updater/update_file_list.h"

#include "updater/config_lines.h"
#include "updater/updater_settings.h"
#include "updater/updater_texts.h"

#include <QRegularExpression>

void CUpdateFileList::Reset()
{
    newestVersion = QStringLiteral("1.0.0.0");
    names.clear();
    count = 0;
}

bool CUpdateFileList::AddUnique(const QString& name)
{
    const QString bounded = BoundedText(name, kListNameLimit);
    for (const QString& existing : names) {
        if (existing.compare(bounded, Qt::CaseInsensitive) == 0)
            return false;
    }
    names.append(bounded);
    ++count;
    return true;
}

uint32_t CUpdateFileList::ParseVersion(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return 0x01000000u;  // 1.0.0.0
    uint32_t value = 0;
    for (const QString& part : parts)
        value = value * 256u + static_cast<uint32_t>(AtoiLike(part));
    return value;
}

bool IsSafeRelativeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    static const QRegularExpression kSeparators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(kSeparators);
    bool anyPart = false;
    for (const QString& part : parts) {
        // A blank part would name the folder itself once the download turns '!' into blanks.
        const QString local = QString(part).replace(QLatin1Char('!'), QLatin1Char(' ')).trimmed();
        if (part == QLatin1String(".") || part == QLatin1String("..") || (!part.isEmpty() && local.isEmpty()))
            return false;
        anyPart = anyPart || !part.isEmpty();
    }
    return anyPart;
}

QString UnmarkedName(const QString& name)
{
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('=')))
        return name.mid(1);
    return name;
}

ListEntry InsertFileList(CUpdateFileList& list, const QString& line, const QString& appVersion)
{
    static const QRegularExpression kBlanks(QStringLiteral("[ \\t]+"));
    const QStringList parts = line.split(kBlanks, Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return ListEntry::Ignored;
    const QString& version = parts[0];
    const QString name = BoundedText(parts[1], kListNameLimit);
    if (!IsSafeRelativeName(UnmarkedName(name)))
        return ListEntry::Ignored;
    if (CUpdateFileList::ParseVersion(version) <= CUpdateFileList::ParseVersion(appVersion))
        return ListEntry::Ignored;
    if (CUpdateFileList::ParseVersion(version) > CUpdateFileList::ParseVersion(list.newestVersion))
        list.newestVersion = BoundedText(version, 64);
    ListEntry result = ListEntry::Added;
    if (name.contains(updater_texts::kNewUpdaterListName, Qt::CaseInsensitive))
        result = ListEntry::SelfUpdate;
    else if (name.contains(updater_texts::kInstallerListName, Qt::CaseInsensitive))
        result = ListEntry::MajorUpdate;
    list.AddUnique(name);
    return result;
}

bool ParseUpdateList(const QByteArray& text, const QString& appVersion, CUpdateFileList& list,
                     bool& selfUpdate, bool& majorUpdate)
{
    ConfigLineReader reader(text);
    QString line;
    if (!reader.Next(line))
        return false;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    if (line.trimmed() != QLatin1String("[VEXO1.0]"))
        return false;
    while (reader.Next(line)) {
        const ListEntry entry = InsertFileList(list, line, appVersion);
        if (entry == ListEntry::SelfUpdate) {
            selfUpdate = true;
            break;
        }
        if (entry == ListEntry::MajorUpdate) {
            majorUpdate = true;
            break;
        }
    }
    return true;
}
