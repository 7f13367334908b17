// What the search program takes from its start: the command line (argv as UTF-8, items
// closed by U+00A7), the password from standard input when the command line leaves it
// empty, the window title and the site's I-frame-only flags from the settings database.
#pragma once

#include <QString>

#include <cstdint>

#include "search/core/search_logic.h"

namespace search {

// "Quelm Pro - Search": caption of the program's message boxes.
QString GetSearchAppTitle();
// The window title the clients look for: site name + " - Quelm Pro(Search)", or
// "Quelm Pro(Search)" without a site name.
QString SearchWindowTitle(const QString& siteName);

// The command line as the program got it: the arguments after the program's name, read
// as UTF-8 and joined by blanks.
QString CommandLineText(int argc, char** argv);

enum class StdinPassword { kRead, kNotAPipe, kTimedOut, kTooLong, kNothing };
// One line (without its "\n" or "\r\n") of at most kMaxFieldChars characters from fd,
// when fd is a pipe, within deadlineMs. A longer line is refused whole.
StdinPassword ReadPasswordLine(int fd, unsigned deadlineMs, QString* password);
inline constexpr unsigned kStdinPasswordDeadlineMs = 2000;

// The site's I-frame-only flags (bit i for channel i, 16 bits) from the settings database
// of directory: the last row of the site's f_IFrame; 0 when there is none, the value is
// negative, or the database is missing.
uint16_t LoadIFrameMask(const QString& siteName, const QString& directory = QString());

// The command line of a start: language index, the items and how they were taken.
struct StartItems {
  int language = 0;
  CommandLineResult result = CommandLineResult::kEmpty;
  SiteItems site;
  StdinPassword stdinPassword = StdinPassword::kNothing;
};
// Parses the command line; reads the password from stdinFd when the line's password
// item is empty (and the line is otherwise accepted). A refused stdin password leaves the
// program idle as a refused command line does.
StartItems ReadStartItems(const QString& commandLine, int stdinFd,
                          unsigned deadlineMs = kStdinPasswordDeadlineMs);

}  // namespace search
