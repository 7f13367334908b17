// Process-wide audio objects: the microphone capture and the uplink sender are shared by
// every control of the process. Each control holds a reference from its window's creation
// to its destruction; the last reference to go destroys the object.
#pragma once

#include <atomic>
#include <memory>

#include "platform/win/types.h"

namespace vms {

// Microphone capture, one per process.
class CWaveIn {
 public:
  CWaveIn();
  ~CWaveIn();
  CWaveIn(const CWaveIn&) = delete;
  CWaveIn& operator=(const CWaveIn&) = delete;
};

// Sender of the audio uplink to one device at a time, one per process; its owner is the
// control that created it.
class CAudioTalk {
 public:
  explicit CAudioTalk(HWND owner);
  ~CAudioTalk();
  CAudioTalk(const CAudioTalk&) = delete;
  CAudioTalk& operator=(const CAudioTalk&) = delete;
  HWND Owner() const { return m_owner; }

 private:
  HWND m_owner;
};

// The process's objects, created on first use.
std::shared_ptr<CWaveIn> AcquireWaveIn();
std::shared_ptr<CAudioTalk> AcquireAudioTalk(HWND owner);
// How many of each are alive in the process (0 or 1).
int LiveWaveIns();
int LiveAudioTalks();

}  // namespace vms
