// The skin's bitmaps, built into the library and found by resource id.
#pragma once

#include <QPixmap>

namespace client {

// Frame of a skinned dialog.
inline constexpr int IDB_SKIN_CAPTION_MIDDLE = 813;      // 1x40, stretched along the caption bar
inline constexpr int IDB_SKIN_CAPTION_LEFT = 415;        // 10x40
inline constexpr int IDB_SKIN_CAPTION_RIGHT = 416;       // 10x40
inline constexpr int IDB_SKIN_BOTTOM = 417;              // 1x17, stretched along the bottom
inline constexpr int IDB_SKIN_LEFT = 418;                // 10x1, stretched down the left side
inline constexpr int IDB_SKIN_RIGHT = 835;               // 10x1, stretched down the right side
inline constexpr int IDB_SKIN_BOTTOM_LEFT = 834;         // 16x17
inline constexpr int IDB_SKIN_BOTTOM_RIGHT_GRIP = 922;   // 16x17, with a sizing grip
inline constexpr int IDB_SKIN_BOTTOM_RIGHT = 836;        // 16x17
inline constexpr int IDB_SKIN_ICON = 814;                // 20x20, white is transparent
// Caption buttons, 26x18 each: the normal face and the pressed face.
inline constexpr int IDB_SKIN_MINIMIZE = 934;
inline constexpr int IDB_SKIN_MINIMIZE_DOWN = 935;
inline constexpr int IDB_SKIN_MAXIMIZE = 930;
inline constexpr int IDB_SKIN_MAXIMIZE_DOWN = 931;
inline constexpr int IDB_SKIN_RESTORE = 932;
inline constexpr int IDB_SKIN_RESTORE_DOWN = 933;
inline constexpr int IDB_SKIN_CLOSE = 805;
inline constexpr int IDB_SKIN_CLOSE_DOWN = 806;
// Tree images, 16x16 each, white is transparent: 0 a sheet, 1 a group, 2 a site.
inline constexpr int IDB_SKIN_TREE_IMAGES = 848;
// A 75x23 push button: normal, pressed and under the mouse.
inline constexpr int IDB_SKIN_PUSH = 970;
inline constexpr int IDB_SKIN_PUSH_DOWN = 971;
inline constexpr int IDB_SKIN_PUSH_OVER = 972;

// The bitmap with resource id id; a null pixmap for an id the skin does not have, or when
// the program has no QGuiApplication.
QPixmap SkinBitmap(int id);

// source with every pixel of colour key made transparent.
QPixmap SkinTransparent(const QPixmap& source, const QColor& key);

// Image index of the strip of size x size images in bitmap id, white transparent; a null
// pixmap when the strip has no such image.
QPixmap SkinStripImage(int id, int index, int size = 16);

}  // namespace client
