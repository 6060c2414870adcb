#pragma once
// Whether a page of a damaged file may go into the copy a recovery runs on. The sqlite3 shell
// takes every page that starts as a table b-tree leaf and that no sound b-tree reaches for a page
// of a lost table, and puts its rows into one table of as many columns as its widest row. A page
// of garbage (a file grown by junk, a page written over) that happens to start like a b-tree page
// gives cells of thousands of fields, or none that can be read: the shell cannot make that table
// and stops before any lost row, or spends minutes on the page. Such a page is left out of the
// copy. A page that does not start as a b-tree page at all stays in: it may be an overflow page of
// a row, which the shell reads only from the row's cell.

#include <cstdint>
#include <functional>

// `page`: the page's bytes; `headerAt`: where its b-tree header begins (100 on page 1, else 0);
// `usable`: the page size less the bytes reserved at its end; `mostFields`: the most fields a row
// of the tables recovered has.
bool PageFitsRecovery(const unsigned char* page, int64_t pageSize, int headerAt, int64_t usable,
                      int mostFields);

// A row of a table leaf that claims more bytes than the file holds, or than SQLite holds in one
// row (`largestRow`: the least of the two), cannot be whole: its size was written over. The shell
// believes the size: it asks for that much memory and, refused, stops the whole recovery without
// one row; or it follows the row's overflow pages, looped or not, for as long. Such cells are
// taken off the leaf's list of cells in the copy, so the other rows of the leaf still come back.
// Returns how many were; 0 for any other page. Reads and writes no byte past `usable`.
int LeaveOutOversizedCells(unsigned char* page, int64_t pageSize, int headerAt, int64_t usable,
                           int64_t largestRow);

// A row of a table leaf whose overflow pages cannot hold it: its chain comes back to a page it
// passed already, or ends (a page number of 0, or one `nextPage` refuses) before the row's claim
// is covered. A chain holds no more than its distinct pages, whatever the row claims; the shell
// believes the claim, asks for that much memory and fills it going round the loop. Such cells are
// taken off the leaf's list of cells in the copy, as LeaveOutOversizedCells does. `nextPage`
// gives the page an overflow page names next; false when the page is not one the row may use
// (past the file, one of another b-tree, unreadable). Returns how many were taken off.
int LeaveOutBrokenChains(unsigned char* page, int64_t pageSize, int headerAt, int64_t usable,
                         const std::function<bool(uint32_t page, uint32_t& next)>& nextPage);
