// Navigation in the screens' pictures: the full and the viewed rectangle of each slot's
// picture, the digital zoom of the full screen (the wheel, and the band drawn with Shift
// that zooms to what it covers), panning by dragging, the navigator's remaining time, and
// the drag that moves a screen to another position in the other split modes.
//
// The display guards it with its lock. A view is kept inside its picture, its left and
// top edges even.
#pragma once

#include <cstdint>

#include "platform/win/types.h"
#include "viewer/display/display_host.h"
#include "viewer/display/screen_grid.h"

namespace vms {

// How the full screen is drawn: the client area, the frame composed for it (frameWidth x
// frameHeight pixels) and the picture's scale in percent (0 or less: the picture's view
// fills the screen; above 0: it fills the place of the whole picture at that scale,
// centred; see PlacePicture).
struct ScreenDrawing {
  ClientSize client;
  int frameWidth = 0;
  int frameHeight = 0;
  int scale = 0;
};

class Navigation {
 public:
  RECT Full(int slot) const { return m_fullRect[slot]; }
  RECT View(int slot) const { return m_viewRect[slot]; }
  int ZoomPercent() const { return m_zoomPercent; }
  int Zoomed() const { return m_zoomed; }
  int BandVisible() const { return m_bandVisible; }
  RECT Band() const { return m_bandRect; }

  // The slot's picture is width x height: a picture of another size than before is seen
  // whole, unzoomed.
  void PictureSize(int slot, int width, int height);
  // The slot shows no picture.
  void ForgetPicture(int slot) { m_fullRect[slot] = RECT{0, 0, 0, 0}; }
  // A new split mode: the slot on its first position seen whole, unzoomed; the zoom flag
  // stays only in full screen.
  void NewSplitMode(int firstSlot, bool fullScreen);

  // Dragging: in full screen it pans the selected picture from start (or draws a band,
  // with Shift); elsewhere it moves the source screen.
  void BeginPan(POINT start, bool band);
  void BeginMove(int source);
  bool Dragging() const { return m_dragging != 0; }
  int DragSource() const { return m_dragSource; }
  bool BandMode() const { return m_bandMode == 4; }
  void DragTo(POINT p) { m_dragPoint = p; }
  void EndDrag() { m_dragging = 0; }
  // The band from the drag's start to (x, y), in the frame's pixels; at a fixed scale it
  // is cut to where the slot's picture is shown.
  void DrawBand(int slot, int x, int y, const ScreenDrawing& screen);
  void HideBand() { m_bandVisible = 0; }
  // The slot's view moved by the drag from its start to (x, y).
  void Pan(int slot, int x, int y, ClientSize client);
  // The slot's view zoomed to the band from the drag's start to (x, y): to the part of the
  // picture under it at a fixed scale, where a band beside the picture changes nothing.
  void ZoomToBand(int slot, int x, int y, const ScreenDrawing& screen);
  // One wheel notch (delta 120 in, -120 out) on the slot's view; false when the zoom is
  // already at its end and nothing changes.
  bool Wheel(int slot, int delta);

  // The navigator is shown for a while after the mouse moved over the full screen.
  void ShowNavigator(uint64_t now);
  // Counts the navigator's time down to now; true while it is shown.
  bool NavigatorShown(uint64_t now);

 private:
  void SetView(int slot, RECT view);
  // The band from the drag's start to (x, y) in the frame's pixels.
  RECT FrameBand(int x, int y, const ScreenDrawing& screen) const;
  // What the full screen draws of the slot's picture.
  RECT ViewOrFull(int slot) const;

  RECT m_fullRect[kScreens] = {};
  RECT m_viewRect[kScreens] = {};
  int32_t m_zoomPercent = 0;
  int32_t m_zoomed = 0;
  int32_t m_dragging = 0;
  POINT m_dragStart = {0, 0};
  POINT m_dragPoint = {0, 0};
  int32_t m_dragSource = -1;
  int32_t m_bandMode = 0;
  int32_t m_bandVisible = 0;
  RECT m_bandRect = {0, 0, 0, 0};
  int32_t m_navigatorMs = 0;
  uint64_t m_navigatorTick = 0;
};

}  // namespace vms
