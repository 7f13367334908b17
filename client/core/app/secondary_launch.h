// The command line of the secondary-monitor client, "-monitor§port§group§": written by the
// main client when it starts a secondary monitor, read by the secondary client at start.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace client {

// The secondary monitors are numbered 1..kMaxMonitors.
inline constexpr int kMaxMonitors = 3;

// The fields of the secondary client's command line.
struct SecondaryLaunchArguments {
  QString monitor;           // "1".."3", as the main client wrote it
  uint16_t mainBusPort = 0;  // the main client's own bus port
  QString group;             // empty when the last separator is missing
};

// Reads "-" followed by three fields, each ended by "§". A field without its "§" is empty.
// Refused (nullopt), so that the program ends: an empty line or "-", a monitor number
// other than 1, 2 or 3 (the main client could neither find nor close that window), and a
// port that is not a decimal number 1..65535 (the secondary's texts would reach nobody).
std::optional<SecondaryLaunchArguments> ParseSecondaryCommandLine(const QString& line);

// The command line the main client starts monitor n with.
QString MakeSecondaryCommandLine(int monitor, uint16_t mainBusPort, const QString& group);

}  // namespace client
