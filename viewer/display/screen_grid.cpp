/*
 * Keeps two permutations of the 64 slots, the position map that dragging edits and the page map, a
 * rotation of it that the current split mode shows, and updates both maps and the cached first
 * position on every change. The split mode is atomic and SetMode stores it only after the page map
 * is rebuilt; HitTest loads it once, so one call uses a single mode throughout.
 */
#include "viewer/display/screen_grid.h"

#include <utility>

#include "viewer/display/layout.h"

namespace vms {

ScreenGrid::ScreenGrid() {
  for (int i = 0; i < kScreens; ++i) m_positionMap[i] = m_pageMap[i] = i;
}

void ScreenGrid::SetPageStart(int k0) {
  // With k0 = 4 the page begins at positionMap[4] and wraps, so pageMap[60] is positionMap[0].
  for (int j = 0; j < kScreens; ++j) m_pageMap[j] = m_positionMap[(k0 + j) % kScreens];
  m_firstPos = m_pageMap[0];
}

void ScreenGrid::SetMode(int pos, int mode) {
  const int current = m_mode.load();
  // Going to full screen (1) and then to another mode keeps the mode from before full screen: 16,
  // then 1, then 4 leaves 16, since leaving mode 1 records nothing.
  if (current != 1) m_prevMode = current;
  int k0 = 0;
  // A pos held by no position also leaves the page starting at index 0.
  if (mode != 64) {
    for (int k = 0; k < kScreens; ++k) {
      if (m_positionMap[k] == pos) {
        k0 = k;
        break;
      }
    }
  }
  SetPageStart(k0);
  m_mode.store(mode);
}

int ScreenGrid::PositionOf(int slot) const {
  for (int k = 0; k < kScreens; ++k)
    if (m_positionMap[k] == slot) return k;
  return 0;
}

int ScreenGrid::PageIndexOf(int slot) const {
  for (int k = 0; k < kScreens; ++k)
    if (m_pageMap[k] == slot) return k;
  return 0;
}

void ScreenGrid::ResetPositions() {
  for (int i = 0; i < kScreens; ++i) m_positionMap[i] = m_pageMap[i] = i;
  m_firstPos = m_pageMap[0];
}

bool ScreenGrid::IsPositionMap(const int32_t map[kScreens]) {
  bool seen[kScreens] = {};
  for (int i = 0; i < kScreens; ++i) {
    // Values out of range and any repeat are refused; 64 values with no repeat hold each slot
    // exactly once.
    if (map[i] < 0 || map[i] >= kScreens || seen[map[i]]) return false;
    seen[map[i]] = true;
  }
  return true;
}

void ScreenGrid::SetPositions(const int32_t map[kScreens]) {
  for (int i = 0; i < kScreens; ++i) m_positionMap[i] = m_pageMap[i] = map[i];
  m_firstPos = m_pageMap[0];
}

void ScreenGrid::Swap(int a, int b) {
  // The page map is rotated, so the two slots sit at different indices in each map and are looked
  // up separately.
  for (int32_t* map : {m_positionMap, m_pageMap}) {
    int i = -1;
    int j = -1;
    for (int k = 0; k < kScreens; ++k) {
      if (map[k] == a) i = k;
      if (map[k] == b) j = k;
    }
    if (i >= 0 && j >= 0) std::swap(map[i], map[j]);
  }
  m_firstPos = m_pageMap[0];
}

int ScreenGrid::HitTest(int x, int y, ClientSize client) const {
  const int mode = m_mode.load();
  for (int i = 0; i < mode; ++i) {
    // Positions are tried in page order and the first rectangle holding the point wins; the mode
    // doubles as the number of positions shown.
    if (RectContains(GetScreenRect(i, mode, client.width, client.height), x, y)) return m_pageMap[i];
  }
  return -1;
}

}  // namespace vms
