// What the site table, its loader thread and the event poller use of the program around
// them: the application's quit flag, bus, settings query and language (CClientHost), and
// the document's links to the windows, connection notices and site commands (CSiteHost).
// The main client's application object and document implement them; another program
// supplies its own, and tests use small fakes.
#pragma once

#include <QString>

#include "client/core/app/ui_links.h"
#include "client/core/bus/loopback_bus.h"
#include "client/core/db/sql_query.h"

namespace client {

class CClientHost {
 public:
  virtual ~CClientHost() = default;

  // 0 until the program quits, then 1 for good. Any thread.
  virtual int QuitFlag() const = 0;
  // The bus the loader thread reads (the only reader).
  virtual LoopbackBus& Bus() = 0;
  virtual bool SendLoopbackCommand(const LoopbackCommand& command) const = 0;
  virtual bool SendEventDatagram(const EventDatagram& event) const = 0;
  // The text id of the language table, or the built-in text of row.
  virtual QString LangText(int id, int row) const = 0;
  // The query on the settings database that the frame shares; lock its session around
  // every statement cycle.
  virtual CSQLQuery& SettingsQuery() = 0;
};

// A client that shows a group for the client that owns the databases (a secondary
// monitor): its site table keeps the connection bookkeeping in memory, its loader thread
// handles commands only, and the statements that must reach the settings database go to
// the owner's bus. The main client has no such role.
class CSecondaryRole {
 public:
  virtual ~CSecondaryRole() = default;
  // Sends "$GROUPINFO:" followed by statement to the owner's bus.
  virtual bool SendToOwner(const QString& statement) const = 0;
};

class CSiteHost {
 public:
  virtual ~CSiteHost() = default;

  // Where the loader thread sends; any thread.
  virtual UiLinks Links() const = 0;
  // Sets the site's connection-notice flag; false when it was set already.
  virtual bool TakeNotice(int site) = 0;
  // Clears it: the site is connected, and its next loss is told again.
  virtual void ClearNotice(int site) = 0;
  // Site commands, called on the loader thread.
  virtual void ConnectSite(int site) = 0;
  virtual void DisconnectSite(int site) = 0;
  // Saves the layout of the group and disconnects every site index 0..63.
  virtual void DisconnectAllAndSaveLayout() = 0;
  // The name the device gives the channel; empty when unknown.
  virtual QString GetDeviceChannelName(int site, int channel) const = 0;
};

}  // namespace client
