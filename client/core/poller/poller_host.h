// What the event poller uses of the document that runs it: the control, the site table,
// the links to the windows, the flags the panes set, the sites' clocks and the last seen
// channel states. The main client's document implements it; tests use small fakes.
#pragma once

#include <cstdint>
#include <memory>

#include "client/core/app/ui_links.h"
#include "client/core/doc/vms_ctrl_host.h"
#include "client/core/loader/site_host.h"
#include "client/core/loader/site_table.h"
#include "client/core/util/systemtime.h"

namespace client {

// The poller's last seen flag values of every site and channel.
struct ChannelStates {
  int32_t videoLoss[kMaxSites][kMaxChannels] = {};
  int32_t alarm[kMaxSites][kMaxChannels] = {};
  int32_t sensor[kMaxSites][kMaxChannels] = {};
  int32_t motion[kMaxSites][kMaxChannels] = {};
  // The site table's connection count of each site when its values were seen
  // (CLoadDB::GetSiteConnectionCount): values of an earlier connection are forgotten.
  uint32_t connection[kMaxSites] = {};
};

class CPollerHost {
 public:
  virtual ~CPollerHost() = default;

  // The quit flag and the bus that carries the event records.
  virtual CClientHost& Client() const = 0;
  // The control whose channel states are read; nullptr while there is none.
  virtual std::shared_ptr<Cvms_ctrl> Control() const = 0;
  virtual CLoadDB& SiteTable() = 0;
  virtual UiLinks Links() const = 0;
  // Set when the layout is saved: the poller forgets its own per-site values.
  virtual bool TakeResetStates() = 0;
  // The health monitor is shown and wants the per-site snapshots.
  virtual bool HealthPolling() const = 0;
  // All zero when the device's clock is unusable.
  virtual SYSTEMTIME GetSiteTime(int site) const = 0;
  // The last seen values, read and written under SiteTable().Lock().
  virtual ChannelStates& States() = 0;
};

}  // namespace client
