#include "viewer/connection.h"

#include "platform/win/thread.h"
#include "viewer/engine.h"

namespace vms {

// The site's connection thread holds the site until it is told to stop; the handshake
// and the receive and keep-alive threads it starts are added with the device protocol.
unsigned ConnectProc(CVmsNetEngine* engine, int site) {
  ThreadSlot& slot = engine->ConnectSlot(site);
  while (slot.run.load() == 1 && !engine->SiteStopping(site)) Sleep(10);
  return 0;
}

}  // namespace vms
