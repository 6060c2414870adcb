#pragma once
// The free list of a recovery's sparse copy (table_recovery.h). The sqlite3 shell's ".recover"
// looks for lost rows in every page that neither a b-tree of the copy's schema nor the file's free
// list claims, with queries of its own for each such page; the pages of the sound b-trees left out
// of the copy (holes that read as zeros) would all be such pages, and cost it many times what the
// whole file does. Listed as free, they are passed over as the whole file's pages of those b-trees
// are (the shell is told to ignore free pages), and the copy costs no more than the file.

#include <QString>
#include <vector>

// Adds the pages marked in `pages` (indexed by page number; page 1 is never listed) to the free
// list of the SQLite file at `copyPath`, ahead of the pages on it already: some of them become
// the list's trunk pages (the only ones written), the header's first trunk and count follow.
// False when the file cannot be read or written.
bool ListPagesAsFree(const QString& copyPath, const std::vector<bool>& pages);
