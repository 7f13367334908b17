// The recorders' side of the LAN finder: answers every finder probe that reaches UDP port
// 5445 with one reply per recorder (its RTSP port, MAC text and model), sent back to the
// probe's sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace recsim {

struct DiscoveryAnswer {
  uint16_t port = 0;
  std::string mac;    // "00:1B:2C:3D:4E:5F"
  std::string model;
};

class DiscoveryResponder {
 public:
  DiscoveryResponder() = default;
  ~DiscoveryResponder() { Stop(); }
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Listens on every address at port (shared with other responders of the machine, which
  // all receive a broadcast probe). False with LastError set when the port cannot be taken.
  bool Start(std::vector<DiscoveryAnswer> answers, uint16_t port);
  void Stop();
  int Probes() const { return probes_.load(); }
  const std::string& LastError() const { return error_; }

 private:
  void Run();

  std::vector<DiscoveryAnswer> answers_;
  int socket_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> probes_{0};
  std::thread thread_;
  std::string error_;
};

// "00:1B:2C:3D:4E:5F" for the six bytes.
std::string MacText(const uint8_t (&mac)[6]);

}  // namespace recsim
