#pragma once
// The update list: a first line "[VEXO1.0]", then lines "<version> <name>". A name is a path
// relative to the program folder, optionally marked "-" (delete the file) or "=" (delete the
// folder with its contents). Versions a.b.c.d compare as one unsigned 32-bit value.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

constexpr int kListNameLimit = 260;

class CUpdateFileList {
public:
    QString newestVersion = QStringLiteral("1.0.0.0");
    QStringList names;
    int count = 0;

    void Reset();
    // Adds the name unless an equal name (ignoring case) is present; true when added.
    bool AddUnique(const QString& name);
    static uint32_t ParseVersion(const QString& text);
};

// True for a name (after its mark) that stays inside the program folder: not empty, no leading
// '/' or '\', no ':', no "." or ".." part, no control character. So neither "-" nor "=" can ever
// reach the program folder itself or anything outside it.
bool IsSafeRelativeName(const QString& name);

// The name without its "-" or "=" mark.
QString UnmarkedName(const QString& name);

enum class ListEntry { Ignored, Added, SelfUpdate, MajorUpdate };

// One entry line. Sets the flags and adds the name as the update run expects. Reading stops after
// an entry that gives SelfUpdate or MajorUpdate.
ListEntry InsertFileList(CUpdateFileList& list, const QString& line, const QString& appVersion);

// The whole list text; false when its first line is not "[VEXO1.0]". The flags tell whether a new
// updater or a full installation was listed.
bool ParseUpdateList(const QByteArray& text, const QString& appVersion, CUpdateFileList& list,
                     bool& selfUpdate, bool& majorUpdate);
