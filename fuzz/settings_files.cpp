// Files and texts the settings read from outside the program: a mimeapps.list and desktop
// entries written by other programs, string tables shipped as data, stored version texts and
// locale names. The first byte picks what the rest is; writes must read back as written.
#include "core/language_id.h"
#include "core/language_string_table.h"
#include "core/local_properties_support.h"
#include "platform/desktop_integration.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

// Every XDG folder points into one private folder for the whole run.
const QString& Root()
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "HOME"})
            qputenv(name, QFile::encodeName(dir.path()));
        return true;
    }();
    (void)ready;
    static const QString root = dir.path() + "/";
    return root;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString& root = Root();
    const uint8_t kind = data[0] % 4;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString text = QString::fromUtf8(bytes);

    switch (kind) {
        case 0: {  // someone's mimeapps.list (or the desktop's mimeinfo.cache): our entry is set
                   // and reads back, the rest is kept
            QDir().mkpath(root + "applications");
            Write(root + "applications/mimeinfo.cache", bytes);
            Write(platform::MimeAppsListFile(), bytes);
            QString value;
            platform::ReadDeclaredApplications("x-scheme-handler/feed", value);
            platform::ReadDefaultApplication("x-scheme-handler/feed", value);
            if (!platform::WriteDefaultApplication("x-scheme-handler/feed", "vexo.desktop"))
                break;  // a list that does not read is left alone
            if (!platform::ReadDefaultApplication("x-scheme-handler/feed", value) || value != "vexo.desktop")
                std::abort();
            break;
        }
        case 1: {  // a desktop entry: any value survives its escapes
            const QString path = root + "applications/fuzz.desktop";
            Write(path, bytes);
            QString value;
            platform::ReadDesktopEntryValue(path, "Icon", value);
            const QString clean = QString::fromUtf8(text.toUtf8()).remove(QChar(0));
            if (!platform::WriteFileIfChanged(path, platform::DesktopEntryText({{"Icon", clean}})))
                break;
            if (!platform::ReadDesktopEntryValue(path, "Icon", value) || value != clean)
                std::abort();
            break;
        }
        case 2: {  // a string table file
            const QString path = root + "table.xml";
            Write(path, bytes);
            LanguageStringTable table;
            table.LoadFile(path);
            break;
        }
        default: {  // a stored version text and a locale name
            VersionNumber version;
            if (ParseVersionNumber(text, version)) {
                VersionNumber again;  // parts were read as signed numbers
                const QString dotted = QStringLiteral("%1.%2.%3.%4")
                                           .arg(static_cast<int32_t>(version.parts[0]))
                                           .arg(static_cast<int32_t>(version.parts[1]))
                                           .arg(static_cast<int32_t>(version.parts[2]))
                                           .arg(static_cast<int32_t>(version.parts[3]));
                if (!ParseVersionNumber(dotted, again) || !(again == version))
                    std::abort();
            }
            LangIdOfLocaleName(text);
            break;
        }
    }
    return 0;
}
