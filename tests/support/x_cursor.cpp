/*
 * Opens its own connection to $DISPLAY, asks XFixes for the cursor image and copies its size and
 * pixels, narrowed to 32 bits, into a ShownCursor; any failure leaves the shape empty.
 */
#include "tests/support/x_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace testing_support {

ShownCursor CurrentCursor() {
  ShownCursor shape;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return shape;
  int event = 0, error = 0;
  if (XFixesQueryExtension(display, &event, &error)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
      shape.width = image->width;
      shape.height = image->height;
      // Widened before multiplying, so the pixel count is computed in size_t.
      const size_t n = size_t(image->width) * image->height;
      shape.pixels.reserve(n);
      // Xlib hands each pixel in an unsigned long.
      for (size_t i = 0; i < n; ++i) shape.pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
      XFree(image);
    }
  }
  XCloseDisplay(display);
  return shape;
}

}  // namespace testing_support
