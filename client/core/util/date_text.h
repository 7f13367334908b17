// Date and time texts of the databases: "%Y-%m-%d" and "%Y/%m/%d %H:%M:%S" as the programs
// write them, and the one form in which the databases store every date.
#pragma once

#include <QString>
#include <QStringView>

struct DateTimeFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads "Y-M-D" or "Y/M/D" (one separator for both places), optionally followed by blanks
// and "H:M" or "H:M:S"; blanks around the whole are allowed and every part may be written
// without leading zeros (the year with 1 to 4 digits, the others with 1 or 2). False for
// anything else and for a date or time that does not exist; years 100 to 9999.
bool ParseDateTimeText(QStringView text, DateTimeFields* out);

// "YYYY-MM-DD HH:MM:SS", zero-padded: the stored form of every date, which sorts and
// compares as the dates do.
QString StoredDateText(const DateTimeFields& t);

// A date by a pattern of the tokens yyyy, mm, dd, hh, nn and ss (any letter case; mm is the
// month, nn the minute); every other character is copied.
QString FormatDateTimeFields(const DateTimeFields& t, QStringView pattern);
