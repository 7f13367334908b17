#include "tools/recorder-sim/options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace recsim {

namespace {

// The binary replies the simulator sends: the codes a lying length or an oversized
// Content-Length can be put on.
constexpr std::array<int, 13> kReplyCodes = {17, 20, 23, 34, 36, 38, 40, 42, 50, 52, 54, 56, 66};

// An optional minus sign and 1..10 decimal digits, within [low, high]; nothing else (no
// blanks, no plus sign).
bool ParseNumber(std::string_view text, long long low, long long high, int* value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseReplyCode(std::string_view text, bool describeToo, int* value) {
  if (describeToo && text == "describe") {
    *value = -1;
    return true;
  }
  int code = 0;
  if (!ParseNumber(text, 1, 255, &code) ||
      std::find(kReplyCodes.begin(), kReplyCodes.end(), code) == kReplyCodes.end()) {
    return false;
  }
  *value = code;
  return true;
}

}  // namespace

std::string ProgramUsage() {
  return "usage: recorder-sim --port P [--sites N] --channels C --version V --device-type T\n"
         "                    --user U --password W --clip FILE [--audio] [--discovery] [FAULTS]\n"
         "Serves N recorders (default 1) on 127.0.0.1 ports P, P+2, P+4...; each also takes the\n"
         "audio uplink on its port + 1.\n"
         "  --discovery            answer the LAN finder's probes on UDP port 5445 (every\n"
         "                         interface) for each recorder\n"
         "FAULTS (times in ms after the first connection):\n"
         "  --drop-after MS        close every connection hard, once, MS after it\n"
         "  --stall                answer nothing and send no media\n"
         "  --login-result R       every login gets result R (-128..-1: -3 refused, -4 busy)\n"
         "  --lying-length CODE    binary reply CODE claims 64 bytes more than it has\n"
         "  --oversized CODE       reply CODE (or 'describe') announces 10,000,000 bytes\n"
         "  --garbage-interleaved  a short channel-0 frame and stray bytes before each video\n"
         "  --no-user-agent        OPTIONS replies without a User-Agent line\n"
         "  --drop-every N         every Nth RTP video packet of a stream is lost\n"
         "  --fault-at MS          the faults but --drop-after begin MS after it (default 0)\n"
         "  --fault-end MS         and end MS after it (default never)\n";
}

bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error) {
  ProgramOptions o;
  int channels = -1;
  int version = -1;
  int deviceType = -1;
  bool haveUser = false;
  bool havePassword = false;
  bool haveEnd = false;
  Faults& f = o.config.faults;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options without a value.
    if (arg == "--audio") {
      o.config.audio = true;
      continue;
    } else if (arg == "--stall") {
      f.stall = true;
      continue;
    } else if (arg == "--garbage-interleaved") {
      f.garbageInterleaved = true;
      continue;
    } else if (arg == "--no-user-agent") {
      f.optionsWithoutUserAgent = true;
      continue;
    } else if (arg == "--discovery") {
      o.discovery = true;
      continue;
    }

    const bool hasValue = i + 1 < args.size();
    const std::string_view value = hasValue ? std::string_view(args[i + 1]) : std::string_view();
    bool ok = hasValue;
    if (arg == "--port") {
      ok = ok && ParseNumber(value, 1, 65535, &o.port);
    } else if (arg == "--sites") {
      ok = ok && ParseNumber(value, 1, kMaxSites, &o.sites);
    } else if (arg == "--channels") {
      ok = ok && ParseNumber(value, 1, kMaxChannels, &channels);
    } else if (arg == "--version") {
      ok = ok && ParseNumber(value, 0, 999, &version);
    } else if (arg == "--device-type") {
      ok = ok && ParseNumber(value, 0, 255, &deviceType);
    } else if (arg == "--user") {
      if (ok) o.config.user.assign(value);
      haveUser = ok;
    } else if (arg == "--password") {
      if (ok) o.config.password.assign(value);
      havePassword = ok;
    } else if (arg == "--clip") {
      ok = ok && !value.empty();
      if (ok) o.config.clip.assign(value);
    } else if (arg == "--drop-after") {
      ok = ok && ParseNumber(value, 0, kMaxOptionMs, &f.dropAfterMs);
    } else if (arg == "--login-result") {
      ok = ok && ParseNumber(value, -128, -1, &f.loginResult);
    } else if (arg == "--lying-length") {
      ok = ok && ParseReplyCode(value, false, &f.lyingLengthReply);
    } else if (arg == "--oversized") {
      ok = ok && ParseReplyCode(value, true, &f.oversizedReply);
    } else if (arg == "--drop-every") {
      ok = ok && ParseNumber(value, 1, kMaxDropEvery, &f.dropEvery);
    } else if (arg == "--fault-at") {
      ok = ok && ParseNumber(value, 0, kMaxOptionMs, &f.beginAfterMs);
    } else if (arg == "--fault-end") {
      ok = ok && ParseNumber(value, 1, kMaxOptionMs, &f.endAfterMs);
      haveEnd = ok;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
    if (!ok) {
      *error = "bad or missing value for " + arg;
      return false;
    }
    ++i;
  }

  if (o.port == 0 || channels < 0 || version < 0 || deviceType < 0 || !haveUser ||
      !havePassword || o.config.clip.empty()) {
    *error = "--port, --channels, --version, --device-type, --user, --password and --clip "
             "are required";
    return false;
  }
  if (o.port + 2 * (o.sites - 1) + 1 > 65535) {
    *error = "ports beyond 65535";
    return false;
  }
  if (haveEnd && f.endAfterMs <= f.beginAfterMs) {
    *error = "--fault-end must come after --fault-at";
    return false;
  }
  o.config.channels = channels;
  o.config.version = version;
  o.config.deviceType = deviceType;
  *options = std::move(o);
  return true;
}

}  // namespace recsim
