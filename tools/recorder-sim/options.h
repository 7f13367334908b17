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

struct ProgramOptions {
  int port = 0;   // of the first site; site s listens on port + 2s and the port above it
  int sites = 1;  // 1..kMaxSites
  SiteConfig config;
};

// The options after the program name. False with *error set (one line) for an unknown
// option, a missing, malformed or out-of-range value, or a missing required option.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error);

// The usage text, several lines ending with a line break.
std::string ProgramUsage();

}  // namespace recsim
