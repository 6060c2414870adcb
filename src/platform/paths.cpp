/*
 * Works out the program's folders from environment variables, the home folder and the path of the
 * executable. ConfigFolder and ProgramDataFolder return only text, so a caller that writes there
 * has to create the folder first, while TempFolder creates what it returns. The fallbacks form a
 * chain: RuntimeFolder turns to TempFolder, which turns to a folder below the program data folder.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString EnvFolder(const char* variable, const QString& fallbackBelowHome)
{
    const QByteArray value = qgetenv(variable);
    // A relative value counts as unset, as the XDG base directory specification asks.
    if (!value.isEmpty() && value.startsWith('/'))
        return WithTrailingSlash(QFile::decodeName(value));
    return WithTrailingSlash(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

}  // namespace

QString WithTrailingSlash(const QString& folder)
{
    // An empty text must not become "/", which would turn "no folder" into the root folder.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString FromDesignPath(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

bool EnsureFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder);
}

QString ProgramFilePath()
{
    // Qt needs the application object to answer; before it exists, the kernel's link to the
    // running executable gives the path.
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ProgramFolder()
{
    return WithTrailingSlash(QFileInfo(ProgramFilePath()).absolutePath());
}

QString ResourceFolder()
{
    return ProgramFolder() + QStringLiteral("resources/");
}

QString XdgConfigHome()
{
    return EnvFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString XdgDataHome()
{
    return EnvFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString ProgramDataFolder()
{
    return XdgDataHome() + QStringLiteral("vexo/");
}

QString DefaultUserDataFolder()
{
    return ProgramDataFolder();
}

QString ConfigFolder()
{
    return XdgConfigHome() + QStringLiteral("vexo/");
}

QString PrivateFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    // The result is not checked, because mkdir also fails when the folder already exists; the
    // checks below decide in either case.
    mkdir(native.constData(), 0700);
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link fails S_ISDIR even when it points to a
    // folder.
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return {};
    // 077 covers the group and other bits: a folder at 0755 is narrowed to 0700, one already at
    // 0700 is left alone.
    if ((st.st_mode & 077) != 0 && chmod(native.constData(), 0700) != 0)
        return {};
    return WithTrailingSlash(folder);
}

QString TempFolder()
{
    QString base = QFile::decodeName(qgetenv("TMPDIR"));
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/')))
        base = QStringLiteral("/tmp");
    // The user id keeps users of a shared base apart: user 1000 gets /tmp/vexo-1000/ when TMPDIR
    // is unset.
    const QString folder =
        PrivateFolder(WithTrailingSlash(base) + QStringLiteral("vexo-") + QString::number(getuid()));
    if (!folder.isEmpty())
        return folder;
    const QString fallback = ProgramDataFolder() + QStringLiteral("tmp/");
    EnsureFolder(fallback);
    QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return fallback;
}

QString RuntimeFolder()
{
    const QByteArray value = qgetenv("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && value.startsWith('/') && QFileInfo(QFile::decodeName(value)).isDir())
        return WithTrailingSlash(QFile::decodeName(value));
    return TempFolder();
}

QString SuggestedFilePath(const QString& name)
{
    // The cut comes first; the loop swaps one character for one, so the length stays at 120 or
    // less.
    QString cleaned = name.trimmed().left(120);
    for (QChar& c : cleaned) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':') ||
            c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') ||
            c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|'))
            c = QLatin1Char('_');
    }
    // A leading dot would hide the file, so ".notes" becomes "_notes". An empty text fails this
    // test, so cleaned[0] exists.
    if (cleaned.startsWith(QLatin1Char('.')))
        cleaned[0] = QLatin1Char('_');
    return WithTrailingSlash(QDir::homePath()) + cleaned;
}

}  // namespace platform
