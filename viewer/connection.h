// The connection thread of one site: resolves the address, connects the streams, runs the
// handshake and keeps the site connected until it is stopped.
#pragma once

namespace vms {

class CVmsNetEngine;

unsigned ConnectProc(CVmsNetEngine* engine, int site);

}  // namespace vms
