/*
 * Answers network discovery probes over UDP for the simulated recorder. Start stops any earlier
 * run, binds a socket on the given port on every IPv4 address, and runs Run on its own thread. For
 * each valid probe, Run sends one reply per configured answer to the probe's sender, echoing the
 * probe's nonce. Stop sets stop_ and joins the thread before closing the socket, so Run never
 * polls a closed descriptor.
 */
#include "tools/recorder-sim/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/netfind/brask_netfind.h"

namespace recsim {

std::string MacText(const uint8_t (&mac)[6]) {
  char text[18];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

bool DiscoveryResponder::Start(std::vector<DiscoveryAnswer> answers, uint16_t port) {
  Stop();
  answers_ = std::move(answers);
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    error_ = std::string("bind: ") + std::strerror(errno);
    close(socket_);
    socket_ = -1;
    return false;
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void DiscoveryResponder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

void DiscoveryResponder::Run() {
  while (!stop_) {
    pollfd p{socket_, POLLIN, 0};
    // The 50 ms poll timeout lets the loop see stop_ soon after Stop sets it, so the join does not
    // wait for a probe to arrive.
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t buffer[256];
    sockaddr_in from{};
    socklen_t size = sizeof(from);
    const ssize_t n = recvfrom(socket_, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
    uint64_t nonce = 0;
    if (n <= 0 || !netfind::ParseProbe(buffer, static_cast<size_t>(n), &nonce)) continue;
    ++probes_;
    // Each configured answer goes back in its own datagram to the address the probe came from.
    for (const DiscoveryAnswer& a : answers_) {
      const std::vector<uint8_t> reply = netfind::BuildReply(nonce, a.port, a.mac, a.model);
      sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), size);
    }
  }
}

}  // namespace recsim
