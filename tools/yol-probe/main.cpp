// A small container of the playback control for the command line: creates the control by
// its ProgID through the COM layer and drives it through dispatch only, as the search
// program does.
//
//   yol-probe --connect HOST:PORT --user U --password-stdin [--month YYYY-MM]
//             [--day YYYY-MM-DD] [--play CH --at YYYY-MM-DDTHH:MM:SS --speed S --seconds N]
//   yol-probe --connect HOST:PORT --user U --password-stdin
//             --backup CH[,CH...] --from T --to T --folder DIR [--format avi|nsf]
//   yol-probe --connect HOST:PORT --direct --password-stdin
//             --backup CH[,CH...] --from T --to T --folder DIR [--format avi|nsf]
//
// S is 1, 2, 4, 8, 16, 32, -1, -2, -4, -8, -16, -32, pause or step. CH is a channel
// (0-based) shown alone, or "all": every channel of the recorder together in the smallest
// split that holds them, one play line each (for benchmarks). Times are the device's
// wall clock. The channels of the recorder are connected for search; then, one line per
// result:
//   month YYYY-MM status=N days=D,D,...
//   day YYYY-MM-DD ch=C status=N rows=24|25 recorded=HH:MM:SS-HH:MM:SS,...   (per channel)
//   play ch=C speed=S first=T last=T reports=N time_rate=R decoded=N fps=F ended=N
//   backup ch=C status=N file=PATH[,PATH...] reports=N last=T
//   lost ch=C   (when the control reports the loss of the channel's connection; "lost" for
//               the direct connection)
// (a backup connects the recorder for backup and backs the channels up one after the
// other, as the search program does; status is BackupChannelDone's, 1 when none came;
// reports and last tell the BackupTime events and the last time they carried). With
// --direct the recorder is reached by the direct device connection (ConnectDevice, the
// login id "sdvr") and each channel is backed up with StartBackup from --from up to --to,
// stopped as the program does once a reported position reaches --to, or ended when the
// recorder has sent the range; status is Notify 35's,
// reports and last tell the positions of Notify 36. A refused direct connection prints
//   connect HOST:PORT failed notify=N
// first and last are the first and last recorded positions reported (Unix seconds),
// time_rate the recorded seconds per second between them. Exit 0 when every step was
// answered, 1 when one was not, 2 for a bad command line.
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/com/cocreate.h"
#include "platform/com/text.h"
#include "platform/win/window.h"
#include "viewer/display/screen_stats.h"
#include "viewer/protocol/playback_codes.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace {

constexpr int kChannels = 16;
constexpr int kAnswerMs = 20000;  // the longest wait for one answer of the recorder
constexpr int kAllChannels = -2;  // --play all

struct Options {
  std::string host;
  int port = 0;
  std::string user;
  bool passwordStdin = false;
  int monthYear = 0, month = 0;                  // --month
  int dayYear = 0, dayMonth = 0, day = 0;        // --day
  int playChannel = -1;                          // --play: a channel, kAllChannels, -1 none
  int64_t at = 0;                                // --at, Unix seconds
  std::string speed;                             // --speed, as given
  int playCommand = -1;
  double seconds = 0;
  std::vector<int> backupChannels;               // --backup, in order
  int64_t from = 0, to = 0;                      // --from, --to
  std::string folder;                            // --folder
  int format = 0;                                // --format: 0 AVI, 2 NSF
  bool direct = false;                           // --direct
};

void Usage() {
  std::fprintf(stderr,
               "usage: yol-probe --connect HOST:PORT --user U --password-stdin [--month YYYY-MM]\n"
               "                 [--day YYYY-MM-DD] [--play CH --at YYYY-MM-DDTHH:MM:SS --speed S --seconds N]\n"
               "       yol-probe --connect HOST:PORT --user U --password-stdin\n"
               "                 --backup CH[,CH...] --from T --to T --folder DIR [--format avi|nsf]\n"
               "       yol-probe --connect HOST:PORT --direct --password-stdin\n"
               "                 --backup CH[,CH...] --from T --to T --folder DIR [--format avi|nsf]\n"
               "       S: 1 2 4 8 16 32 -1 -2 -4 -8 -16 -32 pause step; T: YYYY-MM-DDTHH:MM:SS\n");
}

bool ParseInt(const std::string& text, long low, long high, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// Unix seconds of a wall-clock date and time, taken as UTC (the device's clock).
int64_t WallClock(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int64_t>(timegm(&tm));
}

bool ValidDate(int y, int mo, int d) {
  if (y < 1971 || y > 2037 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  std::tm tm{};
  const time_t t = static_cast<time_t>(WallClock(y, mo, d));
  gmtime_r(&t, &tm);
  return tm.tm_mday == d;  // no 31st of a 30-day month
}

// "YYYY-MM", "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS": exactly these shapes.
bool ParseDateTime(const std::string& text, int parts, int v[6]) {
  const char* shapes[] = {"", "", "dddd-dd", "dddd-dd-dd", "", "", "dddd-dd-ddTdd:dd:dd"};
  const std::string shape = shapes[parts];
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
  }
  const size_t starts[] = {0, 5, 8, 11, 14, 17};
  const size_t lengths[] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < parts; ++i) v[i] = std::atoi(text.substr(starts[i], lengths[i]).c_str());
  return true;
}

// The play command of a speed: the code the control passes to the recorder.
int PlayCommandOf(const std::string& speed) {
  struct Entry {
    const char* text;
    int code;
  };
  static const Entry kSpeeds[] = {
      {"1", vmsproto::kPlayForward},      {"2", vmsproto::kPlayForward2x},   {"4", vmsproto::kPlayForward4x},
      {"8", vmsproto::kPlayForward8x},    {"16", vmsproto::kPlayForward16x}, {"32", vmsproto::kPlayForward32x},
      {"-1", vmsproto::kPlayRewind1x},    {"-2", vmsproto::kPlayRewind2x},   {"-4", vmsproto::kPlayRewind4x},
      {"-8", vmsproto::kPlayRewind8x},    {"-16", vmsproto::kPlayRewind16x}, {"-32", vmsproto::kPlayRewind32x},
      {"pause", vmsproto::kPlayPause},    {"step", vmsproto::kPlayStepForward},
  };
  for (const Entry& e : kSpeeds)
    if (speed == e.text) return e.code;
  return -1;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  bool havePlay = false, haveAt = false, haveSpeed = false, haveSeconds = false;
  bool haveFrom = false, haveTo = false, haveFolder = false, haveFormat = false;
  auto dateTime = [](const std::string& v, int64_t* out) {
    int parts[6] = {};
    if (!ParseDateTime(v, 6, parts) || !ValidDate(parts[0], parts[1], parts[2]) || parts[3] > 23 || parts[4] > 59 ||
        parts[5] > 59)
      return false;
    *out = WallClock(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    int parts[6] = {};
    if (a == "--connect") {
      if (!value(&v)) return false;
      const size_t colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon > 255) return false;
      o->host = v.substr(0, colon);
      if (!ParseInt(v.substr(colon + 1), 1, 65535, &o->port)) return false;
    } else if (a == "--user") {
      if (!value(&v) || v.size() > 255) return false;
      o->user = v;
    } else if (a == "--password-stdin") {
      o->passwordStdin = true;
    } else if (a == "--direct") {
      o->direct = true;
    } else if (a == "--month") {
      if (!value(&v) || !ParseDateTime(v, 2, parts) || !ValidDate(parts[0], parts[1], 1)) return false;
      o->monthYear = parts[0];
      o->month = parts[1];
    } else if (a == "--day") {
      if (!value(&v) || !ParseDateTime(v, 3, parts) || !ValidDate(parts[0], parts[1], parts[2])) return false;
      o->dayYear = parts[0];
      o->dayMonth = parts[1];
      o->day = parts[2];
    } else if (a == "--play") {
      if (!value(&v)) return false;
      if (v == "all") {
        o->playChannel = kAllChannels;
      } else if (!ParseInt(v, 0, kChannels - 1, &o->playChannel)) {
        return false;
      }
      havePlay = true;
    } else if (a == "--at") {
      if (!value(&v) || !ParseDateTime(v, 6, parts) || !ValidDate(parts[0], parts[1], parts[2]) || parts[3] > 23 ||
          parts[4] > 59 || parts[5] > 59)
        return false;
      o->at = WallClock(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
      haveAt = true;
    } else if (a == "--speed") {
      if (!value(&v)) return false;
      o->speed = v;
      o->playCommand = PlayCommandOf(v);
      if (o->playCommand < 0) return false;
      haveSpeed = true;
    } else if (a == "--seconds") {
      if (!value(&v)) return false;
      char* end = nullptr;
      o->seconds = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end != '\0' || !(o->seconds > 0 && o->seconds <= 3600)) return false;
      haveSeconds = true;
    } else if (a == "--backup") {
      if (!value(&v) || !o->backupChannels.empty()) return false;
      size_t pos = 0;
      while (pos <= v.size()) {
        const size_t comma = std::min(v.find(',', pos), v.size());
        int ch = 0;
        if (!ParseInt(v.substr(pos, comma - pos), 0, kChannels - 1, &ch)) return false;
        for (int seen : o->backupChannels)
          if (seen == ch) return false;
        o->backupChannels.push_back(ch);
        pos = comma + 1;
      }
    } else if (a == "--from") {
      if (!value(&v) || !dateTime(v, &o->from)) return false;
      haveFrom = true;
    } else if (a == "--to") {
      if (!value(&v) || !dateTime(v, &o->to)) return false;
      haveTo = true;
    } else if (a == "--folder") {
      if (!value(&v) || v.empty() || v.size() > 4095) return false;
      o->folder = v;
      haveFolder = true;
    } else if (a == "--format") {
      if (!value(&v) || (v != "avi" && v != "nsf")) return false;
      o->format = v == "avi" ? 0 : 2;
      haveFormat = true;
    } else {
      return false;
    }
  }
  // --backup needs its range and folder, they need it, and it goes alone.
  const bool backup = !o->backupChannels.empty();
  if (backup != haveFrom || backup != haveTo || backup != haveFolder || (haveFormat && !backup)) return false;
  if (backup && (o->to <= o->from || havePlay || o->month > 0 || o->day > 0)) return false;
  // --play needs all its companions, and they need it.
  if (havePlay != haveAt || havePlay != haveSpeed || havePlay != haveSeconds) return false;
  // --direct makes the backup steps only, and logs in with its own id.
  if (o->direct) return backup && o->user.empty() && !o->host.empty() && o->passwordStdin;
  return !o->host.empty() && !o->user.empty() && o->passwordStdin;
}

// What a call whose result is read gives when it fails.
constexpr LONG kNoAnswer = -1;

// Serves the control's messages until pred() holds; false after timeoutMs. pred is looked
// at every kPumpSliceMs: often enough for a step's answer, seldom enough that a backup of
// many minutes does not keep the thread waking for nothing.
constexpr unsigned kPumpSliceMs = 20;
bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    PumpMessagesFor(kPumpSliceMs);
  }
  return true;
}

std::string Clock(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// The recorded intervals of a day block: runs of set slotCount, as HH:MM:SS-HH:MM:SS (the end
// is the end of the run's last slot), and the rows in use.
std::string RecordedIntervals(const uint8_t* block, size_t size, int* rows) {
  std::string out;
  int runStart = -1;
  const int slotCount = vmsproto::kDayRows * vmsproto::kDaySlotsPerRow;
  *rows = 24;
  for (int s = 0; s <= slotCount; ++s) {
    bool set = false;
    if (s < slotCount) {
      const size_t byte = static_cast<size_t>(s / vmsproto::kDaySlotsPerRow) * vmsproto::kDayRowBytes +
                          static_cast<size_t>(s % vmsproto::kDaySlotsPerRow) / 8;
      set = byte < size && (block[byte] >> (s % 8) & 1) != 0;
      if (set && s / vmsproto::kDaySlotsPerRow == 24) *rows = 25;
    }
    if (set && runStart < 0) runStart = s;
    if (!set && runStart >= 0) {
      if (!out.empty()) out += ",";
      out += Clock(runStart * vmsproto::kDaySlotSeconds) + "-" + Clock(s * vmsproto::kDaySlotSeconds);
      runStart = -1;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, &opt)) {
    Usage();
    return 2;
  }
  // Each line goes out as it is printed, also into a pipe or a file: an event's line (a
  // loss) is read when the event comes, not at the run's end.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string password;
  if (!std::getline(std::cin, password)) password.clear();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.size() > 255) {
    Usage();
    return 2;
  }

  // Past a file-size limit a write fails (and the backup with it) instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  CoInitialize(nullptr);

  const RECT rc{0, 0, 940, 520};
  // The control's window is a child of the host's own container window.
  AxHost control;
  const HRESULT hr = control.Create(yol::kYolProgId, nullptr, nullptr, rc);
  if (FAILED(hr)) {
    std::fprintf(stderr, "yol-probe: cannot create %s: 0x%08X (is the control registered?)\n",
                 Utf16ToUtf8(yol::kYolProgId).c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  IVmsScreenStats* stats = nullptr;
  if (FAILED(control.QueryControl(IID_IVmsScreenStats, reinterpret_cast<void**>(&stats)))) stats = nullptr;

  // What the events told.
  uint32_t connected = 0, failed = 0, lost = 0;
  int monthStatus = 1;  // 1: no answer yet
  bool monthDone = false;
  std::vector<int> dayStatus(kChannels, 1);
  std::vector<bool> dayDone(kChannels, false);
  // Per played channel: its reports, the first and last with their moments, its ends and
  // refusals.
  struct Played {
    int reports = 0, ended = 0, refused = 0;
    LONG firstTime = 0, lastTime = 0;
    qint64 firstMs = 0, lastMs = 0;
  };
  std::vector<Played> played(kChannels);
  struct BackedUp {
    bool done = false;
    int status = 1;
    int reports = 0;
    LONG last = 0;
    qint64 lastMs = 0;
  };
  std::vector<BackedUp> backedUp(kChannels);
  // The direct connection's outcome: its channel count once logged in, the refusal's
  // Notify code, a loss.
  struct Direct {
    int channels = 0;
    int refused = 0;
    bool lost = false;
  } direct;
  const int purpose = opt.backupChannels.empty() ? yol::kPurposeSearch : yol::kPurposeBackup;
  uint32_t playMask = 0;
  QElapsedTimer clock;
  clock.start();

  const HRESULT advised = control.Advise(yol::DIID__DYolCtrlEvents, [&](DISPID id, const std::vector<LONG>& a) {
    const LONG ch = a.empty() ? -1 : a[0];
    const bool channelOk = ch >= 0 && ch < kChannels;
    switch (id) {
      case yol::kChannelConnected:
        if (channelOk) connected |= 1u << ch;
        break;
      case yol::kRtspConnectFailed:
        if (channelOk) failed |= 1u << ch;
        if (a.size() == 2 && ch == 0) std::printf("connect failed ch=0 code=%d\n", a[1]);
        break;
      case yol::kNetworkLost:
        if (channelOk) std::printf("lost ch=%d\n", ch), lost |= 1u << ch;
        break;
      case yol::kMonthSearchDone:
        if (a.size() == 2) monthStatus = a[1], monthDone = true;
        break;
      case yol::kDaySearchDone:
        if (channelOk && a.size() == 2) dayStatus[ch] = a[1], dayDone[ch] = true;
        break;
      case yol::kPlayTime:
        if (a.size() == 4 && channelOk && (playMask >> ch & 1u)) {
          Played& p = played[ch];
          if (p.reports == 0) p.firstTime = a[1], p.firstMs = clock.elapsed();
          p.lastTime = a[1];
          p.lastMs = clock.elapsed();
          ++p.reports;
        }
        break;
      case yol::kBackupChannelDone:
        if (channelOk && a.size() == 3) backedUp[ch].status = a[2], backedUp[ch].done = true;
        break;
      case yol::kBackupTime:
        if (channelOk && a.size() == 5) {
          ++backedUp[ch].reports;
          backedUp[ch].last = a[1];
          backedUp[ch].lastMs = clock.elapsed();
        }
        break;
      case yol::kPlaybackEnded:
        if (channelOk && (playMask >> ch & 1u)) ++played[ch].ended;
        break;
      case yol::kNotify:
        if (a.size() != 3) break;
        if (a[0] == yol::kNotifyPlaybackRefused && a[1] >= 0 && a[1] < kChannels && (playMask >> a[1] & 1u))
          ++played[a[1]].refused;
        if (!opt.direct) break;
        switch (a[0]) {
          case yol::kNotifyDirectLoggedIn:
            direct.channels = std::clamp<int>(a[1], 1, kChannels);
            break;
          case yol::kNotifyDirectWrongPassword:
          case yol::kNotifyDirectFailed:
          case yol::kNotifyDirectRefused:
          case yol::kNotifyDirectConnectLimit:
            direct.refused = a[0];
            break;
          case yol::kNotifyDirectLost:
            std::printf("lost\n");
            direct.lost = true;
            break;
          case yol::kNotifyDirectBackupPosition:
            if (a[2] >= 0 && a[2] < kChannels) {
              BackedUp& b = backedUp[a[2]];
              ++b.reports;
              b.last = a[1];
              b.lastMs = clock.elapsed();
            }
            break;
          case yol::kNotifyDirectBackupDone:
            if (a[1] >= 0 && a[1] < kChannels) backedUp[a[1]].status = a[2], backedUp[a[1]].done = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  });
  if (FAILED(advised)) std::fprintf(stderr, "yol-probe: cannot subscribe to the events\n");

  bool allAnswered = true;
  auto finish = [&](int code) {
    std::fflush(stdout);
    if (stats) stats->Release();
    control.Destroy();
    CoFreeUnusedLibraries();
    CoUninitialize();
    return code;
  };

  namespace fs = std::filesystem;
  auto filesIn = [&] {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(opt.folder, ec), end; !ec && it != end; it.increment(ec))
      names.insert(it->path().string());
    return names;
  };
  auto newFiles = [&](const std::set<std::string>& before) {
    std::string files;
    for (const std::string& f : filesIn()) {
      if (before.count(f) != 0) continue;
      if (!files.empty()) files += ",";
      files += f;
    }
    return files;
  };

  if (opt.direct) {
    // One device connection; each channel from --from until a position reaches --to (the
    // program's stop) or the recorder has nothing more on the day.
    {
      const AxText pwd(password), addr(opt.host);
      control.CallLong(yol::kConnectDevice, {addr.Arg(), AxLong(opt.port), AxLong(1), pwd.Arg()});
    }
    WaitFor([&] { return direct.channels > 0 || direct.refused != 0 || direct.lost; }, kAnswerMs);
    if (direct.channels == 0) {
      std::printf("connect %s:%d failed notify=%d\n", opt.host.c_str(), opt.port, direct.refused);
      return finish(1);
    }
    std::printf("connected channels=%d version=%d model=%d\n", direct.channels,
                control.CallLong(yol::kGetProtocolVersion, {AxLong(0)}, kNoAnswer),
                control.CallLong(yol::kGetModelCode, {AxLong(0)}, kNoAnswer));
    std::fflush(stdout);
    control.CallLong(yol::kSetBackupFormat, {AxLong(opt.format)});
    const AxText folder(opt.folder), none(u"");
    auto stop = [&] {
      control.CallLong(yol::kStartBackup, {AxLong(0), AxLong(0), AxLong(0), none.Arg(), AxLong(0), AxLong(0), AxLong(0)});
      control.CallLong(yol::kPlayControl, {AxLong(vmsproto::kPlayStop), AxLong(0)});
    };
    for (int ch : opt.backupChannels) {
      const std::set<std::string> before = filesIn();
      if (ch >= direct.channels || direct.lost) {
        std::printf("backup ch=%d status=1 file= not connected\n", ch);
        allAnswered = false;
        continue;
      }
      BackedUp& b = backedUp[ch];
      const LONG r = control.CallLong(yol::kStartBackup,
                                      {AxLong(ch), AxLong(ch), AxLong(static_cast<LONG>(opt.from)), folder.Arg(),
                                       AxLong(static_cast<LONG>(opt.to)), AxLong(0), AxLong(1)},
                                      kNoAnswer);
      if (r == 1) {
        qint64 since = clock.elapsed();
        int seen = 0;
        bool stopped = false;
        WaitFor(
            [&] {
              if (b.reports != seen) seen = b.reports, since = clock.elapsed();
              if (!stopped && b.reports > 0 && b.last >= opt.to) {
                stop();
                stopped = true;
              }
              return b.done || direct.lost || clock.elapsed() - since > kAnswerMs;
            },
            24 * 3600 * 1000);
        if (!b.done && !direct.lost) stop();
      }
      std::printf("backup ch=%d status=%d file=%s reports=%d last=%d\n", ch, r == 1 ? b.status : -1,
                  newFiles(before).c_str(), b.reports, b.last);
      std::fflush(stdout);
      allAnswered = allAnswered && b.done && b.status == 0;
    }
    control.CallLong(yol::kDisconnectDevice, {});
    return finish(allAnswered ? 0 : 1);
  }

  // Channel 0 first: its login tells the channel count; then the others.
  const AxText user(opt.user), pwd(password), addr(opt.host);
  auto connect = [&](int ch) {
    control.CallLong(yol::kConnectChannel, {user.Arg(), pwd.Arg(), addr.Arg(), AxLong(opt.port), AxLong(1),
                                            AxLong(1), AxLong(purpose), AxLong(ch)});
  };
  connect(0);
  if (!WaitFor([&] { return (connected | failed) & 1u; }, kAnswerMs) || !(connected & 1u)) {
    std::printf("connect %s:%d failed\n", opt.host.c_str(), opt.port);
    return finish(1);
  }
  LONG channels = control.CallLong(yol::kGetChannelCount, {AxLong(0)}, kNoAnswer);
  if (channels < 1 || channels > kChannels) channels = 1;
  for (int ch = 1; ch < channels; ++ch) connect(ch);
  const uint32_t all = channels >= 32 ? ~0u : (1u << channels) - 1;
  WaitFor([&] { return ((connected | failed) & all) == all; }, kAnswerMs);
  const LONG version = control.CallLong(yol::kGetProtocolVersion, {AxLong(0)}, kNoAnswer);
  std::printf("connected channels=%d version=%d model=%d\n", channels, version,
              control.CallLong(yol::kGetModelCode, {AxLong(0)}, kNoAnswer));
  std::fflush(stdout);

  if (!opt.backupChannels.empty()) {
    const AxText folder(opt.folder);
    for (int ch : opt.backupChannels) {
      const std::set<std::string> before = filesIn();
      if ((connected & (1u << ch)) == 0) {
        std::printf("backup ch=%d status=1 file= not connected\n", ch);
        allAnswered = false;
        continue;
      }
      BackedUp& b = backedUp[ch];
      const LONG r = control.CallLong(yol::kStartRemoteBackup,
                                      {AxLong(ch), AxLong(static_cast<LONG>(opt.from)),
                                       AxLong(static_cast<LONG>(opt.to)), folder.Arg(), AxLong(0), AxLong(0),
                                       AxLong(opt.format), AxLong(1)},
                                      kNoAnswer);
      // The run ends with BackupChannelDone; while BackupTime events come it is alive.
      if (r == 0) {
        qint64 since = clock.elapsed();
        LONG seen = 0;
        WaitFor(
            [&] {
              if (b.reports != seen) seen = b.reports, since = clock.elapsed();
              return b.done || (lost >> ch & 1u) || clock.elapsed() - since > kAnswerMs;
            },
            24 * 3600 * 1000);
      }
      std::printf("backup ch=%d status=%d file=%s reports=%d last=%d\n", ch, r == 0 ? b.status : r,
                  newFiles(before).c_str(), b.reports, b.last);
      std::fflush(stdout);
      allAnswered = allAnswered && b.done && b.status == 0;
    }
  }

  if (opt.month > 0) {
    const int64_t t = WallClock(opt.monthYear, opt.month, 1);
    control.CallLong(yol::kSearchMonth, {AxLong(0), AxLong(static_cast<LONG>(t))});
    const bool answered = WaitFor([&] { return monthDone; }, kAnswerMs);
    allAnswered = allAnswered && answered;
    const LONG mask = answered ? control.CallLong(yol::kGetMonthResult, {AxLong(0)}, kNoAnswer) : 0;
    std::string days;
    for (int d = 0; d < 31; ++d) {
      if (mask > 0 && (static_cast<uint32_t>(mask) >> d & 1u)) {
        if (!days.empty()) days += ",";
        days += std::to_string(d + 1);
      }
    }
    std::printf("month %04d-%02d status=%d days=%s\n", opt.monthYear, opt.month, answered ? monthStatus : 1,
                days.c_str());
    std::fflush(stdout);
  }

  if (opt.day > 0) {
    const int64_t t = WallClock(opt.dayYear, opt.dayMonth, opt.day);
    for (int ch = 0; ch < channels; ++ch)
      if (connected & (1u << ch)) control.CallLong(yol::kSearchDay, {AxLong(ch), AxLong(static_cast<LONG>(t))});
    for (int ch = 0; ch < channels; ++ch) {
      if ((connected & (1u << ch)) == 0) continue;
      const bool answered = WaitFor([&] { return dayDone[ch]; }, kAnswerMs);
      allAnswered = allAnswered && answered;
      BSTR block = nullptr;
      VARIANT ref;
      VariantInit(&ref);
      ref.vt = VT_BYREF | VT_BSTR;
      ref.pbstrVal = &block;
      int rows = 24;
      std::string recorded;
      if (answered && control.CallLong(yol::kGetDayResult, {AxLong(ch), ref}, kNoAnswer) == 1 && block) {
        recorded = RecordedIntervals(reinterpret_cast<const uint8_t*>(block), SysStringByteLen(block), &rows);
      }
      SysFreeString(block);
      std::printf("day %04d-%02d-%02d ch=%d status=%d rows=%d recorded=%s\n", opt.dayYear, opt.dayMonth, opt.day, ch,
                  answered ? dayStatus[ch] : 1, rows, recorded.c_str());
    }
    std::fflush(stdout);
  }

  if (opt.playChannel != -1) {
    // One channel alone, or all of them in the smallest split that holds them.
    int split = 1, first = 0;
    if (opt.playChannel == kAllChannels) {
      playMask = connected & all;
      for (int k : {1, 4, 9, 10, 16}) {
        split = k;
        if (k >= channels) break;
      }
    } else {
      playMask = connected & (1u << opt.playChannel);
      first = opt.playChannel;
    }
    if (playMask == 0) {
      std::printf("play speed=%s not connected\n", opt.speed.c_str());
      return finish(1);
    }
    control.CallLong(yol::kSetSplit, {AxLong(first), AxLong(split)});
    control.CallLong(yol::kSetChannelMask, {AxLong(2), AxLong(static_cast<LONG>(playMask))});
    std::vector<VmsScreenStats> before(kChannels), now(kChannels);
    std::vector<LONG> decodedAtFirst(kChannels, -1);
    std::vector<qint64> firstPictureMs(kChannels, 0);
    auto sample = [&] {
      for (int ch = 0; ch < kChannels; ++ch) {
        if (!(playMask >> ch & 1u) || !stats || FAILED(stats->GetScreenStats(ch, &now[ch]))) continue;
        if (decodedAtFirst[ch] < 0 && now[ch].decoded > before[ch].decoded) {
          decodedAtFirst[ch] = now[ch].decoded;
          firstPictureMs[ch] = clock.elapsed();
        }
      }
    };
    for (int ch = 0; ch < kChannels; ++ch)
      if ((playMask >> ch & 1u) && stats) stats->GetScreenStats(ch, &before[ch]);
    const qint64 startMs = clock.elapsed();
    const int lowest = __builtin_ctz(playMask);
    if (version >= 8) {
      control.CallLong(yol::kStartPlaybackMulti,
               {AxLong(lowest), AxLong(static_cast<LONG>(opt.at)), AxLong(0), AxLong(opt.playCommand), AxLong(0),
                AxLongLong(static_cast<LONGLONG>(playMask))});
    } else {
      for (int ch = 0; ch < kChannels; ++ch) {
        if (!(playMask >> ch & 1u)) continue;
        control.CallLong(yol::kStartPlayback,
                 {AxLong(ch), AxLong(static_cast<LONG>(opt.at)), AxLong(0), AxLong(opt.playCommand)});
      }
    }
    // The decoded counts are taken from each screen's first picture on, as they come.
    WaitFor(
        [&] {
          sample();
          return clock.elapsed() - startMs >= static_cast<qint64>(opt.seconds * 1000);
        },
        static_cast<int>(opt.seconds * 1000) + 1000);
    sample();
    const qint64 endMs = clock.elapsed();
    const bool stillRequest = opt.playCommand == vmsproto::kPlayPause;
    for (int ch = 0; ch < kChannels; ++ch) {
      if (!(playMask >> ch & 1u)) continue;
      const Played& p = played[ch];
      const LONG decoded = now[ch].decoded - before[ch].decoded;
      double fps = 0;
      if (decodedAtFirst[ch] >= 0 && endMs > firstPictureMs[ch])
        fps = (now[ch].decoded - decodedAtFirst[ch]) * 1000.0 / static_cast<double>(endMs - firstPictureMs[ch]);
      double rate = 0;
      if (p.reports >= 2 && p.lastMs > p.firstMs)
        rate = (p.lastTime - p.firstTime) * 1000.0 / static_cast<double>(p.lastMs - p.firstMs);
      std::printf("play ch=%d speed=%s first=%d last=%d reports=%d time_rate=%.3f decoded=%d fps=%.1f ended=%d\n", ch,
                  opt.speed.c_str(), p.firstTime, p.lastTime, p.reports, rate, decoded, fps, p.ended);
      if (p.refused > 0) std::printf("play ch=%d refused=%d\n", ch, p.refused);
      allAnswered = allAnswered && p.refused == 0 && (stillRequest || p.reports > 0 || p.ended > 0 || decoded > 0);
    }
  }
  return finish(allAnswered ? 0 : 1);
}
