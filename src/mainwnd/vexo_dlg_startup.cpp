#include "mainwnd/vexo_dlg_startup.h"

#include "core/registry_access.h"
#include "platform/file_ops.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace mainwnd {

namespace {

const QString kWebLogKey = QStringLiteral("weblog");
// A shortcut file is a few lines; anything far larger is not one.
constexpr qint64 kShortcutFileLimit = 64 * 1024;

}  // namespace

QString ShortcutUrlFromText(const QString& text)
{
    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(QLatin1String("InternetShortcut"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (line.left(equals).trimmed().compare(QLatin1String("URL"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // A value in matching quotes loses them, as the profile read does.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value.left(kShortcutUrlLimit - 1);
    }
    return QString();
}

QList<QPair<QString, QString>> ReadFavouriteShortcuts(const QString& folder)
{
    QList<platform::FileMatch> matches = platform::FindFiles(folder + QStringLiteral("*.url"));
    std::stable_sort(matches.begin(), matches.end(),
                     [](const platform::FileMatch& a, const platform::FileMatch& b) {
                         return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
                     });
    QList<QPair<QString, QString>> shortcuts;
    for (const platform::FileMatch& match : matches) {
        // Hidden entries (a leading dot) and folders are left out, as are system entries: on this
        // platform anything that is not a plain file (devices, pipes, sockets).
        if (match.isDirectory || !match.isRegularFile || match.name.startsWith(QLatin1Char('.')))
            continue;
        QString url;
        QFile file(match.path);
        if (file.size() <= kShortcutFileLimit && file.open(QIODevice::ReadOnly))
            url = ShortcutUrlFromText(QString::fromUtf8(file.readAll()));
        shortcuts.append({match.name.left(match.name.size() - 4), url});
    }
    return shortcuts;
}

QStringList ReadSavedWebPages()
{
    QStringList urls;
    for (int i = 0;; ++i) {
        const QString url = RegReadString(kWebLogKey, QStringLiteral("web_%1").arg(i), true, true);
        if (url.isEmpty())
            break;
        urls << url;
    }
    return urls;
}

void DeleteSavedWebPages()
{
    RegDeleteSubKey(kWebLogKey, true, true);
}

}  // namespace mainwnd
