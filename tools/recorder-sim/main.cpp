// recorder-sim: serves simulated recorders on 127.0.0.1 until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/recorder-sim/options.h"
#include "tools/recorder-sim/simulator.h"

int main(int argc, char** argv) {
  recsim::ProgramOptions options;
  std::string error;
  if (!recsim::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), &options,
                                   &error)) {
    std::fprintf(stderr, "recorder-sim: %s\n%s", error.c_str(), recsim::ProgramUsage().c_str());
    return 2;
  }
  const recsim::SiteConfig& config = options.config;

  // The signals are taken by sigwait below; the simulators' threads inherit the mask. A
  // signal ignored by the parent (a background job of a script) would never arrive.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The archive every site plays, one line per recorded interval (channels 1-based), for
  // a script to compare with what a viewer finds.
  for (const recsim::Recording& r : config.archive.Recordings()) {
    std::printf("record ch=%d from=%s to=%s\n", r.channel + 1,
                recsim::FormatDeviceTime(r.from).c_str(), recsim::FormatDeviceTime(r.to).c_str());
  }
  std::fflush(stdout);

  std::mutex outputLock;
  std::vector<std::unique_ptr<recsim::Simulator>> simulators;
  for (int site = 0; site < options.sites; ++site) {
    const auto sitePort = static_cast<uint16_t>(options.port + 2 * site);
    auto sim = std::make_unique<recsim::Simulator>();
    sim->SetLogger([&outputLock, site, sitePort](const std::string& line) {
      std::lock_guard<std::mutex> lock(outputLock);
      std::printf("site %d port %u: %s\n", site, sitePort, line.c_str());
      std::fflush(stdout);
    });
    if (!sim->Start(config, sitePort)) {
      std::fprintf(stderr, "recorder-sim: site %d: %s\n", site, sim->LastError().c_str());
      return 1;
    }
    {
      std::lock_guard<std::mutex> lock(outputLock);
      std::printf("site %d: listening on 127.0.0.1:%u (audio uplink %u), %d channels, "
                  "version %d\n",
                  site, sim->RtspPort(), sim->AudioPort(), config.channels, config.version);
      std::fflush(stdout);
    }
    simulators.push_back(std::move(sim));
  }

  int received = 0;
  sigwait(&signals, &received);
  for (auto& sim : simulators) sim->Stop();
  return 0;
}
