// The render thread's events and its own objects; shared by the display's source files.
#pragma once

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "viewer/display/display.h"
#include "viewer/display/display_host.h"

namespace vms {

// The render thread's events, waited for together: the five of the render thread (stop,
// reset, release, redraw, frame) and the content signal, set whenever something a frame
// shows changes. Stop is manual-reset; the others reset when a wait returns them, and the
// content signal also when a frame begins (Take).
class CVmsDisplay::RenderEvents {
 public:
  enum Id { kStop = 0, kReset = 1, kRelease = 2, kRedraw = 3, kFrame = 4, kContent = 5, kCount = 6, kTimeout = -1 };

  void Set(Id id) {
    {
      MutexLock l(m_lock);
      if (m_set[id]) return;
      m_set[id] = true;
    }
    m_cv.notify_all();
  }
  // The first event set (in the order above; the content signal only when content is
  // true), or kTimeout after ms milliseconds (INFINITE: no limit).
  int Wait(unsigned ms, bool content) {
    MutexLock l(m_lock);
    const int count = content ? kCount : kContent;
    const auto any = [this, count]() REQUIRES(m_lock) {
      for (int i = 0; i < count; ++i)
        if (m_set[i]) return true;
      return false;
    };
    if (ms == INFINITE) {
      l.Wait(m_cv, any);
    } else {
      l.WaitFor(m_cv, std::chrono::milliseconds(ms), any);
    }
    for (int i = 0; i < count; ++i) {
      if (!m_set[i]) continue;
      if (i != kStop) m_set[i] = false;
      return i;
    }
    return kTimeout;
  }
  // Waits for the stop event alone; true when it is set.
  bool WaitStop(unsigned ms) {
    MutexLock l(m_lock);
    return l.WaitFor(m_cv, std::chrono::milliseconds(ms), [this]() REQUIRES(m_lock) { return m_set[kStop]; });
  }
  // Clears an event without waiting (a frame takes the content signal as it begins).
  void Take(Id id) {
    MutexLock l(m_lock);
    m_set[id] = false;
  }

 private:
  Mutex m_lock;
  std::condition_variable m_cv;
  bool m_set[kCount] GUARDED_BY(m_lock) = {};
};

// Everything a frame needs from the display, copied under the display lock.
struct PositionState {
  int slot = 0;
  int owner = 0;
  bool bound = false;
  bool black = false;
  bool idle = false;  // bound to a site that is not live: the idle picture and the name
  RECT rect{0, 0, 0, 0};
  RECT src{0, 0, 0, 0};  // empty: the whole picture
  int32_t videoLoss = 0, alarm = 0, motion = 0, sensor = 0, record = 0, covert = 0, noAuthority = 0;
  std::u16string name;
  RECT fullRect{0, 0, 0, 0};
};

struct FrameState {
  int split = 0;
  int scale = 0;  // CVmsDisplay::SetPictureScale
  int selected = -1;
  int width = 0;
  int height = 0;
  int osd[8] = {};
  int oem = 0;
  PositionState pos[kScreens];
  bool navigator = false;
  bool bandVisible = false;
  RECT band{0, 0, 0, 0};
  RECT selectedFull{0, 0, 0, 0};
  RECT selectedView{0, 0, 0, 0};
  ClientSize client;
  std::u16string status[2];
};

// What the render thread draws into and remembers between frames.
struct CVmsDisplay::RenderState {
  bool haveDevice = false;
  QImage composition;  // background and pictures; kept between frames
  QImage back;         // the composition with texts and zoom lines: the frame presented
  QImage logo;
  // What was last drawn at each display position of the composition, so that a picture
  // that has not changed is not drawn again.
  struct Drawn {
    bool valid = false;
    bool black = false;
    int owner = -1;
    uint64_t serial = 0;
    RECT dst{0, 0, 0, 0};
    RECT src{0, 0, 0, 0};
    bool idle = false;  // the idle picture over the whole screen rectangle dst
    RECT shown{0, 0, 0, 0};  // the part of dst inside the screen, for a picture
  };
  Drawn drawn[kScreens];
  // The border drawn around each display position: 1 the selected screen's, 0 another's,
  // -1 none known (the full screen's picture covers it).
  int border[kScreens];
  // The inputs of the frame last presented: a frame with the same ones over a composition
  // that did not change is neither composed nor presented again.
  std::unique_ptr<FrameState> presented;
  // The frame last presented shows the navigator, which disappears on a later frame by
  // itself.
  bool NavigatorShown() const { return presented && presented->navigator; }
  void Forget() {
    for (Drawn& d : drawn) d.valid = false;
    for (int& b : border) b = -1;
    presented.reset();
  }
};

// Nearest-neighbour stretch of src (a rectangle of a 32-bit picture) onto dst of the
// target image; the parts of dst outside clip or outside the image are left out. The
// pixels drawn are made opaque.
void StretchPixels(const uint8_t* base, int stride, const RECT& src, QImage& target, const RECT& dst,
                   const RECT& clip);
inline void StretchPixels(const uint8_t* base, int stride, const RECT& src, QImage& target, const RECT& dst) {
  StretchPixels(base, stride, src, target, dst, dst);
}

// The built-in logo: 940 x 520, drawn in code.
QImage BuiltInLogo();

// True when fonts can be used (a GUI application object exists).
bool TextAvailable();

}  // namespace vms
