// The playback control as the search program calls it. YolControl names the calls the
// program makes; YolDispatchControl makes them through IDispatch by DISPID on the control
// created by its ProgID (viewer/yolctrl/yolctrl_ids.h). The connect workers and the dialog
// see only YolControl, so that their tests give them a recording stand-in.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/com/com.h"
#include "platform/win/types.h"
#include "search/core/search_logic.h"

namespace search {

class YolControl {
 public:
  virtual ~YolControl() = default;

  // Calls by DISPID with 32-bit and text arguments; 0 (or "") when the call fails.
  virtual LONG Call(DISPID id, std::initializer_list<LONG> args) = 0;
  virtual QString CallText(DISPID id, LONG arg) = 0;

  // Calls with other argument kinds.
  virtual LONG ConnectDevice(const QString& address, LONG port, LONG kind,
                             const QString& password) = 0;
  virtual LONG ConnectChannel(const QString& user, const QString& password,
                              const QString& address, LONG port, LONG purpose, LONG channel) = 0;
  virtual LONG SetChannelTitle(LONG channel, const QString& title) = 0;
  virtual LONG ShowStatusText(const QString& text) = 0;
  virtual LONG ShowStatusText2(const QString& text) = 0;
  virtual LONG StartPlaybackMulti(LONG channel, LONG time, LONG command, LONG keyOnly,
                                  uint64_t mask) = 0;
  // One channel's day block (kDayResultBytes); false when the control has none.
  virtual bool GetDayResult(LONG channel, std::vector<uint8_t>* block) = 0;
  // The day table a direct device fills (25 x 240 masks); false when none.
  virtual bool GetDayTable(LONG time, DayTable* table) = 0;
  virtual LONG GetDstState(LONG channel) = 0;
  // Ends a local recording or backup (LocalRecord with every argument 0 or empty).
  virtual LONG LocalRecordOff() = 0;
  // A direct device's backup of channel from start into folder (0: the file was not
  // made); every argument 0 or empty stops it.
  virtual LONG StartBackup(LONG channel, LONG start, LONG end, const QString& folder, LONG dstEnd) = 0;
  // A recorder channel's backup of start..end into folder in format; start and end 0 stop
  // the channel.
  virtual LONG StartRemoteBackup(LONG channel, LONG start, LONG end, const QString& folder,
                                 LONG dstEnd, LONG format) = 0;
  // Writes the shown picture as a BMP file at path before it returns.
  virtual LONG SaveSnapshot(const QString& path, LONG time, LONG kind) = 0;
};

// The control hosted in a window: created by ProgID as a child of parent, its events
// handed to a handler with their DISPID and 32-bit arguments on the thread that made it.
class YolDispatchControl : public YolControl {
 public:
  YolDispatchControl() = default;
  YolDispatchControl(const YolDispatchControl&) = delete;
  YolDispatchControl& operator=(const YolDispatchControl&) = delete;

  HRESULT Create(HWND parent, void* nativeParent, const RECT& rc, AxEventSink::Handler handler);
  void Destroy();
  bool SetRect(const RECT& rc) const;

  LONG Call(DISPID id, std::initializer_list<LONG> args) override;
  QString CallText(DISPID id, LONG arg) override;
  LONG ConnectDevice(const QString& address, LONG port, LONG kind,
                     const QString& password) override;
  LONG ConnectChannel(const QString& user, const QString& password, const QString& address,
                      LONG port, LONG purpose, LONG channel) override;
  LONG SetChannelTitle(LONG channel, const QString& title) override;
  LONG ShowStatusText(const QString& text) override;
  LONG ShowStatusText2(const QString& text) override;
  LONG StartPlaybackMulti(LONG channel, LONG time, LONG command, LONG keyOnly,
                          uint64_t mask) override;
  bool GetDayResult(LONG channel, std::vector<uint8_t>* block) override;
  bool GetDayTable(LONG time, DayTable* table) override;
  LONG GetDstState(LONG channel) override;
  LONG LocalRecordOff() override;
  LONG StartBackup(LONG channel, LONG start, LONG end, const QString& folder, LONG dstEnd) override;
  LONG StartRemoteBackup(LONG channel, LONG start, LONG end, const QString& folder, LONG dstEnd,
                         LONG format) override;
  LONG SaveSnapshot(const QString& path, LONG time, LONG kind) override;

 private:
  bool CallBytes(DISPID id, std::initializer_list<LONG> args, std::vector<uint8_t>* bytes);

  AxHost m_host;
};

}  // namespace search
