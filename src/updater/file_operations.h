#pragma once
// Folder operations of the update run.

#include <QString>
#include <QStringList>

// 1 when every folder of the path exists afterwards (each missing level is created, outside in).
// `created`, when given, receives the folders this call made, outermost first.
int CreateDirectoryChain(const QString& path, QStringList* created = nullptr);

// Removes those of `created` (outermost first, as CreateDirectoryChain gives them) that are empty,
// innermost first: what a refused file made is taken back.
void RemoveCreatedFolders(const QStringList& created);

// Deletes the folder with its files and subfolders; subfolders whose names begin with "." are
// passed over (so the folder itself then stays). A path of 4 characters or less is refused (0).
// Links are removed as links, never followed. 1 when the folder could be listed.
int DeleteFolderTree(const QString& path);

// Lets the owner write the file again (a read-only file can then be replaced).
void MakeWritable(const QString& path);

// Puts `source` in place of `target` in one step (same folder). False leaves `target` as it was.
bool ReplaceFile(const QString& source, const QString& target);
