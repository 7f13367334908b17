#include "client/sub/sub_app.h"

#include "client/core/loader/site_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"

namespace client {

namespace {

// A decimal port 1..65535 and nothing else.
std::optional<uint16_t> PortOf(const QString& field) {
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

AppOptions CYolPro_SubApp::SecondaryOptions(AppOptions options) {
  options.firstBusPort = kFirstSecondaryBusPort;
  options.busPortPauseMs = kSecondaryBusPortPauseMs;
  options.singleInstance = false;
  options.maintainDatabases = false;
  return options;
}

CYolPro_SubApp::CYolPro_SubApp(const AppOptions& options) : CYolProApp(options) {}

bool CYolPro_SubApp::TakeCommandLine(const QString& commandLine) {
  const std::optional<SecondaryLaunchArguments> args = ParseSecondaryCommandLine(commandLine);
  if (!args) {
    WriteDebugText(QStringLiteral("Secondary client: command line refused: ") + commandLine.left(64));
    ShowMessageBox(QStringLiteral("Group name is empty"), GetAppTitle(), BoxIcon::None);
    return false;
  }
  m_args = *args;
  Bus().SetTargetPort(m_args.mainBusPort);
  return true;
}

bool CYolPro_SubApp::InitInstance(CMainWindowFactory& ui, const QString& commandLine) {
  if (!TakeCommandLine(commandLine)) return false;
  return CYolProApp::InitInstance(ui);
}

bool CYolPro_SubApp::SendLoopbackCommand(const LoopbackCommand& command, bool toOwnPort) const {
  return BusSender().SendCommandTo(command, toOwnPort ? OwnBusPort() : m_args.mainBusPort);
}

bool CYolPro_SubApp::SendToOwner(const QString& statement) const {
  return SendLoopbackText(QLatin1StringView(kGroupInfoPrefix) + statement);
}

QString CYolPro_SubApp::WindowTitle() const {
  return QStringLiteral("%1 - %2%3").arg(GetAppTitle(), LangText(3455, 179), m_args.monitor);
}

}  // namespace client
