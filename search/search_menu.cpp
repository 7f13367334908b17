/*
 * Builds the right-click menu's items from the dialog's state: connect, key-frames-only, full
 * screen, print, lock and exit, each with its text and enabled and checked flags. The dialog's
 * ContextMenu fills the inputs and ShowContextMenu turns the list into a QMenu.
 */
#include "search/search_menu.h"

#include "search/search_strings.h"

namespace search {

std::vector<MenuItemState> ContextMenuStates(const MenuInputs& in) {
  MenuItemState connect{ID_MENU_CONNECT, SearchText(in.anyConnected ? IDS_DISCONNECT : IDS_CONNECT)};
  MenuItemState iframe{ID_MENU_IFRAME_ONLY, QStringLiteral("IFrame Only")};
  MenuItemState full{ID_MENU_FULL_SCREEN, SearchText(IDS_FULL_SCREEN)};
  MenuItemState print{ID_MENU_PRINT, SearchText(IDS_PRINT)};
  MenuItemState lock{ID_MENU_LOCK, SearchText(in.locked ? IDS_UNLOCK : IDS_LOCK)};
  MenuItemState exit{ID_MENU_EXIT, SearchText(IDS_EXIT)};
  lock.checked = in.locked;
  full.checked = in.fullScreen;

  if (in.noPicture) print.enabled = false;
  // The print rules run in order and later ones win. In live mode with a connection, print is
  // enabled even with no picture. In search mode it needs a connection and a picture. Locking or
  // mode 0 then disable it again.
  if (in.mode == 1 && in.anyConnected) {
    print.enabled = true;
  } else {
    if (in.mode == 2) {
      print.enabled = in.anyConnected && !in.noPicture;
      iframe.enabled = in.iframeCapable;
      iframe.checked = in.iframeCapable && in.iframeAll;
    }
    if (in.mode == 0 || in.mode == 3) iframe.enabled = false;
    if (in.mode == 0) print.enabled = false;
  }
  if (in.locked) {
    for (MenuItemState* item : {&connect, &full, &exit, &print, &iframe}) item->enabled = false;
  } else {
    connect.enabled = full.enabled = exit.enabled = true;
  }
  if (in.mode == 0) full.enabled = print.enabled = iframe.enabled = false;
  // The two default items sit between the groups; ShowContextMenu shows an item with id 0 as a
  // separator.
  return {connect, MenuItemState{}, iframe, full, print, lock, MenuItemState{}, exit};
}

}  // namespace search
