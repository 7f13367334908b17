// The main dialog's right-click menu: its items with their texts, enabled and check
// states, worked out from the dialog's state; the "Video size" menu is its submenu. And
// CSystemTray, which keeps the tray icon's calls but never creates an icon.
#pragma once

#include <QString>

#include <vector>

namespace search {

enum MenuCommand : int {
  ID_MENU_FULL_SCREEN = 32771,
  ID_MENU_CONNECT = 32772,
  ID_MENU_HIDE = 32773,
  ID_MENU_EXIT = 32775,
  ID_MENU_LOCK = 32778,
  ID_MENU_MIC = 32779,
  ID_MENU_SIZE_SAME = 32781,
  ID_MENU_SIZE_50 = 32785,
  ID_MENU_SIZE_100 = 32786,
  ID_MENU_SIZE_200 = 32787,
  ID_MENU_REMOTE_SETUP = 32789,
  ID_MENU_PRINT = 32790,
  ID_MENU_IFRAME_ONLY = 32791,
};

// The "Video size" menu (its items: Same as control, 50%, 100%, 200%, Yol Client Hide and
// Remote Setup).
inline constexpr int ID_MENU_VIDEO_SIZE = 374;

struct MenuInputs {
  int mode = 0;               // 0 none, 1 live, 2 search, 3 stopped
  bool anyConnected = false;  // some channel connected
  bool locked = false;
  bool fullScreen = false;
  bool noPicture = false;
  bool iframeCapable = false;  // device family 1 with protocol version 12 or more
  bool iframeAll = false;      // every channel asks for key frames only
  bool directDevice = false;   // device class 0
  bool micOn = false;          // the microphone flag
};

struct MenuItemState {
  int id = 0;  // 0: a separator
  QString text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItemState> submenu = {};  // the items of a submenu (id: the menu's)
};

// The items of the right-click menu in their order: Connect, the "Video size" submenu, the
// microphone, IFrame Only, Full Screen, Print, Lock, Exit.
std::vector<MenuItemState> ContextMenuStates(const MenuInputs& in);

// The tray icon of the main dialog. The program shows no tray icon: nothing creates one,
// so every call changes nothing.
class CSystemTray {
 public:
  // 0: there is no icon to change.
  int ChangeIcon(int /*iconResource*/) { return m_created ? 1 : 0; }
  // 1: the icon is (already) removed.
  int DeleteIcon() { return 1; }
  bool Created() const { return m_created; }

 private:
  bool m_created = false;
};

}  // namespace search
