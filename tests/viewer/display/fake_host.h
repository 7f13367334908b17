// A stand-in for the control around a display: per-channel queues of access units that
// the test fills, the live-video requests the display makes, a client size, and a count
// of the frames the render thread presented. As the control does, it tells the display
// of every unit queued and every status or channel count set (SetOnUpdate).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "viewer/display/display.h"
#include "viewer/display/display_host.h"

namespace vms_test {

class FakeHost final : public vms::DisplayHost {
 public:
  struct LiveRequest {
    int site, channel, on;
    bool operator==(const LiveRequest& o) const { return site == o.site && channel == o.channel && on == o.on; }
  };

  // Test side.
  void SetClientSize(int w, int h) {
    std::lock_guard<std::mutex> l(m_lock);
    m_client = vms::ClientSize{w, h};
  }
  // Called with (site, channel) after every change a decode thread reads; channel -1
  // for every channel of the site.
  void SetOnUpdate(std::function<void(int site, int channel)> onUpdate) {
    std::lock_guard<std::mutex> l(m_lock);
    m_onUpdate = std::move(onUpdate);
  }
  void SetChannelCount(int site, int n) {
    {
      std::lock_guard<std::mutex> l(m_lock);
      m_channels[site] = n;
    }
    Updated(site, -1);
  }
  void SetConnected(int site, bool connected, bool live = true) {
    std::lock_guard<std::mutex> l(m_lock);
    m_connected[site] = {connected, live};
  }
  void SetStatus(int site, int channel, const vms::ChannelStatusCopy& s) {
    {
      std::lock_guard<std::mutex> l(m_lock);
      m_status[{site, channel}] = s;
    }
    Updated(site, channel);
  }
  void Queue(int site, int channel, std::vector<uint8_t> unit) {
    {
      std::lock_guard<std::mutex> l(m_lock);
      m_queues[{site, channel}].push_back(std::move(unit));
    }
    Updated(site, channel);
  }
  // Units come from source instead of the queues (a real engine's, say).
  using Source = std::function<int(int site, int channel, uint8_t* out, size_t cap)>;
  void SetSource(Source source) {
    std::lock_guard<std::mutex> l(m_lock);
    m_source = std::move(source);
  }
  size_t Queued(int site, int channel) {
    std::lock_guard<std::mutex> l(m_lock);
    return m_queues[{site, channel}].size();
  }
  std::vector<LiveRequest> LiveRequests() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_live;
  }
  void ClearLiveRequests() {
    std::lock_guard<std::mutex> l(m_lock);
    m_live.clear();
  }
  uint64_t Presented() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_presented;
  }
  // Waits (up to ms) until pred() holds, re-testing at every frame presented and every
  // 20 ms besides (a display with nothing new to show presents no frame).
  bool WaitForFrame(const std::function<bool()>& pred, int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      uint64_t seen;
      {
        std::lock_guard<std::mutex> l(m_lock);
        seen = m_presented;
      }
      if (pred()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return pred();
      std::unique_lock<std::mutex> l(m_lock);
      m_cv.wait_until(l, std::min(deadline, now + std::chrono::milliseconds(20)), [&] { return m_presented != seen; });
    }
  }

  // Display side.
  bool HasEngine() override { return true; }
  int ChannelCount(int site) override {
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_channels.find(site);
    return it == m_channels.end() ? 0 : it->second;
  }
  bool HighResolutionDevice(int) override { return false; }
  void ReadChannelStatus(int site, int channel, vms::ChannelStatusCopy* out) override {
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_status.find({site, channel});
    *out = it == m_status.end() ? vms::ChannelStatusCopy{} : it->second;
  }
  int PopAccessUnit(int site, int channel, uint8_t* out, size_t cap) override {
    Source source;
    {
      std::lock_guard<std::mutex> l(m_lock);
      source = m_source;
    }
    if (source) return source(site, channel, out, cap);
    std::lock_guard<std::mutex> l(m_lock);
    auto& q = m_queues[{site, channel}];
    if (q.empty()) return -1;
    std::vector<uint8_t> u = std::move(q.front());
    q.pop_front();
    if (u.size() > cap) return -1;
    std::memcpy(out, u.data(), u.size());
    return static_cast<int>(u.size());
  }
  bool IsConnected(int site) override {
    std::lock_guard<std::mutex> l(m_lock);
    return m_connected[site].first;
  }
  bool LiveMode(int site) override {
    std::lock_guard<std::mutex> l(m_lock);
    return m_connected[site].second;
  }
  void LiveVideo(int site, int channel, int on) override {
    std::lock_guard<std::mutex> l(m_lock);
    m_live.push_back({site, channel, on});
  }
  bool HasTimer() override { return false; }
  uint64_t Ticks() override { return 0; }
  void CountPicture() override {}
  int OemVariant() override { return 0; }
  vms::ClientSize GetClientSize() override {
    std::lock_guard<std::mutex> l(m_lock);
    return m_client;
  }
  void Present() override {
    {
      std::lock_guard<std::mutex> l(m_lock);
      ++m_presented;
    }
    m_cv.notify_all();
  }

 private:
  void Updated(int site, int channel) {
    std::function<void(int, int)> onUpdate;
    {
      std::lock_guard<std::mutex> l(m_lock);
      onUpdate = m_onUpdate;
    }
    if (onUpdate) onUpdate(site, channel);
  }

  std::mutex m_lock;
  std::function<void(int, int)> m_onUpdate;
  std::condition_variable m_cv;
  vms::ClientSize m_client{800, 600};
  std::map<int, int> m_channels;
  std::map<int, std::pair<bool, bool>> m_connected;
  std::map<std::pair<int, int>, vms::ChannelStatusCopy> m_status;
  std::map<std::pair<int, int>, std::deque<std::vector<uint8_t>>> m_queues;
  std::vector<LiveRequest> m_live;
  Source m_source;
  uint64_t m_presented = 0;
};

}  // namespace vms_test
