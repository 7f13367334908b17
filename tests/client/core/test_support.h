// Shared pieces of the data-layer tests: the message boxes shown (recorded, never
// displayed), scratch folders with fresh copies of the generated databases, and direct
// SQLite access that does not go through the layer under test.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "client/core/util/message_box.h"

namespace client_test {

struct Box {
  QString text;
  QString caption;
  BoxIcon icon;
};

// The boxes shown since the last call, oldest first; the record is emptied.
std::vector<Box> TakeBoxes();

// A scratch folder holding fresh copies of the generated databases (by default both).
class DataDir {
 public:
  explicit DataDir(bool groupInfo = true, bool eventLog = true);
  QString Path() const { return dir_.path(); }
  QString GroupInfo() const;  // path of the settings database file
  QString EventLog() const;   // path of the event-log database file

 private:
  QTemporaryDir dir_;
};

// Runs sql (one or more statements) directly; fails the current test on an error.
void RawExec(const QString& database, const std::string& sql);
// The rows of a query run directly, each value as text ("NULL" for null).
std::vector<std::vector<std::string>> RawRows(const QString& database, const std::string& sql);

// Query rows as one text: values joined by "|", rows by ";".
inline std::string Joined(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += ";";
    for (size_t c = 0; c < rows[r].size(); ++c) out += (c > 0 ? "|" : "") + rows[r][c];
  }
  return out;
}

}  // namespace client_test
