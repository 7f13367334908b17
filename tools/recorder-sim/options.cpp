/*
 * Turns recorder-sim's arguments into ProgramOptions. ParseProgramOptions first scans for --help,
 * then walks the arguments in order: flags stand alone, and every other option takes the next
 * argument as its value, checked by one of the small parsers above it (bounded numbers, reply
 * codes, channel lists, device time ranges, the daylight saving change). Everything is built in a
 * local copy. The checks that tie options together (required options, the last port, the fault
 * window, channels named beyond --channels) run only after the loop, so the order of the options
 * never matters. The caller's ProgramOptions is written only on success or for --help.
 */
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
  // The minus sign is taken off before the length test, so a negative number may also have ten
  // digits; ten digits never overflow long long, and the range test comes only after the whole
  // value is read.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // A lone "-" leaves nothing after the sign and fails here.
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  // Leading zeros pass: "007" within 1..255 gives 7, and "-0" gives 0. *value is written only
  // after this test, so a failed parse leaves the caller's default in place.
  if (v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// The word "describe" is taken only where describeToo is set (--oversized) and becomes -1, the
// value the DESCRIBE reply tests for; any other text must be one of kReplyCodes.
bool ParseReplyCode(std::string_view text, bool describeToo, int* value) {
  if (describeToo && text == "describe") {
    *value = -1;
    return true;
  }
  int code = 0;
  // A number in 1..255 that is not in the table, such as 21, is refused like a malformed one.
  if (!ParseNumber(text, 1, 255, &code) ||
      std::find(kReplyCodes.begin(), kReplyCodes.end(), code) == kReplyCodes.end()) {
    return false;
  }
  *value = code;
  return true;
}

// "N" or "N-M" items separated by commas, channels 1..kMaxChannels: bit N-1 of the mask.
bool ParseChannelList(std::string_view text, uint32_t* mask) {
  // Example: "1,3-5" sets bits 0, 2, 3 and 4, mask 0x1D. An empty text, an empty item ("1,,2" or a
  // trailing comma) or a blank fails, and *mask stays as it was.
  uint32_t bits = 0;
  for (;;) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    // Without a dash the item is one channel. With a dash, the second number's lower bound is the
    // first, so "5-3" fails and "3-3" is channel 3 alone; "-3" is refused by the dash test before
    // ParseNumber could read it as a negative number.
    if (dash == std::string_view::npos) {
      if (!ParseNumber(item, 1, kMaxChannels, &first)) return false;
      last = first;
    } else if (dash == 0 || !ParseNumber(item.substr(0, dash), 1, kMaxChannels, &first) ||
               !ParseNumber(item.substr(dash + 1), first, kMaxChannels, &last)) {
      return false;
    }
    // Overlapping or repeated channels just set the same bits again.
    for (int ch = first; ch <= last; ++ch) bits |= 1u << (ch - 1);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  *mask = bits;
  return true;
}

// "FROM/TO", two device times, FROM before TO.
bool ParseTimeRange(std::string_view text, int64_t* from, int64_t* to) {
  // The text is split at the first slash; a missing slash fails before any time is read, and equal
  // times fail because FROM must be strictly earlier.
  const size_t slash = text.find('/');
  return slash != std::string_view::npos && ParseDeviceTime(text.substr(0, slash), from) &&
         ParseDeviceTime(text.substr(slash + 1), to) && *from < *to;
}

// "CHANNELS@FROM/TO".
bool ParseRecord(std::string_view text, uint32_t* mask, int64_t* from, int64_t* to) {
  // Split at the first '@': "1-4@FROM/TO" gives the channel list "1-4" and the range after it.
  const size_t at = text.find('@');
  return at != std::string_view::npos && ParseChannelList(text.substr(0, at), mask) &&
         ParseTimeRange(text.substr(at + 1), from, to);
}

// "BEGIN/END": both on the hour, on different days; the change back not at midnight.
bool ParseDst(std::string_view text, DstChange* dst) {
  int64_t begin = 0;
  int64_t end = 0;
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos || !ParseDeviceTime(text.substr(0, slash), &begin) ||
      !ParseDeviceTime(text.substr(slash + 1), &end)) {
    return false;
  }
  // Times are in seconds: both must fall on an hour boundary, END must not fall at a midnight, and
  // t / 86400 must differ between them. Example: 7200/90000 passes (day 0 at 2 h, day 1 at 1 h),
  // while 7200/10800 fails as the same day.
  if (begin % 3600 != 0 || end % 3600 != 0 || end % 86400 == 0 || begin / 86400 == end / 86400) {
    return false;
  }
  // dst is written only after every check passes.
  dst->begin = begin;
  dst->end = end;
  return true;
}

}  // namespace

std::string ProgramUsage() {
  return "usage: recorder-sim --port P [--sites N] --channels C --version V --device-type T\n"
         "                    --user U --password W --clip FILE [--audio] [--discovery]\n"
         "                    [ARCHIVE] [FAULTS] [EVENTS]\n"
         "       recorder-sim --help\n"
         "Serves N recorders (default 1) on 127.0.0.1 ports P, P+2, P+4...; each also takes the\n"
         "audio uplink on its port + 1.\n"
         "  --discovery            answer the LAN finder's probes on UDP port 5445 (every\n"
         "                         interface) for each recorder\n"
         "  --no-authority CHANNELS  the user may not back these channels up (1-based: 3, 1-4,\n"
         "                         1,3-5): the login's and the status record's flag\n"
         "KEY UNITS (as some cameras send them):\n"
         "  --sps-ahead            the SPS once more, in a STAP-A of its own, before each key\n"
         "                         unit (which then reads SPS, SPS, PPS, IDR)\n"
         "  --sei-before-pps       an SEI (recovery point) between the SPS and the PPS\n"
         "ARCHIVE (times YYYY-MM-DDTHH:MM:SS of the device clock, standard time):\n"
         "  --record CHANNELS@FROM/TO  channels (1-based: 3, 1-4, 1,3-5) recorded from FROM\n"
         "                         to TO, played back from the clip; repeatable\n"
         "  --dst BEGIN/END        daylight saving from BEGIN (wall clock, on the hour) to END\n"
         "                         (daylight time, on the hour), on two different days\n"
         "FAULTS (times in ms after the first connection):\n"
         "  --drop-after MS        close every connection hard, once, MS after it\n"
         "  --stall                answer nothing and send no media\n"
         "  --login-result R       every login gets result R (-128..-1: -3 refused, -4 busy)\n"
         "  --lying-length CODE    binary reply CODE claims 64 bytes more than it has\n"
         "  --oversized CODE       reply CODE (or 'describe') announces 10,000,000 bytes\n"
         "  --garbage-interleaved  a short channel-0 frame and stray bytes before each video\n"
         "  --no-user-agent        OPTIONS replies without a User-Agent line\n"
         "  --drop-every N         every Nth RTP video packet of a stream is lost\n"
         "  --backup-speed N       a Backup stream sends its range at N times the recorded\n"
         "                         rate (1..64, default 16)\n"
         "  --busy N               the next N month, day and play requests (33, 35, 25) are\n"
         "                         answered busy (-4)\n"
         "  --fault-at MS          the faults but --drop-after begin MS after it (default 0)\n"
         "  --fault-end MS         and end MS after it (default never)\n"
         "EVENTS:\n"
         "  --motion-period S      motion on channel 1 for the first half of every S seconds\n"
         "                         (S 2..86400), from the start\n";
}

bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error) {
  // Filled here and moved into *options only at the end, so a failure leaves the caller's options
  // as they were.
  ProgramOptions o;
  // -1 marks a required option not yet given; 0 is a valid version and device type, so 0 cannot
  // serve as the marker the way it does for the port.
  int channels = -1;
  int version = -1;
  int deviceType = -1;
  bool haveUser = false;
  bool havePassword = false;
  bool haveEnd = false;
  int records = 0;
  uint32_t recordedChannels = 0;
  Faults& f = o.config.faults;

  // Only the usage is asked for: nothing else is needed or checked.
  for (const std::string& arg : args) {
    // The scan comes before any parsing, so help wins over an unknown or malformed option anywhere
    // in the list.
    if (arg == "--help" || arg == "-h") {
      *options = ProgramOptions{};
      options->help = true;
      return true;
    }
  }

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
    } else if (arg == "--sps-ahead") {
      o.config.keyUnits.spsAhead = true;
      continue;
    } else if (arg == "--sei-before-pps") {
      o.config.keyUnits.seiBeforePps = true;
      continue;
    }

    // An option that needs a value but is the last argument leaves ok false and is reported as a
    // missing value.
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
      // --user and --password take any text, an empty one too; only their presence is required,
      // and when one is given twice the last wins.
      if (ok) o.config.user.assign(value);
      haveUser = ok;
    } else if (arg == "--password") {
      if (ok) o.config.password.assign(value);
      havePassword = ok;
    } else if (arg == "--clip") {
      // An empty clip path is refused here, and the required-option check below tests it as well.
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
    } else if (arg == "--record") {
      uint32_t mask = 0;
      int64_t from = 0;
      int64_t to = 0;
      // The count rises before the value is parsed, so the 257th --record fails even when it is
      // well formed.
      ok = ok && ++records <= kMaxRecords && ParseRecord(value, &mask, &from, &to);
      if (ok) {
        // All masks are collected for the test against --channels after the loop, since --channels
        // may come after --record.
        recordedChannels |= mask;
        o.config.archive.Add(mask, from, to);
      }
    } else if (arg == "--dst") {
      DstChange dst;
      ok = ok && ParseDst(value, &dst);
      if (ok) o.config.archive.SetDst(dst);
    } else if (arg == "--no-authority") {
      // A second --no-authority replaces the first list rather than adding to it.
      ok = ok && ParseChannelList(value, &o.config.noAuthority);
    } else if (arg == "--backup-speed") {
      ok = ok && ParseNumber(value, 1, kMaxBackupSpeed, &o.config.backupSpeed);
    } else if (arg == "--busy") {
      ok = ok && ParseNumber(value, 1, kMaxDropEvery, &f.busyAnswers);
    } else if (arg == "--motion-period") {
      ok = ok && ParseNumber(value, kMinMotionPeriodS, kMaxMotionPeriodS, &o.motionPeriodS);
    } else if (arg == "--fault-at") {
      ok = ok && ParseNumber(value, 0, kMaxOptionMs, &f.beginAfterMs);
    } else if (arg == "--fault-end") {
      // haveEnd records that an end was given, so the order check below runs only then.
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
    // Steps over the value just consumed.
    ++i;
  }

  // Port 0 means --port was never given, as ParseNumber accepts only 1..65535 for it.
  if (o.port == 0 || channels < 0 || version < 0 || deviceType < 0 || !haveUser ||
      !havePassword || o.config.clip.empty()) {
    *error = "--port, --channels, --version, --device-type, --user, --password and --clip "
             "are required";
    return false;
  }
  // Each site takes its RTSP port and the port above it: with port 65530 and 3 sites the last
  // audio port is 65530 + 4 + 1 = 65535, which is allowed; a fourth site would need 65537.
  if (o.port + 2 * (o.sites - 1) + 1 > 65535) {
    *error = "ports beyond 65535";
    return false;
  }
  // A given --fault-end must be later than --fault-at: with --fault-at 500, --fault-end 500 fails
  // and 501 passes.
  if (haveEnd && f.endAfterMs <= f.beginAfterMs) {
    *error = "--fault-end must come after --fault-at";
    return false;
  }
  // Bit N-1 of the mask is channel N: with --channels 4, a mask naming channel 5 (bit 4, 0x10)
  // shifted right by 4 leaves 1 and fails.
  if (recordedChannels >> channels != 0) {
    *error = "--record names a channel beyond --channels";
    return false;
  }
  if (o.config.noAuthority >> channels != 0) {
    *error = "--no-authority names a channel beyond --channels";
    return false;
  }
  o.config.channels = channels;
  o.config.version = version;
  o.config.deviceType = deviceType;
  *options = std::move(o);
  return true;
}

}  // namespace recsim
