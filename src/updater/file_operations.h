#pragma once
// Folder operations of the update run.

#include <QString>
#include <QStringList>
#include <functional>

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

// Keeps the file (or link) `target` also under the new name `kept` in the same folder, leaving
// `target` where it is: a second name of the same file where the file system has them, else a
// copy. A file replaced afterwards can be put back from `kept` in one step, and `target` never
// goes missing in between.
bool KeepCopy(const QString& target, const QString& kept);

// The steps by which an update run changes the installation's files. A hook in front of them lets
// tests make one fail, or end the run at one as a kill would; the program sets none.
enum class FileStep {
    Replace,  // ReplaceFile: `path` is the target
    Keep,     // KeepCopy: `path` is the file kept
    Stage,    // an archive's entry is about to be unpacked into its staging folder: `path` is where
};
// Returns false to make the step fail. An empty hook lets every step run.
using FileStepHook = std::function<bool(FileStep step, const QString& path)>;
void SetFileStepHook(FileStepHook hook);
// False when the hook refuses the step.
bool FileStepAllowed(FileStep step, const QString& path);
