// What the controller's parts (the live controls, the calendar's searches) ask of the
// controller that owns them.
#pragma once

#include "platform/com/com.h"
#include "search/core/connect_workers.h"

namespace search {

class ControllerPartHost {
 public:
  virtual ~ControllerPartHost() = default;
  virtual int DeviceClass() const = 0;
  virtual CSearchConnect& Connections() = 0;
  virtual void PostDialogMessage(UINT msg, LPARAM lParam) = 0;
  virtual void Refresh(unsigned parts) = 0;
};

}  // namespace search
