// recorder-sim: serves simulated recorders on 127.0.0.1 until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recorder-sim/simulator.h"

namespace {

constexpr int kMaxSites = 64;

void Usage() {
  std::fprintf(stderr,
               "usage: recorder-sim --port P [--sites N] --channels C --version V "
               "--device-type T --user U --password W --clip FILE [--audio]\n"
               "Serves N recorders (default 1) on 127.0.0.1 ports P, P+2, P+4...; each also "
               "takes the audio uplink on its port + 1.\n");
}

// A whole decimal number within [low, high].
bool ParseInt(const char* text, long low, long high, long* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long port = -1;
  long sites = 1;
  long channels = -1;
  long version = -1;
  long deviceType = -1;
  recsim::SiteConfig config;
  bool haveUser = false;
  bool havePassword = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (arg == "--audio") {
      config.audio = true;
      continue;
    } else if (arg == "--port") {
      ok = ParseInt(value, 1, 65535, &port);
    } else if (arg == "--sites") {
      ok = ParseInt(value, 1, kMaxSites, &sites);
    } else if (arg == "--channels") {
      ok = ParseInt(value, 1, recsim::kMaxChannels, &channels);
    } else if (arg == "--version") {
      ok = ParseInt(value, 0, 999, &version);
    } else if (arg == "--device-type") {
      ok = ParseInt(value, 0, 255, &deviceType);
    } else if (arg == "--user") {
      ok = value != nullptr;
      if (ok) config.user = value;
      haveUser = true;
    } else if (arg == "--password") {
      ok = value != nullptr;
      if (ok) config.password = value;
      havePassword = true;
    } else if (arg == "--clip") {
      ok = value != nullptr && *value != '\0';
      if (ok) config.clip = value;
    } else {
      std::fprintf(stderr, "recorder-sim: unknown option %s\n", argv[i]);
      Usage();
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "recorder-sim: bad or missing value for %s\n", argv[i]);
      Usage();
      return 2;
    }
    ++i;
  }
  if (port < 0 || channels < 0 || version < 0 || deviceType < 0 || !haveUser || !havePassword ||
      config.clip.empty()) {
    Usage();
    return 2;
  }
  if (port + 2 * (sites - 1) + 1 > 65535) {
    std::fprintf(stderr, "recorder-sim: ports beyond 65535\n");
    return 2;
  }
  config.channels = static_cast<int>(channels);
  config.version = static_cast<int>(version);
  config.deviceType = static_cast<int>(deviceType);

  // The signals are taken by sigwait below; the simulators' threads inherit the mask. A
  // signal ignored by the parent (a background job of a script) would never arrive.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex outputLock;
  std::vector<std::unique_ptr<recsim::Simulator>> simulators;
  for (long site = 0; site < sites; ++site) {
    const auto sitePort = static_cast<uint16_t>(port + 2 * site);
    auto sim = std::make_unique<recsim::Simulator>();
    sim->SetLogger([&outputLock, site, sitePort](const std::string& line) {
      std::lock_guard<std::mutex> lock(outputLock);
      std::printf("site %ld port %u: %s\n", site, sitePort, line.c_str());
      std::fflush(stdout);
    });
    if (!sim->Start(config, sitePort)) {
      std::fprintf(stderr, "recorder-sim: site %ld: %s\n", site, sim->LastError().c_str());
      return 1;
    }
    {
      std::lock_guard<std::mutex> lock(outputLock);
      std::printf("site %ld: listening on 127.0.0.1:%u (audio uplink %u), %ld channels, "
                  "version %ld\n",
                  site, sim->RtspPort(), sim->AudioPort(), channels, version);
      std::fflush(stdout);
    }
    simulators.push_back(std::move(sim));
  }

  int received = 0;
  sigwait(&signals, &received);
  for (auto& sim : simulators) sim->Stop();
  return 0;
}
