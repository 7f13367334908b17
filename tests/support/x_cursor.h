// The cursor the X server shows at the pointer (XFixes), for the journeys on Xvfb to tell
// the arrow from the wait cursor. Kept apart from the X driver: Xlib's macros stay out of
// the tests' sources.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

struct ShownCursor {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // ARGB, row by row
  bool operator==(const ShownCursor&) const = default;
};

// The cursor now shown on $DISPLAY (empty when the server cannot tell).
ShownCursor CurrentCursor();

}  // namespace testing_support
