#pragma once
// The statement forms the sqlite3 shell's ".recover" writes for a recovery's copy (its schema
// names only tables of the program's own definitions: table_recovery.h), each ending with ';' at
// a line's end (a text keeps its line ends in the rows of lost pages, and spells them out with
// replace() and char() in the others):
//
//   BEGIN;  COMMIT;
//   PRAGMA writable_schema = on;  PRAGMA encoding = 'UTF-8';  (and the other settings it copies)
//   CREATE TABLE <name>(<column> [<type>[(<n>)]], ... [, primary key(<column>, ...)]);
//   INSERT OR IGNORE INTO '<name>'(_rowid_, '<column>', ...) VALUES (<value>, ...);
//   INSERT INTO lost_and_found VALUES(<value>, ...);
//
// where a value is NULL, a number, a quoted text, a blob literal, or a text whose line ends are
// spelled out: replace(<value>, '<mark>', char(<n>)). Nothing else: no query, no expression but
// that one, no other statement. A statement of these forms does work in proportion to its length.

#include <QByteArray>

// Whether `statement` (its line end taken off) is one of the forms above that the scratch
// database runs. The shell's "PRAGMA writable_schema" is its own but is not run: no
// statement the scratch runs writes the schema table, and with it off nothing else can.
bool IsRecoveryToolStatement(const QByteArray& statement);

// Whether `sql` (as the schema table keeps it, without a ';') is a table definition of the
// CREATE TABLE form above.
bool IsRecoveryToolTableDefinition(const QByteArray& sql);
