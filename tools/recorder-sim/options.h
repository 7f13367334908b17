// The command line of recorder-sim: the sites to serve, their configuration and the faults
// they play, parsed strictly (every number bounded, an unknown option refused).
#pragma once

#include <string>
#include <vector>

#include "tools/recorder-sim/simulator.h"

namespace recsim {

inline constexpr int kMaxSites = 64;
// The longest time an option takes: a day.
inline constexpr int kMaxOptionMs = 86400000;
inline constexpr int kMaxDropEvery = 1000000;
inline constexpr int kMaxBackupSpeed = 64;
inline constexpr int kMaxRecords = 256;  // --record options
// The period of the motion on channel 1, in seconds: at least 2 (a second on, a second off).
inline constexpr int kMinMotionPeriodS = 2;
inline constexpr int kMaxMotionPeriodS = 86400;

struct ProgramOptions {
  int port = 0;   // of the first site; site s listens on port + 2s and the port above it
  int sites = 1;  // 1..kMaxSites
  bool discovery = false;  // answer the LAN finder's probes on UDP port 5445
  SiteConfig config;
  // Every site reports motion on channel 1 for the first half of every period (seconds);
  // 0: never.
  int motionPeriodS = 0;
  bool help = false;  // --help or -h: print the usage and serve nothing
};

// The options after the program name. False with *error set (one line) for an unknown
// option, a missing, malformed or out-of-range value, or a missing required option.
// --help (or -h) anywhere gives only help set, whatever else is there.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error);

// The usage text, several lines ending with a line break.
std::string ProgramUsage();

}  // namespace recsim
