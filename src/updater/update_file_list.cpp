/*
 * Turns the text of an update list into the names, bindings and flags an update run works from.
 * ParseUpdateList gathers the header lines first, then hands the entry lines one by one to
 * InsertFileList, which checks a line, weighs its version against the installed one and the
 * release, and stores it through AddUnique. The result is built in a local list and copied out
 * only once every entry has passed, so a refused list leaves the caller's list and flags as they
 * were.
 */
#include "updater/update_file_list.h"

#include "core/version_info.h"
#include "updater/config_lines.h"
#include "updater/updater_settings.h"
#include "updater/updater_texts.h"

#include <QRegularExpression>

namespace {

const QString kReleaseKey = QStringLiteral("[RELEASE]");
const QString kCheckUpKey = QStringLiteral("[CHECKUP]");
const QString kCheckUpNoticeKey = QStringLiteral("[CHECKUPNOTICE]");

QStringList SplitAtBlanks(const QString& line)
{
    static const QRegularExpression kBlanks(QStringLiteral("[ \\t]+"));
    return line.split(kBlanks, Qt::SkipEmptyParts);
}

// Takes ASCII digits only, so a sign, a decimal point or an empty text is refused before a caller
// converts the text to a number.
bool IsDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool IsMarked(const QString& name)
{
    return name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('='));
}

}  // namespace

void CUpdateFileList::Reset()
{
    newestVersion = QStringLiteral("1.0.0.0");
    names.clear();
    bindings.clear();
    count = 0;
}

// Names, bindings and count grow together, which keeps one index valid for both lists. The first
// entry for a name wins: after "Data/a.pak", a later "data/A.PAK" is dropped along with its size
// and digest.
bool CUpdateFileList::AddUnique(const QString& name, const FileBinding& binding)
{
    const QString bounded = BoundedText(name, kListNameLimit);
    for (const QString& existing : names) {
        if (existing.compare(bounded, Qt::CaseInsensitive) == 0)
            return false;
    }
    names.append(bounded);
    bindings.append(binding);
    ++count;
    return true;
}

// The lookup respects case, unlike AddUnique, so pass a name as it stands in `names`. An unknown
// name gives size -1, for which IsFile() is false.
FileBinding CUpdateFileList::BindingOf(const QString& name) const
{
    const qsizetype index = names.indexOf(name);
    return index >= 0 && index < bindings.size() ? bindings[index] : FileBinding();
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
    // Both separators split the name, so "a\..\b" is caught just as "a/../b" is.
    static const QRegularExpression kSeparators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(kSeparators);
    // Empty parts, as in "a//b", are let through, but one part at least must hold something.
    // "a/!/b" is refused, because its middle part would turn blank.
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
    if (IsMarked(name))
        return name.mid(1);
    return name;
}

QByteArray ParseDigest(const QString& hex)
{
    if (hex.size() != 64)
        return {};
    for (QChar c : hex) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
            !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

ListEntry InsertFileList(CUpdateFileList& list, const QString& line, const QString& appVersion,
                         const QString& releaseVersion)
{
    const QStringList parts = SplitAtBlanks(line);
    // Two fields fit a deletion and four fit a file; a line with any other number is passed over
    // without making the list invalid.
    if (parts.size() != 2 && parts.size() != 4)
        return ListEntry::Ignored;
    const QString& version = parts[0];
    const QString name = BoundedText(parts[1], kListNameLimit);
    // The mark comes off before the test, so "-../x" is judged as "../x" and a lone "=" as an
    // empty name.
    if (!IsSafeRelativeName(UnmarkedName(name)))
        return ListEntry::Ignored;
    FileBinding binding;
    if (parts.size() == 4) {
        // Twelve digits fit easily in a qint64, so the comparison with kLargestListedFile below
        // sees the true number. A size of 0 is accepted.
        if (IsMarked(name) || !IsDigits(parts[2]) || parts[2].size() > 12)
            return ListEntry::Malformed;
        binding.size = parts[2].toLongLong();
        binding.sha256 = ParseDigest(parts[3]);
        if (binding.size > kLargestListedFile || !binding.IsFile())
            return ListEntry::Malformed;
    } else if (!IsMarked(name)) {
        return ListEntry::Malformed;  // a file to install that the signed list does not bind
    }
    const uint32_t value = CUpdateFileList::ParseVersion(version);
    if (!releaseVersion.isEmpty() && value > CUpdateFileList::ParseVersion(releaseVersion))
        return ListEntry::Malformed;
    if (value <= CUpdateFileList::ParseVersion(appVersion))
        return ListEntry::Ignored;
    if (value > CUpdateFileList::ParseVersion(list.newestVersion))
        list.newestVersion = BoundedText(version, 64);
    ListEntry result = ListEntry::Added;
    // A name containing both texts counts as the new updater, since that test comes first.
    if (name.contains(updater_texts::kNewUpdaterListName, Qt::CaseInsensitive))
        result = ListEntry::SelfUpdate;
    else if (name.contains(updater_texts::kInstallerListName, Qt::CaseInsensitive))
        result = ListEntry::MajorUpdate;
    list.AddUnique(name, binding);
    return result;
}

ListVerdict ParseUpdateList(const QByteArray& text, const QString& appVersion, CUpdateFileList& list,
                            UpdateListHeader& header, bool& selfUpdate, bool& majorUpdate)
{
    ConfigLineReader reader(text);
    QString line;
    if (!reader.Next(line))
        return ListVerdict::Invalid;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    if (line.trimmed() != QLatin1String("[VEXO1.0]"))
        return ListVerdict::Invalid;
    // The header lines first, wherever they stand: entries are judged against the release.
    QStringList entries;
    bool haveRelease = false;
    while (reader.Next(line)) {
        const QStringList parts = SplitAtBlanks(line);
        if (parts.isEmpty() || parts[0].startsWith(QLatin1Char(';')))
            continue;
        if (parts[0] == kReleaseKey) {
            // A second release line is refused, so there is exactly one version to judge the
            // entries against.
            if (haveRelease || parts.size() != 2 || !IsReleaseVersion(parts[1]))
                return ListVerdict::Invalid;
            header.release = parts[1];
            haveRelease = true;
        } else if (parts[0] == kCheckUpKey) {
            if (parts.size() != 2 || !IsDigits(parts[1]) || parts[1].toInt() > 2)
                return ListVerdict::Invalid;
            header.checkUp = parts[1].toInt();
        } else if (parts[0] == kCheckUpNoticeKey) {
            if (parts.size() != 2)
                return ListVerdict::Invalid;
            header.checkUpNotice = BoundedText(parts[1]);
        } else {
            entries.append(line);
        }
    }
    if (!haveRelease)
        return ListVerdict::Invalid;
    // A release equal to the installed version goes on; no entry can then be newer, so a
    // well-formed list comes out Valid but empty.
    if (CUpdateFileList::ParseVersion(header.release) < CUpdateFileList::ParseVersion(appVersion))
        return ListVerdict::Older;
    CUpdateFileList parsed;
    CUpdateFileList checkedOnly;
    bool self = false;
    bool major = false;
    for (const QString& entry : entries) {
        // Reading stops after a new updater or a full installation; the lines after it are still
        // checked, so a list is taken whole or not at all.
        const bool stopped = self || major;
        // Entries after the stop go into `checkedOnly`, so neither their names nor their versions
        // reach `parsed`.
        const ListEntry result =
            InsertFileList(stopped ? checkedOnly : parsed, entry, appVersion, header.release);
        if (result == ListEntry::Malformed)
            return ListVerdict::Invalid;
        // Skipping the assignments keeps the flag that stopped the reading; a later plain entry
        // would otherwise clear it.
        if (stopped)
            continue;
        self = result == ListEntry::SelfUpdate;
        major = result == ListEntry::MajorUpdate;
    }
    list = parsed;
    selfUpdate = self;
    majorUpdate = major;
    return ListVerdict::Valid;
}
