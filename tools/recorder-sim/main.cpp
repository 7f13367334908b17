// recorder-sim: serves simulated recorders on 127.0.0.1 until SIGINT or SIGTERM.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/netfind/brask_netfind.h"
#include "platform/mutex.h"
#include "tools/recorder-sim/discovery.h"
#include "tools/recorder-sim/options.h"
#include "tools/recorder-sim/simulator.h"

namespace {

// The recording state of a channel that records on motion: a client takes the channel's
// motion flag only in this state.
constexpr uint8_t kRecordingOnMotion = 2;

// Until SIGINT or SIGTERM: every site reports motion on channel 1 for the first half of
// every period, counted from now; each change is written to the output.
void ReportMotion(const std::vector<std::unique_ptr<recsim::Simulator>>& simulators, int periodS,
                  const sigset_t& signals, Mutex& outputLock) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto period = std::chrono::seconds(periodS);
  const auto onFor = period / 2;
  bool on = false;
  for (bool first = true;; first = false) {
    const auto inPeriod = (Clock::now() - start) % period;
    const bool wanted = inPeriod < onFor;
    if (wanted != on || first) {
      on = wanted;
      for (const auto& sim : simulators) {
        vmsproto::StatusRecord status = sim->Status(0);
        status.motion = on ? 1 : 0;
        status.recordingState = kRecordingOnMotion;
        sim->SetStatus(0, status);
      }
      MutexLock lock(outputLock);
      std::printf("channel 1: motion %s\n", on ? "on" : "off");
      std::fflush(stdout);
    }
    // Sleep until the next change or a signal.
    const auto next = on ? onFor - inPeriod : period - inPeriod;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next).count() + 1000000;
    timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    if (sigtimedwait(&signals, nullptr, &wait) > 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  recsim::ProgramOptions options;
  std::string error;
  if (!recsim::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), &options,
                                   &error)) {
    std::fprintf(stderr, "recorder-sim: %s\n%s", error.c_str(), recsim::ProgramUsage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(recsim::ProgramUsage().c_str(), stdout);
    return 0;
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

  Mutex outputLock;
  std::vector<std::unique_ptr<recsim::Simulator>> simulators;
  for (int site = 0; site < options.sites; ++site) {
    const auto sitePort = static_cast<uint16_t>(options.port + 2 * site);
    auto sim = std::make_unique<recsim::Simulator>();
    sim->SetLogger([&outputLock, site, sitePort](const std::string& line) {
      MutexLock lock(outputLock);
      std::printf("site %d port %u: %s\n", site, sitePort, line.c_str());
      std::fflush(stdout);
    });
    if (!sim->Start(config, sitePort)) {
      std::fprintf(stderr, "recorder-sim: site %d: %s\n", site, sim->LastError().c_str());
      return 1;
    }
    {
      MutexLock lock(outputLock);
      std::printf("site %d: listening on 127.0.0.1:%u (audio uplink %u), %d channels, "
                  "version %d\n",
                  site, sim->RtspPort(), sim->AudioPort(), config.channels, config.version);
      std::fflush(stdout);
    }
    simulators.push_back(std::move(sim));
  }

  // The LAN finder's answers: each recorder with its port, a MAC of its own and the model.
  recsim::DiscoveryResponder discovery;
  if (options.discovery) {
    std::vector<recsim::DiscoveryAnswer> answers;
    for (int site = 0; site < options.sites; ++site) {
      uint8_t mac[6];
      std::copy(config.mac.begin(), config.mac.end(), mac);
      mac[5] = static_cast<uint8_t>(mac[5] + site);
      answers.push_back({static_cast<uint16_t>(options.port + 2 * site), recsim::MacText(mac), "Tarvo Series"});
    }
    if (!discovery.Start(std::move(answers), netfind::kNetFinderPort)) {
      std::fprintf(stderr, "recorder-sim: discovery: %s\n", discovery.LastError().c_str());
      return 1;
    }
    std::printf("discovery: answering on UDP port %u\n", netfind::kNetFinderPort);
    std::fflush(stdout);
  }

  if (options.motionPeriodS > 0) {
    ReportMotion(simulators, options.motionPeriodS, signals, outputLock);
  } else {
    int received = 0;
    sigwait(&signals, &received);
  }
  discovery.Stop();
  for (auto& sim : simulators) sim->Stop();
  return 0;
}
