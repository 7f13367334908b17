// The SQL dialect that the programs write (the one of their former database engine),
// carried onto SQLite.
//
// TranslateAccessSql rewrites, outside quoted text ('...', "..." and [...] are copied as
// they stand):
//   #date#      a date literal ("Y-M-D" or "Y/M/D", optionally with "H:M[:S]", parts may be
//               unpadded) becomes the stored date text 'YYYY-MM-DD HH:MM:SS';
//   COUNTER     in CREATE and ALTER statements, an auto-numbered integer key
//               (INTEGER PRIMARY KEY AUTOINCREMENT; a PRIMARY KEY that follows is taken in);
// and refuses comments (-- and /*), which the dialect does not have, and a date literal
// that is not a date.
//
// InstallAccessFunctions gives a connection what the rest of the dialect needs:
//   Format(value, pattern)  a date value (stored text, or a date literal) formatted by a
//                           pattern of yyyy, mm, dd, hh, nn, ss; null stays null; a value
//                           that is no date is returned unchanged;
//   NOCASE                  text comparison without regard to letter case for every
//                           letter (Unicode case folding), replacing SQLite's ASCII-only
//                           NOCASE: the text columns of the databases are declared with it,
//                           so names compare as they always did. No index may be built on a
//                           NOCASE column, since other tools would order it differently.
#pragma once

#include <QString>

struct sqlite3;

bool TranslateAccessSql(const QString& statement, QString* translated, QString* error);

bool InstallAccessFunctions(sqlite3* db);

// Doubles every single quote of text, so that it can stand between single quotes in a
// statement.
QString EscapeSqlText(const QString& text);
