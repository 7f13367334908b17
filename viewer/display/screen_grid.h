// The screen grid: the split mode and the page it shows, the position map that dragging
// changes, the selected screen, and the screen under a point.
//
// The page map is the position map rotated to begin at the page's first position: the
// screen at display position i of the split mode shows slot PageSlot(i). The display
// guards the grid with its lock; the split mode alone may be read without it.
#pragma once

#include <atomic>
#include <cstdint>

#include "viewer/display/display_host.h"

namespace vms {

constexpr int kScreens = 64;
// A screen slot in range.
inline bool SlotOk(int slot) { return slot >= 0 && slot < kScreens; }

class ScreenGrid {
 public:
  ScreenGrid();

  int Mode() const { return m_mode.load(); }
  // The split mode last left for another than mode 1 (full screen).
  int PreviousMode() const { return m_prevMode; }
  // Shows the split mode (one of the split modes) with its page beginning at the position
  // that holds slot pos; mode 64 always begins at position 0.
  void SetMode(int pos, int mode);

  int FirstPos() const { return m_firstPos; }
  int Selected() const { return m_selected; }
  void Select(int slot) { m_selected = slot; }
  // The first position of the page left for full screen, and the one to go back to.
  void RememberRestorePos() { m_restorePos = m_firstPos; }
  int RestorePos() const { return m_restorePos; }

  // The slot at display position i (0..63) of the page.
  int PageSlot(int i) const { return m_pageMap[i]; }
  // positionMap[k] for k in 0..63.
  int PositionAt(int k) const { return m_positionMap[k]; }
  // Index of the slot in the position map / page map, 0 when none matches.
  int PositionOf(int slot) const;
  int PageIndexOf(int slot) const;

  // Every slot at its own position, the page beginning at 0.
  void ResetPositions();
  // True when map holds every slot 0..63 once.
  static bool IsPositionMap(const int32_t map[kScreens]);
  // Takes a map that IsPositionMap accepted, for both the positions and the page.
  void SetPositions(const int32_t map[kScreens]);
  // Two slots change places in the position map and on the page.
  void Swap(int a, int b);

  // The slot under a point of a client area of the given size, or -1.
  int HitTest(int x, int y, ClientSize client) const;

 private:
  void SetPageStart(int k0);

  int32_t m_positionMap[kScreens];
  int32_t m_pageMap[kScreens];
  std::atomic<int32_t> m_mode{64};
  int32_t m_prevMode = 64;
  int32_t m_restorePos = 0;
  int32_t m_firstPos = 0;
  int32_t m_selected = 0;
};

}  // namespace vms
