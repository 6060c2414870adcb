#include "views/text_file_writer.h"

#include "platform/text_codec.h"

#include <QFile>
#include <QFileInfo>

bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    // Page files are rewritten on every view: the old content is written over and the length
    // set afterwards. A file emptied by truncation and written again is pushed out to the disk
    // at close by the file system (ext4 guards replaced files so), a wait on every page shown.
    // A file that cannot be opened for reading is truncated as before.
    bool opened = file.open(QIODevice::ReadWrite);
    if (!opened) {
        file.unsetError();
        opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!opened)
        return false;
    bool ok = true;
    qint64 written = 0;
    while (ok && written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            ok = false;
        else
            written += n;
    }
    ok = ok && (file.size() == bytes.size() || file.resize(bytes.size()));
    ok = ok && file.flush();
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok && QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
        QFile::remove(path);  // a part of a page is worse than no page
    return ok;
}

int WriteTextFile(const QString& path, const QString& text, int codePage, int /*temporary*/)
{
    if (text.isEmpty())
        return 0;
    QByteArray bytes;
    const bool marked = text.at(0) == QChar(0xFEFF);
    if (codePage == kTextFileUtf16) {
        bytes.reserve(text.size() * 2 + 2);
        if (!marked)
            bytes.append("\xFF\xFE", 2);
        for (const QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    } else if (codePage == kTextFileUtf8) {
        const QByteArray utf8 = text.toUtf8();
        if (!utf8.startsWith("\xEF\xBB\xBF"))
            bytes.append("\xEF\xBB\xBF", 3);
        bytes.append(utf8);
    } else {
        bytes = platform::TextToMultiByte(text);
    }
    return WriteWholeFile(path, bytes) ? 1 : 0;
}
