// Split layouts: where each display position of a split mode lies in a window.
//
// A layout divides the window into N x N equal cells (W div N by H div N pixels; what the
// division leaves over stays at the right and bottom edge, outside every screen). The
// screen at a position covers a square block of s x s cells.
#pragma once

#include "platform/win/types.h"

namespace vms {

// The split modes, by the number of screens they show.
inline constexpr int kSplitModes[] = {1, 4, 8, 9, 10, 11, 13, 16, 20, 21, 25, 28, 29, 32, 36, 37, 49, 64};

bool IsSplitMode(int mode);

// The rectangle of display position pos (0 <= pos < mode) of the split mode in a window of
// width x height pixels; an empty rectangle for a position or mode outside the layouts,
// or a negative size.
RECT GetScreenRect(int pos, int mode, int width, int height);

// Where a screen draws its picture at percent of the picture's size (percent > 0): rect is
// the whole picture (full) scaled by percent and centred in area, shown its part inside
// area. What the screen shows of the picture (full itself, or a zoomed part of it) is
// stretched over the whole of rect and cut to shown, so that a zoomed part magnifies in
// the place of the whole picture. With percent 0 or less the picture fills area (rect and
// shown are area).
struct PicturePlace {
  RECT rect;
  RECT shown;
};
PicturePlace PlacePicture(const RECT& area, const RECT& full, int percent);

// The part of view (what the screen shows of the picture full) under r, a rectangle of
// area with its corners in any order, where PlacePicture draws it at percent: r cut to
// where the picture is shown and mapped into view; empty when r misses the picture.
RECT PictureUnder(const RECT& area, const RECT& full, const RECT& view, int percent, const RECT& r);

inline bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool RectContains(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline int RectWidth(const RECT& r) { return r.right - r.left; }
inline int RectHeight(const RECT& r) { return r.bottom - r.top; }

}  // namespace vms
