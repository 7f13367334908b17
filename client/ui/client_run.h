// The event loop of a started client, shared by the main and the secondary program.
#pragma once

#include "client/core/app/yolpro_app.h"

namespace client {

// Runs Qt's event loop for app, whose InitInstance succeeded, and returns its exit code.
// While it runs, an exit() called from inside the loop (Qt's X11 platform does so when the
// X server goes away) stops the loader first and ends the process before any static
// object is destroyed.
int RunStartedClient(CYolProApp& app);

}  // namespace client
