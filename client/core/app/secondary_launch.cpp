/*
 * Builds and reads the secondary client's command line. MakeSecondaryCommandLine writes
 * "-monitor§port§group§". ParseSecondaryCommandLine splits the text after its first character into
 * three fields and accepts it only with a monitor digit from 1 to kMaxMonitors and a valid port.
 */
#include "client/core/app/secondary_launch.h"

#include "client/core/loader/site_table.h"

namespace client {

namespace {

// A decimal port 1..65535 and nothing else.
std::optional<uint16_t> PortOf(const QString& field) {
  // More than five digits is refused before the sum could grow; "65536" still fits and fails the
  // range test below.
  if (field.isEmpty() || field.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const QChar c : field) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c.unicode() - u'0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<SecondaryLaunchArguments> ParseSecondaryCommandLine(const QString& line) {
  if (line.isEmpty() || line == QStringLiteral("-")) return std::nullopt;
  QString rest = line.mid(1);
  SecondaryLaunchArguments args;
  args.monitor = NextListItem(rest);
  const QString port = NextListItem(rest);
  args.group = NextListItem(rest);
  // A single character from '1' to '3': "-2§8000§Lobby§" gives monitor "2", port 8000 and group
  // "Lobby".
  if (args.monitor.size() != 1 || args.monitor[0] < u'1' ||
      args.monitor[0] > QChar(u'0' + kMaxMonitors)) {
    return std::nullopt;
  }
  const std::optional<uint16_t> mainPort = PortOf(port);
  if (!mainPort) return std::nullopt;
  args.mainBusPort = *mainPort;
  return args;
}

QString MakeSecondaryCommandLine(int monitor, uint16_t mainBusPort, const QString& group) {
  return QStringLiteral("-%1\u00a7%2\u00a7%3\u00a7").arg(monitor).arg(mainBusPort).arg(group);
}

}  // namespace client
