// The control's settings, read once per process from the profile "Dravel by Halvern" /
// "yolpro" (an INI file in the user's configuration folder); every value has a built-in
// default, so a missing profile changes nothing.
//
//   [Protocol] ScrambleKey = 30 hex digits of the body scrambling key
//   [Text]     CodePage    = code page of the device side texts (default UTF-8)
//   [Resolver] MakerDnsServer, MakerDnsPort, MakerDomain, PublicDnsServer, PublicDnsPort,
//              SecondDomain, DdnsWebPort
//   [Timing]   ConnectMs, HandshakeMs, RetryMs, KeepAliveMs, KeepAliveLongMs (tests shorten them)
#pragma once

#include <string>

#include "viewer/protocol/protocol.h"
#include "viewer/resolve/resolve.h"

namespace vms {

// Time limits of the engine's threads, in milliseconds.
struct EngineTimings {
  unsigned connectMs = 3000;        // TCP connect of a stream
  unsigned handshakeMs = 10000;     // the handshake of a connection attempt
  unsigned retryMs = 10000;         // pause before a lost connection is tried again
  unsigned sendPauseMs = 10;        // pause after each request sent
  unsigned keepAliveMs = 990;       // keep-alive interval
  unsigned keepAliveLongMs = 4950;  // the interval of devices that report their status
};

struct ControlSettings {
  vmsproto::ScrambleKey scrambleKey;
  std::string codePage;
  ResolverEndpoints resolver;
  EngineTimings timings;
};

const ControlSettings& Settings();

}  // namespace vms
