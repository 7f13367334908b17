/*
 * The secondary client's application: it changes the base options, reads its launch arguments and
 * routes its bus traffic. InitInstance must read the command line before the base start-up, so the
 * bus is aimed at the main client's port before anything is sent. Commands go to the own bus port
 * by default, or to the main client's port when asked.
 */
#include "client/sub/sub_app.h"

#include "client/core/loader/site_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/message_box.h"

namespace client {

AppOptions CYolPro_SubApp::SecondaryOptions(AppOptions options) {
  options.firstBusPort = kFirstSecondaryBusPort;
  options.busPortPauseMs = kSecondaryBusPortPauseMs;
  // Several secondaries run side by side, and the main client maintains the databases.
  options.singleInstance = false;
  options.maintainDatabases = false;
  return options;
}

CYolPro_SubApp::CYolPro_SubApp(const AppOptions& options) : CYolProApp(options) {}

bool CYolPro_SubApp::TakeCommandLine(const QString& commandLine) {
  const std::optional<SecondaryLaunchArguments> args = ParseSecondaryCommandLine(commandLine);
  if (!args) {
    // Only the first 64 characters are logged. Every refused command line shows the same box,
    // whatever part of it failed.
    WriteDebugText(QStringLiteral("Secondary client: command line refused: ") + commandLine.left(64));
    ShowMessageBox(QStringLiteral("Group name is empty"), GetAppTitle(), BoxIcon::None);
    return false;
  }
  m_args = *args;
  // From here, the bus sends its texts and event records to the main client's port.
  Bus().SetTargetPort(m_args.mainBusPort);
  return true;
}

bool CYolPro_SubApp::InitInstance(CMainWindowFactory& ui, const QString& commandLine) {
  // A refused command line stops the start-up before the base initialisation runs.
  if (!TakeCommandLine(commandLine)) return false;
  return CYolProApp::InitInstance(ui);
}

bool CYolPro_SubApp::SendLoopbackCommand(const LoopbackCommand& command, bool toOwnPort) const {
  return BusSender().SendCommandTo(command, toOwnPort ? OwnBusPort() : m_args.mainBusPort);
}

bool CYolPro_SubApp::SendToOwner(const QString& statement) const {
  // Each statement goes to the owner with kGroupInfoPrefix in front.
  return SendLoopbackText(QLatin1StringView(kGroupInfoPrefix) + statement);
}

QString CYolPro_SubApp::WindowTitle() const {
  // The title is the app title, " - ", the language text and then the monitor number with no
  // separator.
  return QStringLiteral("%1 - %2%3").arg(GetAppTitle(), LangText(3455, 179), m_args.monitor);
}

}  // namespace client
