// The sites' passwords kept out of the debug output: the statements that the bus carries
// are written there, and some of them hold a password.
#pragma once

#include <QString>

namespace client {

// The statement with every value that is assigned to the column f_pwd or compared with it
// written as '***', however the statement spells the column (bare, "quoted", [bracketed],
// `quoted`, in any letter case, after its table's name) and the value (in parentheses, in
// an IN list, as a string with doubled quotes, a number): assignments, comparisons either
// way round, row values, and the values of an INSERT's column list at the column's place in
// every row. A statement that names f_pwd in a way not read here, an INSERT of whole
// t_siteList rows without a column list, and a statement that cannot be read (a quote left
// open) have every value masked.
QString MaskPasswordForLog(const QString& sql);

}  // namespace client
