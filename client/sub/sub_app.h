// The secondary-monitor client's application object: the main client's, started from the
// command line "-monitor§port§group§" that the main client writes. It keeps no
// single-instance guard, leaves the databases' upgrade and purge to the main client, takes
// its bus port from 21113 up, and sends its texts and event records to the main client's
// bus while its own commands go to its own loader thread.
#pragma once

#include <QString>

#include <cstdint>

#include "client/core/app/secondary_launch.h"
#include "client/core/app/yolpro_app.h"

namespace client {

// The first port a secondary client tries: the main client normally holds 21111.
inline constexpr uint16_t kFirstSecondaryBusPort = 21113;
inline constexpr unsigned kSecondaryBusPortPauseMs = 1;

class CYolPro_SubApp final : public CYolProApp, public CSecondaryRole {
 public:
  // options as the main client's, with the secondary's bus search and start-up.
  static AppOptions SecondaryOptions(AppOptions options = AppOptions());

  explicit CYolPro_SubApp(const AppOptions& options = SecondaryOptions());

  // Reads the command line ("Group name is empty" and false when it is refused), aims the
  // bus's texts and events at the main client, then starts as the main client does.
  bool InitInstance(CMainWindowFactory& ui, const QString& commandLine);
  // The command-line part alone, for tests that assemble their own start-up.
  bool TakeCommandLine(const QString& commandLine);

  const QString& MonitorNumber() const { return m_args.monitor; }
  uint16_t MainBusPort() const { return m_args.mainBusPort; }
  const QString& CommandLineGroup() const { return m_args.group; }

  // The secondary's own commands go to its own loader thread.
  bool SendLoopbackCommand(const LoopbackCommand& command) const override {
    return SendLoopbackCommand(command, true);
  }
  bool SendLoopbackCommand(const LoopbackCommand& command, bool toOwnPort) const;

  // "Quelm Pro - Multi Monitor2": the main client looks the window up by it.
  QString WindowTitle() const override;

  // The site table and the document keep the connection bookkeeping in memory and send
  // the statements for the settings database to the main client.
  const CSecondaryRole* SecondaryRole() const override { return this; }
  bool SendToOwner(const QString& statement) const override;

 private:
  SecondaryLaunchArguments m_args;
};

}  // namespace client
