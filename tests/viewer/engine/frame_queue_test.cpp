// A session's frame queues: units come out whole and in order however pushes and pops
// interleave, a queue the decoder does not keep up with is emptied and waits for a key
// unit, and every unit queued is told to the host (which wakes the screens' decoding).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "viewer/site_session.h"

namespace vms {
namespace {

class QuietHost final : public SessionHost {
 public:
  HWND Owner() const override { return nullptr; }
  bool Quitting() const override { return false; }
  const EngineTimings& Timings() const override { return m_timings; }
  void CountRefusedReply() override {}
  bool AudioWanted(int, int) override { return false; }
  void CountPicture() override { ++pictures; }
  void ChannelUpdated(int site, int channel) override { updates.emplace_back(site, channel); }

  int pictures = 0;
  std::vector<std::pair<int, int>> updates;

 private:
  EngineTimings m_timings;
};

// An Annex-B unit of length bytes: a start code, a NAL header of the type, then bytes
// that tell the unit apart (its serial number).
std::vector<uint8_t> Unit(size_t length, uint8_t nalType, uint32_t serial) {
  std::vector<uint8_t> u(length, 0);
  u[3] = 1;
  u[4] = nalType;
  for (size_t i = 5; i < length; ++i) u[i] = static_cast<uint8_t>(serial * 31 + i);
  return u;
}

constexpr uint8_t kSps = 0x67;
constexpr uint8_t kSlice = 0x41;

class FrameQueueTest : public ::testing::Test {
 protected:
  QuietHost host;
  CSiteSession session{host, 7};
  std::vector<uint8_t> out = std::vector<uint8_t>(kAccessUnitBytes);

  // Pops one unit; its bytes, or empty when the pop gave none.
  std::vector<uint8_t> Pop(int channel, uint32_t* rtpTime = nullptr) {
    const int n = session.PopFrame(channel, out.data(), out.size(), rtpTime);
    return n > 0 ? std::vector<uint8_t>(out.begin(), out.begin() + n) : std::vector<uint8_t>();
  }
};

TEST_F(FrameQueueTest, UnitsComeOutWholeAndInOrderAcrossTheBufferEnd) {
  // Sizes that fill the buffer several times over while a few units stay queued, so that
  // pushes reach its end with units still waiting at its front.
  struct Step {
    size_t length;
    int pushes;
    int pops;
  };
  const Step steps[] = {{100, 3, 1}, {200000, 2, 2}, {150000, 2, 2}, {7, 2, 3}, {250000, 2, 2}, {90000, 3, 4}};
  std::deque<std::pair<std::vector<uint8_t>, uint32_t>> expected;
  uint32_t serial = 0;
  bool first = true;
  for (int round = 0; round < 4; ++round) {
    for (const Step& s : steps) {
      for (int i = 0; i < s.pushes; ++i, ++serial) {
        auto u = Unit(s.length, first ? kSps : kSlice, serial);
        first = false;
        ASSERT_EQ(session.PushFrame(3, u.data(), u.size(), serial * 3600), 0);
        expected.emplace_back(std::move(u), serial * 3600);
        ASSERT_LE(session.QueuedFrameBytes(3), kFrameQueueLimit) << "serial " << serial;
      }
      for (int i = 0; i < s.pops && !expected.empty(); ++i) {
        uint32_t rtpTime = 0;
        ASSERT_EQ(Pop(3, &rtpTime), expected.front().first) << "round " << round;
        EXPECT_EQ(rtpTime, expected.front().second);
        expected.pop_front();
      }
    }
  }
  while (!expected.empty()) {
    ASSERT_EQ(Pop(3), expected.front().first);
    expected.pop_front();
  }
  EXPECT_TRUE(Pop(3).empty());
  EXPECT_EQ(session.QueuedFrameBytes(3), 0u);
  EXPECT_TRUE(Pop(4).empty()) << "another channel's queue stays apart";
}

TEST_F(FrameQueueTest, AQueueTheDecoderDoesNotKeepUpWithWaitsForTheNextKeyUnit) {
  const auto key = Unit(1000, kSps, 1);
  ASSERT_EQ(session.PushFrame(0, key.data(), key.size()), 0);
  ASSERT_EQ(Pop(0), key);
  // Slices beyond the queue's limit: the queue is emptied when the limit is passed.
  size_t pushed = 0;
  uint32_t serial = 2;
  while (pushed <= kFrameQueueLimit) {
    const auto u = Unit(100000, kSlice, serial++);
    ASSERT_EQ(session.PushFrame(0, u.data(), u.size()), 0);
    pushed += u.size();
  }
  EXPECT_LT(session.QueuedFrameBytes(0), pushed);
  // Whatever slices remain or come next are held back until a key unit.
  for (int i = 0; i < 3; ++i) {
    const auto u = Unit(5000, kSlice, serial++);
    ASSERT_EQ(session.PushFrame(0, u.data(), u.size()), 0);
  }
  while (session.QueuedFrameBytes(0) > 0) EXPECT_TRUE(Pop(0).empty());
  const auto next = Unit(3000, kSps, serial++);
  const auto after = Unit(2000, kSlice, serial++);
  ASSERT_EQ(session.PushFrame(0, next.data(), next.size()), 0);
  ASSERT_EQ(session.PushFrame(0, after.data(), after.size()), 0);
  EXPECT_EQ(Pop(0), next);
  EXPECT_EQ(Pop(0), after);

  // A unit larger than any the decoder takes empties the queue too.
  ASSERT_EQ(session.PushFrame(0, next.data(), next.size()), 0);
  const auto huge = Unit(kAccessUnitBytes + 1, kSps, serial++);
  ASSERT_EQ(session.PushFrame(0, huge.data(), huge.size()), 0);
  EXPECT_EQ(session.QueuedFrameBytes(0), 0u);

  // A unit larger than the caller's buffer is taken from the queue and not given.
  ASSERT_EQ(session.PushFrame(0, next.data(), next.size()), 0);
  ASSERT_EQ(Pop(0), next);
  ASSERT_EQ(session.PushFrame(0, next.data(), next.size()), 0);
  ASSERT_EQ(session.PushFrame(0, after.data(), after.size()), 0);
  EXPECT_EQ(session.PopFrame(0, out.data(), next.size() - 1), -1);
  EXPECT_EQ(Pop(0), after);
}

TEST_F(FrameQueueTest, EveryUnitQueuedIsToldToTheHostWithItsChannel) {
  // Stream 2 carries channel 5; an RTP packet list of its SPS and a key slice.
  Store(session.State().channelNumbers[2], 5);
  const auto packet = [](uint16_t seq, bool marker, std::vector<uint8_t> nal) {
    std::vector<uint8_t> p = {0x80, static_cast<uint8_t>(96 | (marker ? 0x80 : 0)), static_cast<uint8_t>(seq >> 8),
                              static_cast<uint8_t>(seq), 0, 0, 0x0E, 0x10, 0, 0, 0, 1};
    p.insert(p.end(), nal.begin(), nal.end());
    return p;
  };
  const std::vector<std::vector<uint8_t>> packets = {packet(1, false, {0x67, 0x42, 0x00, 0x1E, 0x95}),
                                                     packet(2, true, {0x65, 0x88, 0x84, 0x21, 0xA0})};
  std::vector<vmsproto::RtpPacketView> list;
  for (const auto& p : packets) list.push_back({p.data(), p.size()});
  std::vector<uint8_t> unit(kAccessUnitBytes);
  ASSERT_EQ(session.DepacketizeH264(2, list.data(), list.size(), unit.data(), unit.size()), 0);
  EXPECT_EQ(host.pictures, 1);
  ASSERT_EQ(host.updates.size(), 1u);
  EXPECT_EQ(host.updates[0], std::make_pair(7, 5));
  EXPECT_GT(session.QueuedFrameBytes(5), 0u);
  uint32_t rtpTime = 0;
  EXPECT_FALSE(Pop(5, &rtpTime).empty());
  EXPECT_EQ(rtpTime, 0x0E10u);
}

}  // namespace
}  // namespace vms
