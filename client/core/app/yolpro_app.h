// The main client's application object: the language table, the three connection sets,
// the loopback bus, the quit flag, the single-instance guard and the document. It is made
// right after the Qt application object, before any window, and lives until the program
// ends.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/core/app/ui_links.h"
#include "client/core/bus/loopback_bus.h"
#include "client/core/db/databases.h"
#include "client/core/lang/language_table.h"
#include "client/core/loader/site_host.h"
#include "platform/win/instance.h"

namespace client {

class CYolProDoc;
class CYolProApp;

// Where the application finds its files and its bus; the defaults are the program's.
struct AppOptions {
  QString programDir;  // the databases; empty: the program's folder
  QString workbook;    // empty: programDir + "/Lang/Language"
  uint16_t firstBusPort = kFirstBusPort;
  uint16_t lastBusPort = kLastBusPort;
  unsigned busPortPauseMs = kBusPortPauseMs;
  // The main client keeps one instance per user and owns the databases' upgrade and
  // purge; a secondary client does neither (the language index is read either way).
  bool singleInstance = true;
  bool maintainDatabases = true;
};

// The user interface's part of start-up, supplied by the program.
class CMainWindowFactory {
 public:
  virtual ~CMainWindowFactory() = default;
  // Creates the main frame and its view for doc (whose loader thread already serves the
  // bus) and fills links. False ends the start-up.
  virtual bool CreateFrameAndView(CYolProApp& app, CYolProDoc& doc, UiLinks* links) = 0;
  // After the document's OnNewDocument: the view creates the control and hands it to the
  // document (CYolProDoc::SetControl).
  virtual void InitialUpdate() = 0;
  // Shows the main window in its normal state.
  virtual void ShowMainWindow() = 0;
};

// The single-instance guard's name.
inline constexpr char kInstanceMutexName[] = "MUTEX_YOLPRO";

// The host of the site table's loader thread and of the event poller's records. The
// secondary client's application object derives from it.
class CYolProApp : public CClientHost {
 public:
  // Loads the language workbook ("Load Failed: Lang" when it cannot be read) and prepares
  // the three connection sets, still closed.
  explicit CYolProApp(const AppOptions& options = AppOptions());
  // Withdraws the main window's title, destroys the document (its threads stop), closes
  // the bus hard, releases the guard, then the connection sets in reverse order.
  ~CYolProApp() override;
  CYolProApp(const CYolProApp&) = delete;
  CYolProApp& operator=(const CYolProApp&) = delete;

  // The application object made last and still alive; nullptr when there is none.
  static CYolProApp* Current();

  // Start-up. A second start of the client asks the running window to come to the front
  // and returns false; so do a COM layer that cannot start (string 100 shown) and a user
  // interface that cannot be made. A user's folder or a guard's lock that cannot be used
  // is reported on standard error and in a box, and returns false. A bus that cannot be
  // opened and a database that cannot be opened ("Database open fail" followed by
  // "Groupinfo" or "Evnet") are reported in a box, and start-up goes on.
  bool InitInstance(CMainWindowFactory& ui);

  // The pieces of start-up, in their order, for programs and tests that assemble their own.
  bool InitLoopbackSockets();
  void OpenDatabases();      // with the failure boxes
  void MaintainDatabases();  // schema upgrade, purge of old events, language index

  // The title of the main window, published for the other processes' look-up. It is in the
  // language of the settings, so it is right only once MaintainDatabases has read it.
  virtual QString WindowTitle() const;
  // The role of a client that shows a group for the owner of the databases; nullptr for
  // the main client, which owns them.
  virtual const CSecondaryRole* SecondaryRole() const { return nullptr; }

  // --- language
  const LanguageTable& Lang() const { return m_lang; }
  QString LangText(int id, int row) const override { return GetLangText(id, &m_lang, row); }

  // --- quit flag: 0 until the main frame closes, then 1 for good.
  int QuitFlag() const override { return m_quit.load(std::memory_order_acquire); }
  void SetQuitFlag() { m_quit.store(1, std::memory_order_release); }

  // --- bus (the own port; a secondary client's senders aim at the main client's port)
  LoopbackBus& Bus() override { return m_bus; }
  uint16_t OwnBusPort() const { return m_bus.OwnPort(); }
  bool SendLoopbackCommand(const LoopbackCommand& command) const override;
  // The text in UTF-8 without its NUL. A text above 1023 bytes is refused, never cut.
  bool SendLoopbackText(const QString& text) const;
  bool SendEventDatagram(const EventDatagram& event) const override;

  // --- connection sets: settings database, remote account database, event-log database
  CConnectionSet& GroupInfoSet() { return m_groupInfo; }
  CConnectionSet& AccountSet() { return m_account; }
  CSQLQuery& SettingsQuery() override { return m_groupInfo.query; }
  CSQLQuery& EventQuery() { return m_eventLog.query; }

  // --- the running client's document and windows (set by InitInstance)
  CYolProDoc* Document() const { return m_doc.get(); }
  const UiLinks& Links() const { return m_links; }

 protected:
  // The bus for sending from const members.
  const LoopbackBus& BusSender() const { return m_bus; }

 private:
  LanguageTable m_lang;
  std::unique_ptr<CYolProDoc> m_doc;
  UiLinks m_links;
  std::atomic<int> m_quit{0};
  LoopbackBus m_bus;
  CConnectionSet m_groupInfo;
  CConnectionSet m_account;
  CConnectionSet m_eventLog;
  NamedMutex m_instance;
  QString m_programDir;
  uint16_t m_firstBusPort;
  uint16_t m_lastBusPort;
  unsigned m_busPortPauseMs;
  bool m_singleInstance;
  bool m_maintainDatabases;
  bool m_titlePublished = false;
};

}  // namespace client
