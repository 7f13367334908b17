// The main client's single document: the site table with its loader thread, the shared
// viewer control, the event poller, and every conversation with the control about sites
// (connect, disconnect, layout saving, PTZ, relays, live pause, microphone, snapshots and
// the getters of the frame and the panes). The control's events become bus commands for
// the loader thread.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "client/core/app/ui_links.h"
#include "client/core/doc/ptz_codes.h"
#include "client/core/doc/vms_ctrl_host.h"
#include "client/core/loader/site_host.h"
#include "client/core/loader/site_table.h"
#include "client/core/poller/poller_host.h"
#include "client/core/util/systemtime.h"
#include "platform/mutex.h"

namespace client {

class CYolProApp;
class CEventPoller;

// The host of the site table's loader thread and of the event poller.
class CYolProDoc final : public CSiteHost, public CPollerHost {
 public:
  // Ribbon commands of the document.
  static constexpr int kCmdConnectAll = 400;
  static constexpr int kCmdDisconnectAll = 401;

  // Builds the site table, whose loader thread starts serving app's bus.
  explicit CYolProDoc(CYolProApp& app);
  // Stops the loader and the poller, lets the control go.
  ~CYolProDoc() override;
  CYolProDoc(const CYolProDoc&) = delete;
  CYolProDoc& operator=(const CYolProDoc&) = delete;

  // --- life cycle
  void SetUiLinks(const UiLinks& links);
  UiLinks Links() const override;
  // (Re)starts the event poller.
  void OnNewDocument();
  void OnCloseDocument();
  // The view's control, shared; its events are bound to OnCtrlNotify. nullptr lets it go.
  void SetControl(std::shared_ptr<Cvms_ctrl> control);
  std::shared_ptr<Cvms_ctrl> Control() const override;

  // --- control events and commands (UI thread)
  void OnCtrlNotify(LONG code, LONG site, LONG p1, LONG p2, LONG p3, LONG p4);
  void OnCommand(int id);  // 400 connect all, 401 disconnect all

  // --- sites
  void ConnectSite(int site) override;
  void ReconnectFlaggedSites();
  void DisconnectSite(int site) override;
  // Saves the layout and the stream settings of the group through the bus and disconnects
  // every site index 0..63, connected or not.
  void DisconnectAllAndSaveLayout() override;
  int CallPTZFunc(int channel, int preset, int code, int site);
  bool CaptureSnapshot(const QString& path);
  void SetAlarmOutputs(int on, int site);
  void ToggleLivePause();
  void ToggleMicrophone(int site);

  // --- the control's settings and screens
  // Automatic live streaming of placed channels (vms_setautolivestreamtransfer).
  void SetAutoLiveStreaming(int on);
  // The logo variant the control draws (vms_setoemlogo).
  void SetOemLogo(int oem);
  // Device audio volume 0..15 (vms_setaudiovolume).
  void SetAudioVolume(int volume);
  // The selected screen position (vms_setselectpos).
  void SelectScreen(int position);
  // Resets the control's drag-and-drop order, then sets it to the 64 positions when given.
  void InitScreenPositions(const int32_t* positions);

  // --- getters
  SYSTEMTIME GetSiteTime(int site) const override;  // all zero when the device's clock is unusable
  int GetHddUsagePercent(int site) const;
  int GetDeviceClass(int site) const;
  QString GetDeviceChannelName(int site, int channel) const override;
  // The site's web port as the device reported it; 0 without a control.
  int GetWebPort(int site) const;
  bool GetSelectedScreenClock(QString* siteName, SYSTEMTIME* time, int* dlsFlag) const;
  bool GetSelectedSiteChannel(int* site, int* channel) const;
  int GetTotalIps() const;
  // selectedSite: the site selected in the DVR tree, -1 for none.
  int FindNextSite(const QString& text, int selectedSite) const;
  int FindSite(const QString& name) const { return m_loadDB.FindSiteByName(name); }
  int IsSiteConnected(int site) const { return m_loadDB.IsSiteConnected(site); }
  QString GetGroupName() const { return m_loadDB.GetGroupName(); }
  void SetGroupName(const QString& name) { m_loadDB.SetGroupName(name); }
  CLoadDB& SiteTable() override { return m_loadDB; }
  const CLoadDB& SiteTable() const { return m_loadDB; }
  CYolProApp& App() const { return m_app; }
  CClientHost& Client() const override;

  // --- flags shared with the panes and the poller
  // Sets the site's connection-notice flag; false when it was set already.
  bool TakeNotice(int site) override;
  void ClearNotice(int site) override;
  int MicrophoneState(int site) const;
  // 1 while live video is paused (ToggleLivePause).
  int LivePause() const { return m_livePause.load(); }
  void SetPtzReplyFlag(int value) { m_ptzReply.store(value); }
  void SetHealthPolling(bool on) { m_healthPolling.store(on ? 1 : 0); }
  bool HealthPolling() const override { return m_healthPolling.load() != 0; }
  // Set when the layout is saved: the poller forgets its own per-site values.
  bool TakeResetStates() override { return m_resetStates.exchange(0) != 0; }
  ChannelStates& States() override { return m_states; }

  // --- event poller
  void StopReceiveEventProc();
  // One poll of every filled site, as the poller thread makes it about once a second.
  void PollSitesOnce();

 private:
  void ClearChannelStates(int site);
  bool SendGroupText(const QString& statement);

  CYolProApp& m_app;
  const bool m_secondary;  // a secondary monitor's document (CSecondaryRole)
  mutable Mutex m_linkLock;
  UiLinks m_links GUARDED_BY(m_linkLock);
  std::shared_ptr<Cvms_ctrl> m_control GUARDED_BY(m_linkLock);
  std::unique_ptr<CEventPoller> m_poller;
  int32_t m_notice[kMaxSites] = {};
  ChannelStates m_states;
  std::atomic<int> m_livePause{0};
  int32_t m_microphone[kMaxSites] = {};
  std::atomic<int> m_ptzReply{0};
  std::atomic<int> m_healthPolling{0};
  std::atomic<int> m_resetStates{0};
  CLoadDB m_loadDB;  // last: its thread may call into the members above
};

}  // namespace client
