// A small container of the viewer control for the command line: creates the control by
// its ProgID through the COM layer, prints every event it fires, and drives it through
// dispatch only, as the clients do.
//
//   vms-probe [--connect HOST:PORT ...] [--user U --password W] [--type T] [--live]
//             [--screens N] [--split M] [--window] [--snapshot FILE] [--seconds S]
//             [--until-decoded P] [--until-reconnected P]
//   vms-probe --discover [--target ADDRESS ...]
//
// --discover searches the LAN for recorders with the clients' finder and prints one line
// per device that answers (address=A port=P mac=M model=X), then found=N. The probe goes
// to each --target (replacing the default targets: the settings' [NetFinder] Targets, else
// the broadcast address of every interface).
//
// Each --connect adds a site (site index = order). With --screens N the first N channels
// of the connected sites are placed on screens 0..N-1 as each site reports status 1, and
// their live video is switched on. At the end one line per placed screen gives its
// decoding: screen=K site=S ch=C decoded=N fps=F dropped=D errors=E (E: units whose decoding
// reported damaged data), then the total. The run lasts
// S seconds; with --until-decoded it ends earlier, once each of the N screens has decoded
// P pictures. A site that logs in again after a lost connection (status 5, then 1) has
// reconnected: its screens' lines give the reconnects and the pictures decoded since the
// last one (reconnects=R after_reconnect=A), and --until-reconnected ends the run once
// each of the N screens has decoded P pictures after a reconnect of its site.
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/netfind/brask_netfind.h"

#include "platform/ax/axhost.h"
#include "platform/com/cocreate.h"
#include "platform/com/text.h"
#include "platform/win/window.h"
#include "viewer/display/screen_stats.h"
#include "viewer/guids.h"
#include "viewer/vms_status.h"

namespace {

// DISPIDs of the methods the probe calls.
enum : DISPID {
  kConnect = 1,
  kSetSplitMode = 3,
  kGetMaxVideo = 8,
  kSetSplitChannel = 9,
  kLiveVideoTransfer = 12,
  kCapture = 70,
};

constexpr int kMaxSites = 64;
constexpr int kMaxScreens = 64;
constexpr int kMaxPictures = 1000000;

struct Site {
  std::string host;
  int port = 0;
};

struct Options {
  std::vector<Site> sites;
  std::string user;
  std::string password;
  int type = 0;
  int mode = 0;
  double seconds = 0;
  int screens = 0;
  int split = 0;
  int untilDecoded = 0;
  int untilReconnected = 0;
  bool window = false;
  std::string snapshot;
  bool discover = false;
  std::vector<std::string> targets;
};

void Usage() {
  std::fprintf(stderr,
               "usage: vms-probe [--connect HOST:PORT ...] [--user U --password W] [--type T] [--live]\n"
               "                 [--screens N] [--split M] [--window] [--snapshot FILE] [--seconds S]\n"
               "                 [--until-decoded P] [--until-reconnected P]\n"
               "       vms-probe --discover [--target ADDRESS ...]\n");
}

bool ParseInt(const char* text, long low, long high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--connect") {
      if (!value(&v) || o->sites.size() >= kMaxSites) return false;
      const std::string hp = v;
      const size_t colon = hp.rfind(':');
      if (colon == std::string::npos || colon == 0) return false;
      Site s;
      s.host = hp.substr(0, colon);
      if (!ParseInt(hp.c_str() + colon + 1, 1, 65535, &s.port)) return false;
      o->sites.push_back(s);
    } else if (a == "--user") {
      if (!value(&v)) return false;
      o->user = v;
    } else if (a == "--password") {
      if (!value(&v)) return false;
      o->password = v;
    } else if (a == "--type") {
      if (!value(&v) || !ParseInt(v, -1000000, 1000000, &o->type)) return false;
    } else if (a == "--live") {
      o->mode = 1;
    } else if (a == "--screens") {
      if (!value(&v) || !ParseInt(v, 0, kMaxScreens, &o->screens)) return false;
    } else if (a == "--split") {
      if (!value(&v) || !ParseInt(v, 1, 64, &o->split)) return false;
    } else if (a == "--until-decoded") {
      if (!value(&v) || !ParseInt(v, 1, kMaxPictures, &o->untilDecoded)) return false;
    } else if (a == "--until-reconnected") {
      if (!value(&v) || !ParseInt(v, 1, kMaxPictures, &o->untilReconnected)) return false;
    } else if (a == "--window") {
      o->window = true;
    } else if (a == "--discover") {
      o->discover = true;
    } else if (a == "--target") {
      in_addr address{};
      if (!value(&v) || inet_pton(AF_INET, v, &address) != 1 || o->targets.size() >= 64) return false;
      o->targets.emplace_back(v);
    } else if (a == "--snapshot") {
      if (!value(&v) || *v == '\0') return false;
      o->snapshot = v;
    } else if (a == "--seconds") {
      if (!value(&v)) return false;
      char* end = nullptr;
      o->seconds = std::strtod(v, &end);
      if (end == v || *end != '\0' || !(o->seconds >= 0 && o->seconds <= 86400)) return false;
    } else {
      return false;
    }
  }
  return o->targets.empty() || o->discover;
}

// The finder's devices, printed as they come.
class FinderWindow : public Window {
 public:
  ~FinderWindow() override {
    if (Handle()) Destroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg != netfind::UM_NETFINDER_DEVICE || lParam == 0) return Window::WindowProc(msg, wParam, lParam);
    const auto* d = reinterpret_cast<const netfind::NetFinderDevice*>(lParam);
    std::printf("address=%.*s port=%u mac=%.*s model=%.*s\n", static_cast<int>(strnlen(d->address, sizeof(d->address))),
                d->address, d->port, static_cast<int>(strnlen(d->mac, sizeof(d->mac))), d->mac,
                static_cast<int>(strnlen(d->model, sizeof(d->model))), d->model);
    std::fflush(stdout);
    ++found;
    return 1;
  }
  int found = 0;
};

int Discover(const Options& opt) {
  FinderWindow window;
  window.Create(nullptr, RECT{0, 0, 0, 0});
  BraskSetTargets(opt.targets);
  if (BraskDiscover(window.Handle()) != 1) {
    std::fprintf(stderr, "vms-probe: the search could not start\n");
    return 1;
  }
  PumpMessagesFor(netfind::kSearchMs + 500);
  BraskDiscoverStop();
  std::printf("found=%d\n", window.found);
  return 0;
}

// What the probe measures of one screen: its decoded count when the first picture came,
// and when; and its decoded count at its site's last reconnect.
struct ScreenMeasure {
  int site = -1;
  int channel = -1;
  bool started = false;
  LONG decodedAtStart = 0;
  qint64 startMs = 0;
  int reconnects = 0;
  LONG decodedAtReconnect = 0;
  VmsScreenStats last{};
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, &opt)) {
    Usage();
    return 2;
  }
  // Texts are drawn with fonts, which need a GUI application; without --window it draws
  // on no screen.
  if (!opt.window && std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (opt.discover) return Discover(opt);
  // The control's engine writes the causes of failures as warnings; its status changes
  // (info) are shown here too. QT_LOGGING_RULES still overrides this.
  QLoggingCategory::setFilterRules(QStringLiteral("vms.engine.info=true"));
  CoInitialize(nullptr);

  const RECT rc{0, 0, 940, 520};
  std::unique_ptr<QWidget> top;
  if (opt.window) {
    top = std::make_unique<QWidget>();
    top->setWindowTitle(QStringLiteral("vms-probe"));
    top->resize(rc.right, rc.bottom);
    top->show();
  }

  // The control's window is a child of the host's own container window.
  AxHost control;
  HRESULT hr = control.Create(kVmsProgId, nullptr, top.get(), rc);
  if (FAILED(hr)) {
    std::fprintf(stderr, "vms-probe: cannot create %s: 0x%08X (is the control registered?)\n",
                 Utf16ToUtf8(kVmsProgId).c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("control created: %s\n", Utf16ToUtf8(kVmsProgId).c_str());
  std::fflush(stdout);

  IVmsScreenStats* stats = nullptr;
  if (FAILED(control.QueryControl(IID_IVmsScreenStats, reinterpret_cast<void**>(&stats)))) stats = nullptr;

  if (opt.split > 0) {
    if (control.CallLong(kSetSplitMode, {AxLong(0), AxLong(opt.split)}) != 1)
      std::fprintf(stderr, "vms-probe: split mode %d refused\n", opt.split);
  }

  // Placement: site by site in order, each site's channels in order, once every earlier
  // site has reported status 1 (so the screens do not depend on the order of arrival).
  const int siteCount = static_cast<int>(opt.sites.size());
  std::vector<int> channelCount(siteCount, -1);  // -1 until status 1
  std::vector<char> lost(siteCount, 0);          // retrying since its last status 1
  std::vector<ScreenMeasure> screens;
  auto place = [&] {
    int screen = 0;
    for (int s = 0; s < siteCount && screen < opt.screens; ++s) {
      if (channelCount[s] < 0) return;
      for (int ch = 0; ch < channelCount[s] && ch < 16 && screen < opt.screens; ++ch, ++screen) {
        if (screen < static_cast<int>(screens.size())) continue;
        control.CallLong(kSetSplitChannel, {AxLong(screen), AxLong(s), AxLong(ch), AxLong(1)});
        control.CallLong(kLiveVideoTransfer, {AxLong(s), AxLong(ch), AxLong(1)});
        ScreenMeasure m;
        m.site = s;
        m.channel = ch;
        screens.push_back(m);
        std::printf("placed screen=%d site=%d ch=%d\n", screen, s, ch);
      }
    }
    std::fflush(stdout);
  };

  // A site back after a lost connection: its screens count their pictures from here.
  auto reconnected = [&](int site) {
    for (size_t k = 0; k < screens.size(); ++k) {
      ScreenMeasure& m = screens[k];
      if (m.site != site) continue;
      VmsScreenStats st{};
      if (stats && SUCCEEDED(stats->GetScreenStats(static_cast<LONG>(k), &st))) m.last = st;
      ++m.reconnects;
      m.decodedAtReconnect = m.last.decoded;
    }
    std::printf("reconnected site=%d\n", site);
  };

  hr = control.Advise(DIID__Ivms_ctrlEvents, [&](DISPID id, const std::vector<LONG>& a) {
    if (id == DISPID_VMS_CTRL_EVENT && a.size() == 6) {
      std::printf("event code=%d site=%d p1=%d p2=%d p3=%d p4=%d\n", a[0], a[1], a[2], a[3], a[4], a[5]);
      if (a[0] == vms::VMS_EV_STATUS) {
        std::printf("status site=%d code=%d\n", a[1], a[5]);
        const int s = a[1];
        if (s >= 0 && s < siteCount && channelCount[s] >= 0) {
          if (a[5] == vms::STATUS_RETRYING) lost[s] = 1;
          if (a[5] == vms::STATUS_LIVE && lost[s] != 0) {
            lost[s] = 0;
            reconnected(s);
          }
        } else if (a[5] == vms::STATUS_LIVE && s >= 0 && s < siteCount) {
          const LONG n = control.CallLong(kGetMaxVideo, {AxLong(s)});
          channelCount[s] = n > 0 ? n : 0;
          if (opt.screens > 0) place();
        }
      }
    } else if ((id == DISPID_VMS_CTRL_CLICK || id == DISPID_VMS_CTRL_DBLCLICK) && a.size() == 2) {
      std::printf("%s x=%d y=%d\n", id == DISPID_VMS_CTRL_CLICK ? "click" : "dblclick", a[0], a[1]);
    }
    std::fflush(stdout);
  });
  if (FAILED(hr)) std::fprintf(stderr, "vms-probe: cannot subscribe to events: 0x%08X\n", static_cast<unsigned>(hr));

  for (int s = 0; s < siteCount; ++s) {
    const AxText addr(opt.sites[s].host), user(opt.user), pwd(opt.password);
    control.CallLong(kConnect, {AxLong(s), addr.Arg(), AxLong(opt.sites[s].port), user.Arg(), pwd.Arg(),
                                AxLong(opt.type), AxLong(opt.mode)});
  }

  // The screens' counts, sampled four times a second.
  QElapsedTimer clock;
  clock.start();
  auto sample = [&] {
    if (!stats) return;
    bool enough = (opt.untilDecoded > 0 || opt.untilReconnected > 0) && static_cast<int>(screens.size()) == opt.screens;
    for (size_t k = 0; k < screens.size(); ++k) {
      VmsScreenStats st{};
      if (FAILED(stats->GetScreenStats(static_cast<LONG>(k), &st))) {
        enough = false;
        continue;
      }
      ScreenMeasure& m = screens[k];
      m.last = st;
      if (!m.started && st.decoded > 0) {
        m.started = true;
        m.decodedAtStart = st.decoded;
        m.startMs = clock.elapsed();
      }
      enough = enough && st.decoded >= opt.untilDecoded;
      if (opt.untilReconnected > 0)
        enough = enough && m.reconnects > 0 && st.decoded - m.decodedAtReconnect >= opt.untilReconnected;
    }
    if (enough) app.quit();
  };
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, sample);
  sampler.start(250);

  QTimer::singleShot(static_cast<int>(opt.seconds * 1000), &app, &QCoreApplication::quit);
  app.exec();
  sampler.stop();
  sample();
  const qint64 endMs = clock.elapsed();

  if (!opt.snapshot.empty()) {
    std::remove(opt.snapshot.c_str());
    const AxText path(opt.snapshot);
    control.CallLong(kCapture, {path.Arg(), AxLong(0), AxLong(0)});
    // The control writes the file on this thread, from its message.
    struct stat sb{};
    for (int i = 0; i < 100 && stat(opt.snapshot.c_str(), &sb) != 0; ++i) PumpMessagesFor(50);
    std::printf("snapshot %s %s\n", opt.snapshot.c_str(), stat(opt.snapshot.c_str(), &sb) == 0 ? "written" : "missing");
  }

  double total = 0;
  for (size_t k = 0; k < screens.size(); ++k) {
    const ScreenMeasure& m = screens[k];
    const LONG decoded = m.last.decoded;
    double fps = 0;
    if (m.started && endMs > m.startMs) fps = (decoded - m.decodedAtStart) * 1000.0 / static_cast<double>(endMs - m.startMs);
    total += fps;
    const LONG afterReconnect = m.reconnects > 0 ? decoded - m.decodedAtReconnect : 0;
    std::printf("screen=%zu site=%d ch=%d decoded=%d fps=%.1f dropped=%d errors=%d reconnects=%d after_reconnect=%d\n",
                k, m.site, m.channel, decoded, fps, m.last.dropped, m.last.errors, m.reconnects, afterReconnect);
  }
  std::printf("total screens=%zu decoded_fps=%.1f\n", screens.size(), total);
  std::fflush(stdout);

  if (stats) stats->Release();
  control.Destroy();
  top.reset();
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::printf("control destroyed\n");
  return 0;
}
