/*
 * Turns the launch argument and the two configuration texts into fields of the run's context. Both
 * configuration readers pull lines from a ConfigLineReader and take their values through
 * ReadValueLine, which passes over comment lines and bounds the text. The program configuration is
 * stored value by value as it is read, so a false result can leave some fields already changed.
 */
#include "updater/update_context.h"

#include "updater/config_lines.h"
#include "updater/updater_settings.h"
#include "updater/updater_texts.h"

namespace {

constexpr QChar kFormFeed = QChar(0x0C);
constexpr int kProgramConfigMinimum = 13;

// The next line that is not a comment. False when the text ends before any line; a text that ends
// among comments gives an empty value.
bool ReadValueLine(ConfigLineReader& reader, QString& value)
{
    QString line;
    if (!reader.Next(line))
        return false;
    while (IsCommentLine(line)) {
        if (!reader.Next(line)) {
            line.clear();
            break;
        }
    }
    value = BoundedText(line, kContextTextLimit);
    return true;
}

}  // namespace

// The argument is a list of fields parted by form feeds: service number, mode and, for some modes,
// an id. A number or mode that does not fit is Refused, a field that is absent is Incomplete.
// `mode` changes only on acceptance, but launchArgument is stored before the fields are checked.
LaunchCheck CUpdateContext::CheckLaunchArguments(const QStringList& arguments, bool* tooManyArguments)
{
    if (tooManyArguments != nullptr)
        *tooManyArguments = false;
    if (arguments.isEmpty()) {
        mode = 6;
        return LaunchCheck::Accepted;
    }
    if (arguments.size() > 1) {
        if (tooManyArguments != nullptr)
            *tooManyArguments = true;
        return LaunchCheck::Refused;
    }
    // An argument that does not fit the buffer it always had is refused, never cut.
    if (arguments[0].size() > kContextTextLimit)
        return LaunchCheck::Refused;
    launchArgument = arguments[0];
    // Empty parts are skipped, so two form feeds in a row act as one and do not shift the later
    // fields.
    const QStringList fields = launchArgument.split(kFormFeed, Qt::SkipEmptyParts);
    if (fields.isEmpty())
        return LaunchCheck::Incomplete;
    if (AtoiLike(fields[0]) != updater_texts::kServiceNumber)
        return LaunchCheck::Refused;
    if (fields.size() < 2)
        return LaunchCheck::Incomplete;
    const int launchMode = AtoiLike(fields[1]);
    if (launchMode < 1 || launchMode > 6)
        return LaunchCheck::Refused;
    // Modes 1, 3 and 4 carry an id as their third field. For 2, 5 and 6 further fields are ignored
    // and launchId stays as it was.
    if (launchMode == 1 || launchMode == 3 || launchMode == 4) {
        if (fields.size() < 3)
            return LaunchCheck::Incomplete;
        launchId = BoundedText(fields[2], kLaunchIdLimit);
    }
    mode = launchMode;
    return LaunchCheck::Accepted;
}

// The first record with the service's number wins. A text without one still gives true and leaves
// the host, port and path untouched, so true alone does not mean that a record was found.
bool CUpdateContext::ReadGlobalConfig(const QByteArray& text)
{
    ConfigLineReader reader(text);
    QString line;
    while (reader.Next(line)) {
        if (IsCommentLine(line))
            continue;
        if (AtoiLike(line) == updater_texts::kServiceNumber) {
            QString host, port, path;
            // All three values are read before one is stored, so a record that is cut short
            // changes nothing.
            if (!ReadValueLine(reader, host) || !ReadValueLine(reader, port) || !ReadValueLine(reader, path))
                return false;
            serviceHost = host;
            servicePort = AtoiLike(port);
            programConfigPath = path;
            return true;
        }
        // Another service's record is consumed whole; otherwise its port or path line could be
        // taken for the number of the next record.
        QString second, third, fourth;
        if (!ReadValueLine(reader, second) || !ReadValueLine(reader, third))
            return false;
        reader.Next(fourth);  // the record's last line, as it comes; it may be missing
    }
    return true;
}

bool CUpdateContext::ReadProgramConfig(const QByteArray& text)
{
    ConfigLineReader reader(text);
    QString line;
    int counted = 0;
    bool first = true;
    while (reader.Next(line)) {
        // Only the first line is trimmed, so blanks around a key are forgiven there; later keys
        // must match exactly.
        if (first) {
            line.remove(QLatin1Char('\r'));
            line.remove(QLatin1Char('\n'));
            line = line.trimmed();
            first = false;
        }
        if (IsCommentLine(line))
            continue;
        // A key's position here is its case number in the switch below, so both must change
        // together.
        static const QStringList kKeys = {
            QStringLiteral("[INSTANCENUMBER]"), QStringLiteral("[VELGRADE]"),
            QStringLiteral("[UPDATESUBPATH]"),  QStringLiteral("[UPDATELIST]"),
            QStringLiteral("[CHECKUP]"),        QStringLiteral("[CHECKUPNOTICE]"),
            QStringLiteral("[REGISTRY]"),       QStringLiteral("[REGISTRYPATH]"),
            QStringLiteral("[REGISTRYKEY]"),    QStringLiteral("[EXCEPTION]"),
            QStringLiteral("[EXCEPTIONHOST]"),  QStringLiteral("[EXCEPTIONPATH]"),
            QStringLiteral("[INSTALLVERSION]"), QStringLiteral("[DOWNLOADPAGE]"),
        };
        const qsizetype key = kKeys.indexOf(line);
        if (key < 0)
            continue;
        QString value;
        if (!ReadValueLine(reader, value))
            return false;
        switch (key) {
            case 0:
                // A configuration for another service number fails at once, whatever else it
                // holds.
                if (AtoiLike(value) != updater_texts::kServiceNumber)
                    return false;
                break;
            case 2:
                updateSubPath = value;
                break;
            case 3:
                updateListPath = value;
                break;
            case 4: {
                const int state = AtoiLike(value);
                if (state < 0 || state > 2)
                    return false;
                checkUpState = state;
                break;
            }
            case 5:
                checkUpNotice = value;
                break;
            case 6:
                if (value == QLatin1String("HK_LOCAL_MACHINE"))
                    registryHive = 2;
                else if (value == QLatin1String("HK_CURRENT_USER"))
                    registryHive = 1;
                else
                    return false;
                break;
            case 7:
                registryPath = value;
                break;
            case 8:
                registryKey = value;
                break;
            case 9:
                uploadCrashLogs = AtoiLike(value) == 1;
                break;
            case 10:
                crashLogHost = value;
                break;
            case 11:
                crashLogPath = value;
                break;
            case 12:
                installerPath = value;
                break;
            default:  // read and counted only
                break;
        }
        // Keys that only reach the default case count too, and a repeated key counts again, its
        // last value staying.
        ++counted;
    }
    // Of the 14 known keys, one may be absent: 13 different keys pass, 12 fail.
    return counted >= kProgramConfigMinimum;
}
