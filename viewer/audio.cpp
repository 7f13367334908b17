#include "viewer/audio.h"

#include <mutex>

namespace vms {
namespace {

std::mutex g_audioLock;
std::weak_ptr<CWaveIn> g_waveIn;
std::weak_ptr<CAudioTalk> g_talk;
std::atomic<int> g_liveWaveIns{0};
std::atomic<int> g_liveTalks{0};

}  // namespace

CWaveIn::CWaveIn() { g_liveWaveIns.fetch_add(1); }
CWaveIn::~CWaveIn() { g_liveWaveIns.fetch_sub(1); }

CAudioTalk::CAudioTalk(HWND owner) : m_owner(owner) { g_liveTalks.fetch_add(1); }
CAudioTalk::~CAudioTalk() { g_liveTalks.fetch_sub(1); }

std::shared_ptr<CWaveIn> AcquireWaveIn() {
  std::lock_guard lock(g_audioLock);
  std::shared_ptr<CWaveIn> p = g_waveIn.lock();
  if (!p) {
    p = std::make_shared<CWaveIn>();
    g_waveIn = p;
  }
  return p;
}

std::shared_ptr<CAudioTalk> AcquireAudioTalk(HWND owner) {
  std::lock_guard lock(g_audioLock);
  std::shared_ptr<CAudioTalk> p = g_talk.lock();
  if (!p) {
    p = std::make_shared<CAudioTalk>(owner);
    g_talk = p;
  }
  return p;
}

int LiveWaveIns() { return g_liveWaveIns.load(); }
int LiveAudioTalks() { return g_liveTalks.load(); }

}  // namespace vms
