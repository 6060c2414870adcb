#include "updater_test_support.h"

#include "update_signing.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <unistd.h>

namespace updater_test {

const QByteArray& TestPrivateKey()
{
    // Filled by the first call and kept until the program ends, so the returned reference stays
    // valid. A new pair per call would make signatures fail against a verifier built earlier.
    static const QByteArray key = [] {
        update_signing::KeyPair pair;
        EXPECT_TRUE(update_signing::GenerateKeyPair(pair));
        return pair.privatePem;
    }();
    return key;
}

UpdateSignatureVerifier TestVerifier()
{
    return UpdateSignatureVerifier(update_signing::PublicKeyOf(TestPrivateKey()));
}

QByteArray SignWithTestKey(const QByteArray& data)
{
    return update_signing::Sign(TestPrivateKey(), data);
}

QByteArray MakeZip(const QList<ZipEntry>& entries)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zip-XXXXXX"));
    EXPECT_TRUE(file.open());
    // Closing keeps the file and its unique name for minizip to open. The file is deleted when
    // this object goes out of scope, so the bytes must be read back before that.
    file.close();
    zipFile zip = zipOpen64(QFile::encodeName(file.fileName()).constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry& entry : entries) {
        const QDateTime time =
            entry.time.isValid() ? entry.time : QDateTime(QDate(2020, 5, 6), QTime(7, 8, 10), Qt::LocalTime);
        zip_fileinfo info{};
        // QDate counts months from 1 and minizip from 0, so May goes in as 4. ZIP times have
        // two-second steps: the default 07:08:10 survives, an odd second would not.
        info.tmz_date.tm_year = static_cast<uInt>(time.date().year());
        info.tmz_date.tm_mon = static_cast<uInt>(time.date().month() - 1);
        info.tmz_date.tm_mday = static_cast<uInt>(time.date().day());
        info.tmz_date.tm_hour = static_cast<uInt>(time.time().hour());
        info.tmz_date.tm_min = static_cast<uInt>(time.time().minute());
        info.tmz_date.tm_sec = static_cast<uInt>(time.time().second());
        // The upper 16 bits hold the Unix mode: octal 100644 (0x81A4) becomes 0x81A40000.
        info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
        EXPECT_EQ(
            zipOpenNewFileInZip(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                entry.stored ? 0 : Z_DEFLATED, entry.stored ? 0 : Z_DEFAULT_COMPRESSION),
            ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, entry.data.constData(), static_cast<unsigned>(entry.data.size())),
                  ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return ReadAll(file.fileName());
}

QByteArray DeclareEntrySize(const QByteArray& zip, int index, uint32_t size)
{
    QByteArray bytes = zip;
    const auto u16 = [&](qsizetype at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                     (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    const auto u32 = [&](qsizetype at) { return u16(at) | (u16(at + 2) << 16); };
    const auto set32 = [&](qsizetype at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The end record gives where the central directory starts; each central record the local
    // header of its entry.
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    EXPECT_GE(end, 0);
    qsizetype central = u32(end + 16);
    // A central record is 46 fixed bytes plus name, extra field and comment; with a 5-byte name
    // alone the next record is 51 bytes on. The index must be below the number of entries, or the
    // walk leaves the directory.
    for (int i = 0; i < index; ++i)
        central += 46 + u16(central + 28) + u16(central + 30) + u16(central + 32);
    EXPECT_EQ(u32(central), 0x02014b50u);
    // The unpacked size is stored twice, here and in the local header, whose offset stands at 42.
    // Both are changed so that a reader of either one sees the declared size.
    set32(central + 24, size);
    set32(u32(central + 42) + 22, size);
    return bytes;
}

QByteArray CorruptFirstEntryData(const QByteArray& zip)
{
    // Local header: 30 bytes, then the name and the extra field, then the data.
    QByteArray bytes = zip;
    const auto u16 = [&](int at) {
        return static_cast<int>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    const int data = 30 + u16(26) + u16(28);
    const int compressed = u16(18) | (u16(20) << 16);
    // With a 1-byte name, no extra field and 10 stored bytes, the data starts at 31 and the byte
    // at 36 changes. The length stays the same. The entry needs data: with none, this index points
    // past it.
    bytes[data + compressed / 2] = static_cast<char>(bytes[data + compressed / 2] ^ 0x01);
    return bytes;
}

bool RecordingLauncher::Launch(const QString& program, const QStringList& arguments, const QString& folder,
                               QString& errorText)
{
    // Recorded before the check of the fail flag, so refused launches are listed too.
    launches.append({program, arguments, folder});
    if (fail) {
        errorText = QStringLiteral("No such file or directory");
        return false;
    }
    return true;
}

void RecordingPrompts::ShowMessage(const QString& text, MessageIcon icon, const QString& title)
{
    messages.append({text, icon, title});
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Missing parent folders are made first. If that fails, opening the file fails as well and the
// result is false.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray BoundEntry(const QByteArray& version, const QByteArray& name, const QByteArray& bytes)
{
    return version + ' ' + name + ' ' + QByteArray::number(bytes.size()) + ' ' +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray BuildSignedList(const QByteArray& source, const QString& release,
                           const QList<QPair<QString, QByteArray>>& files, const QByteArray& extraLines)
{
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    // BuildUpdateList works on a folder, so the files are put on disk for it and vanish with the
    // folder on return.
    for (const auto& file : files)
        EXPECT_TRUE(WriteAll(folder.filePath(file.first), file.second));
    QByteArray list;
    QString error;
    EXPECT_TRUE(
        update_signing::BuildUpdateList("[VEXO1.0]\r\n" + source, release, folder.path(), list, error))
        << error.toStdString();
    // BuildUpdateList has not seen the extra lines, so nothing it computed covers them.
    return list + extraLines;
}

vexo::test::HttpReply SilentReply()
{
    vexo::test::HttpReply reply = vexo::test::HttpReply::Ok("never sent");
    reply.stall = true;
    reply.stallBeforeHeaders = true;
    return reply;
}

vexo::test::HttpReply TrickleReply(const QByteArray& body)
{
    vexo::test::HttpReply reply = vexo::test::HttpReply::Ok(body + QByteArray(1000, ';'));
    reply.trickleBytes = 1;
    reply.trickleDelayMs = 500;
    return reply;
}

QStringList LeftoverParts(const QString& folder)
{
    QStringList parts;
    // The names start with a dot, so Hidden is needed to find them; Dirs adds the staging folders
    // to the part files.
    QDirIterator it(folder, {".vexou-part*"}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        parts.append(it.next());
    return parts;
}

bool WriteLeftLock(const QString& path, LeftLock kind)
{
    switch (kind) {
        case LeftLock::Empty:
            return WriteAll(path, QByteArray());
        case LeftLock::LiveIdOfAnotherNamespace: {
            // The lock-file form: process id, program, machine. The id and the program are those
            // of this test's parent, which lives on, as the id a run in another namespace had can
            // be that of a live run here.
            const qint64 parent = ::getppid();
            const QString program =
                QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(parent))).fileName();
            // If the exe link cannot be read, the name is empty and the caller gets false instead
            // of a lock file with a blank program line.
            return !program.isEmpty() &&
                   WriteAll(path, QByteArray::number(parent) + "\n" + program.toUtf8() + "\n" +
                                      QSysInfo::machineHostName().toUtf8() + "\n");
        }
    }
    return false;
}

}  // namespace updater_test
