/*
 * Computes where each screen of a split mode lies in the client area and where a slot's picture
 * lies inside its screen. Place maps a position to a square block of cells in a grid of grid x
 * grid cells, and GetScreenRect turns that block into pixels. PlacePicture scales and centres the
 * picture on each axis through PlaceSpan. PictureUnder reverses that mapping through UnderPoint to
 * find the part of the picture, in view coordinates, under a rectangle of the screen.
 */
#include "viewer/display/layout.h"

#include <algorithm>
#include <cstdint>

namespace vms {
namespace {

// A square block of cells: its top-left row and column in the grid, and its side length in cells.
struct Cell {
  int row;
  int column;
  int size;
};

// Cell k (0..27) of the outer ring of the 8 x 8 grid: the top row left to right, then for
// rows 1 to 6 the left cell followed by the right cell, then the bottom row.
Cell Ring(int k) {
  if (k < 8) return {0, k, 1};
  if (k < 20) return {1 + (k - 8) / 2, (k - 8) % 2 ? 7 : 0, 1};
  return {7, k - 20, 1};
}

// The grid size and the cell block of a position; false outside the layouts.
bool Place(int pos, int mode, int* grid, Cell* cell) {
  // Positions run 0..mode-1 in every layout, so the kCells tables below are indexed only after
  // this check.
  if (pos < 0 || pos >= mode) return false;
  switch (mode) {
    case 1:
    case 4:
    case 9:
    case 16:
    case 25:
    case 36:
    case 49:
    case 64: {
      // The square modes: n is the smallest value with n*n >= mode, e.g. 25 gives 5, so position 7
      // is row 1, column 2.
      int n = 1;
      while (n * n < mode) ++n;
      *grid = n;
      *cell = {pos / n, pos % n, 1};
      return true;
    }
    // Mode 8: a 3x3 block at the top left, three cells down the right column, then four along the
    // bottom row.
    case 8:
      *grid = 4;
      if (pos == 0) *cell = {0, 0, 3};
      else if (pos <= 3) *cell = {pos - 1, 3, 1};
      else *cell = {3, pos - 4, 1};
      return true;
    case 10:
      *grid = 4;
      if (pos < 8) *cell = {pos / 4, pos % 4, 1};
      else *cell = {2, pos == 8 ? 0 : 2, 2};
      return true;
    case 11: {
      static constexpr Cell kCells[11] = {{0, 0, 3}, {0, 3, 3}, {3, 0, 3}, {3, 3, 3}, {0, 6, 2}, {2, 6, 2},
                                          {4, 6, 2}, {6, 0, 2}, {6, 2, 2}, {6, 4, 2}, {6, 6, 2}};
      *grid = 8;
      *cell = kCells[pos];
      return true;
    }
    // Mode 13: a 2x2 centre block at position 0, then the twelve cells around it, row by row.
    case 13: {
      static constexpr Cell kCells[13] = {{1, 1, 2}, {0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 0, 1}, {1, 3, 1},
                                          {2, 0, 1}, {2, 3, 1}, {3, 0, 1}, {3, 1, 1}, {3, 2, 1}, {3, 3, 1}};
      *grid = 4;
      *cell = kCells[pos];
      return true;
    }
    case 20:
      *grid = 10;
      if (pos == 0) *cell = {0, 0, 9};
      else if (pos <= 9) *cell = {pos - 1, 9, 1};
      else *cell = {9, pos - 10, 1};
      return true;
    case 21:
      *grid = 6;
      if (pos == 0) *cell = {0, 0, 4};
      else if (pos <= 8) *cell = {(pos - 1) / 2, 4 + (pos - 1) % 2, 1};
      else if (pos <= 14) *cell = {4, pos - 9, 1};
      else *cell = {5, pos - 15, 1};
      return true;
    // Mode 28: nine 3x3 blocks fill the top-left 9x9 cells, then nine cells run down column 9 and
    // ten along row 9.
    case 28:
      *grid = 10;
      if (pos <= 8) *cell = {3 * (pos / 3), 3 * (pos % 3), 3};
      else if (pos <= 17) *cell = {pos - 9, 9, 1};
      else *cell = {9, pos - 18, 1};
      return true;
    // Modes 29, 32 and 37 put their large blocks inside the 6x6 centre and fill the 28 ring cells
    // after them.
    case 29:
      *grid = 8;
      *cell = pos == 0 ? Cell{1, 1, 6} : Ring(pos - 1);
      return true;
    case 32: {
      static constexpr Cell kCentre[4] = {{1, 1, 3}, {1, 4, 3}, {4, 1, 3}, {4, 4, 3}};
      *grid = 8;
      *cell = pos < 4 ? kCentre[pos] : Ring(pos - 4);
      return true;
    }
    case 37:
      *grid = 8;
      *cell = pos <= 8 ? Cell{1 + 2 * (pos / 3), 1 + 2 * (pos % 3), 2} : Ring(pos - 9);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsSplitMode(int mode) {
  for (int m : kSplitModes)
    if (m == mode) return true;
  return false;
}

RECT GetScreenRect(int pos, int mode, int width, int height) {
  int grid = 0;
  Cell c{};
  if (width < 0 || height < 0 || !Place(pos, mode, &grid, &c)) return RECT{0, 0, 0, 0};
  // Integer division leaves the remainder unused at the right and bottom: width 1000 in mode 9
  // gives cw 333, so position 5 (row 1, column 2) spans 666..999 and no screen covers column 999.
  const int cw = width / grid;
  const int ch = height / grid;
  return RECT{c.column * cw, c.row * ch, (c.column + c.size) * cw, (c.row + c.size) * ch};
}

namespace {

// One axis of PlacePicture: the span [s0, s1) scaled by percent and centred in [a0, a1)
// (percent 0 or less: [a0, a1) itself) at [*r0, *r1), cut to [a0, a1) at [*c0, *c1).
void PlaceSpan(int32_t a0, int32_t a1, int32_t s0, int32_t s1, int percent, int32_t* r0, int32_t* r1, int32_t* c0,
               int32_t* c1) {
  int64_t start = a0;
  int64_t end = a1;
  if (percent > 0) {
    // At least one pixel long. With area 0..100, picture 0..300 and percent 50: length 150, start
    // -25, end 125, so the span overhangs the area and is cut to 0..100.
    const int64_t length = std::max<int64_t>(1, (int64_t{s1} - s0) * percent / 100);
    start = a0 + (int64_t{a1} - a0 - length) / 2;
    end = start + length;
  }
  // The cut end is kept at or above lo, so the shown span never has a negative width.
  const int64_t lo = std::max<int64_t>(a0, start);
  *r0 = static_cast<int32_t>(start);
  *r1 = static_cast<int32_t>(end);
  *c0 = static_cast<int32_t>(lo);
  *c1 = static_cast<int32_t>(std::max(lo, std::min<int64_t>(a1, end)));
}

// One axis of PictureUnder: v cut to [c0, c1) and mapped from [r0, r1) into [v0, v1).
int32_t UnderPoint(int32_t v, int32_t r0, int32_t r1, int32_t c0, int32_t c1, int32_t v0, int32_t v1) {
  // Points outside the shown part are first pulled to its edge. In the example above with view
  // 0..300, x 50 maps to 0 + (50 + 25) * 300 / 150 = 150, the middle of the picture.
  const int64_t c = std::clamp<int64_t>(v, c0, c1);
  return static_cast<int32_t>(v0 + (c - r0) * (int64_t{v1} - v0) / (int64_t{r1} - r0));
}

}  // namespace

PicturePlace PlacePicture(const RECT& area, const RECT& full, int percent) {
  // Without a picture size or a screen area, the picture is taken to fill the screen and nothing
  // is cut.
  if (RectEmpty(full) || RectEmpty(area)) return PicturePlace{area, area};
  PicturePlace p{};
  PlaceSpan(area.left, area.right, full.left, full.right, percent, &p.rect.left, &p.rect.right, &p.shown.left,
            &p.shown.right);
  PlaceSpan(area.top, area.bottom, full.top, full.bottom, percent, &p.rect.top, &p.rect.bottom, &p.shown.top,
            &p.shown.bottom);
  return p;
}

RECT PictureUnder(const RECT& area, const RECT& full, const RECT& view, int percent, const RECT& r) {
  if (RectEmpty(full) || RectEmpty(view) || RectEmpty(area)) return RECT{0, 0, 0, 0};
  const PicturePlace p = PlacePicture(area, full, percent);
  const auto x = [&](int32_t v) {
    return UnderPoint(v, p.rect.left, p.rect.right, p.shown.left, p.shown.right, view.left, view.right);
  };
  const auto y = [&](int32_t v) {
    return UnderPoint(v, p.rect.top, p.rect.bottom, p.shown.top, p.shown.bottom, view.top, view.bottom);
  };
  // The corners of r are ordered first, so a drag made right to left or bottom to top maps the
  // same as its reverse.
  return RECT{x(std::min(r.left, r.right)), y(std::min(r.top, r.bottom)), x(std::max(r.left, r.right)),
              y(std::max(r.top, r.bottom))};
}

}  // namespace vms
