#pragma once
// The update list, signed as a whole by the release key. Its first line is "[VEXO1.0]", its second
// "[RELEASE] <version>": the version of the release it describes. Then entry lines:
//
//   <version> <name> <size> <sha256>   a file to download: its exact size in bytes and the SHA-256
//                                      of its bytes (64 hexadecimal digits)
//   <version> -<name>                  delete the file
//   <version> =<name>                  delete the folder with its contents
//
// A name is a path relative to the program folder. Versions a.b.c.d compare as one unsigned 32-bit
// value. Two optional lines hold the service's maintenance state: "[CHECKUP] <0, 1 or 2>" and
// "[CHECKUPNOTICE] <address of the notice page>". Every file the updater installs or starts is
// bound to its name through this list, so a file signed for one release or one name can never be
// served as another.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

constexpr int kListNameLimit = 260;
// Nothing a release carries is larger.
constexpr qint64 kLargestListedFile = qint64(1) << 30;

// What the signed list says a downloaded file must be.
struct FileBinding {
    qint64 size = -1;   // -1: no file (a deletion)
    QByteArray sha256;  // 32 bytes
    bool IsFile() const { return size >= 0 && sha256.size() == 32; }
};

class CUpdateFileList {
public:
    QString newestVersion = QStringLiteral("1.0.0.0");
    QStringList names;
    QList<FileBinding> bindings;  // one per name, in the same order
    int count = 0;

    void Reset();
    // Adds the name unless an equal name (ignoring case) is present; true when added.
    bool AddUnique(const QString& name, const FileBinding& binding = {});
    // The binding of a listed name (a default one when the name is not listed).
    FileBinding BindingOf(const QString& name) const;
    static uint32_t ParseVersion(const QString& text);
};

// True for a name (after its mark) that stays inside the program folder: not empty, no leading
// '/' or '\', no ':', no "." or ".." part, no control character. So neither "-" nor "=" can ever
// reach the program folder itself or anything outside it.
bool IsSafeRelativeName(const QString& name);

// The name without its "-" or "=" mark.
QString UnmarkedName(const QString& name);

enum class ListEntry { Ignored, Added, SelfUpdate, MajorUpdate, Malformed };

// One entry line. Sets the flags and adds the name as the update run expects. Reading stops after
// an entry that gives SelfUpdate or MajorUpdate. A file entry without its size and digest, or with
// a version beyond `releaseVersion` (when given), is Malformed.
ListEntry InsertFileList(CUpdateFileList& list, const QString& line, const QString& appVersion,
                         const QString& releaseVersion = QString());

struct UpdateListHeader {
    QString release;  // the release version
    int checkUp = 0;  // 0 normal, 1 regular maintenance, 2 temporary maintenance
    QString checkUpNotice;
};

enum class ListVerdict { Valid, Invalid, Older };

// The whole list text. Invalid when the first line is not "[VEXO1.0]", the release line is missing
// or any line is malformed; Older when the release is older than `appVersion` (nothing is then
// listed). The flags tell whether a new updater or a full installation was listed.
ListVerdict ParseUpdateList(const QByteArray& text, const QString& appVersion, CUpdateFileList& list,
                            UpdateListHeader& header, bool& selfUpdate, bool& majorUpdate);

// The SHA-256 of a list entry from its 64 hexadecimal digits; empty when it is not one.
QByteArray ParseDigest(const QString& hex);
