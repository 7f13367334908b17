/*
 * Builds the right-click menu's items from one MenuInputs snapshot. Each toggle item takes the
 * text of the action it would perform, so Connect reads "Disconnect" while a channel is connected.
 * The enabled and check flags are then set in stages: by mode, then by the lock, then by the
 * mode-0 overrides, and a later stage wins over an earlier one. The video-size items are copied
 * into the "Video size" item last and returned with the top-level list, using id-0 separators.
 */
#include "search/core/search_menu.h"

#include "search/core/search_strings.h"

namespace search {

std::vector<MenuItemState> ContextMenuStates(const MenuInputs& in) {
  MenuItemState connect{ID_MENU_CONNECT, SearchText(in.anyConnected ? IDS_DISCONNECT : IDS_CONNECT)};
  MenuItemState iframe{ID_MENU_IFRAME_ONLY, SearchText(IDS_IFRAME_ONLY)};
  MenuItemState full{ID_MENU_FULL_SCREEN, SearchText(IDS_FULL_SCREEN)};
  MenuItemState print{ID_MENU_PRINT, SearchText(IDS_PRINT)};
  MenuItemState lock{ID_MENU_LOCK, SearchText(in.locked ? IDS_UNLOCK : IDS_LOCK)};
  MenuItemState mic{ID_MENU_MIC, SearchText(in.micOn ? IDS_MIC_OFF : IDS_MIC_ON)};
  MenuItemState exit{ID_MENU_EXIT, SearchText(IDS_EXIT)};
  MenuItemState sizes{ID_MENU_VIDEO_SIZE, SearchText(IDS_VIDEO_SIZE)};
  MenuItemState same{ID_MENU_SIZE_SAME, SearchText(IDS_SAME_AS_CONTROL)};
  MenuItemState half{ID_MENU_SIZE_50, SearchText(IDS_SIZE_50)};
  MenuItemState whole{ID_MENU_SIZE_100, SearchText(IDS_SIZE_100)};
  MenuItemState twice{ID_MENU_SIZE_200, SearchText(IDS_SIZE_200)};
  MenuItemState hide{ID_MENU_HIDE, SearchText(IDS_CLIENT_HIDE)};
  MenuItemState remote{ID_MENU_REMOTE_SETUP, SearchText(IDS_REMOTE_SETUP)};
  lock.checked = in.locked;
  full.checked = in.fullScreen;

  // Mode 1 with a connection sets Print back to enabled below, so this only holds in the other
  // branch.
  if (in.noPicture) print.enabled = false;
  // Only live mode with a connection offers Remote Setup and the microphone; a direct device
  // (class 0) still gets no microphone.
  if (in.mode == 1 && in.anyConnected) {
    remote.enabled = true;
    mic.enabled = !in.directDevice;
    print.enabled = true;
  } else {
    remote.enabled = mic.enabled = false;
    // In search mode, IFrame Only follows the device's capability, and its check needs both the
    // capability and every channel asking for key frames.
    if (in.mode == 2) {
      print.enabled = in.anyConnected && !in.noPicture;
      iframe.enabled = in.iframeCapable;
      iframe.checked = in.iframeCapable && in.iframeAll;
    }
    if (in.mode == 0 || in.mode == 3) iframe.enabled = false;
    if (in.mode == 0) print.enabled = false;
  }
  if (in.locked) {
    // The video sizes do nothing while locked either: only Unlock stays.
    for (MenuItemState* item : {&connect, &mic, &full, &hide, &remote, &exit, &print, &iframe, &sizes, &same, &half,
                                &whole, &twice})
      item->enabled = false;
  } else {
    // These four are never disabled by the mode stages above, so unlocking always brings them
    // back; mode 0 still takes Full Screen away on the next line.
    connect.enabled = full.enabled = hide.enabled = exit.enabled = true;
  }
  // Placed after the lock stage so that mode 0 disables these items whether locked or not.
  if (in.mode == 0) full.enabled = mic.enabled = print.enabled = iframe.enabled = false;
  // The submenu holds copies taken here, so they carry the final flags; any change made to same,
  // half, whole, twice, hide or remote after this line would not reach the menu.
  sizes.submenu = {same, MenuItemState{}, half, whole, twice, hide, remote};
  // Three separators split the list into Connect, then the size submenu and microphone, then
  // IFrame Only through Lock, then Exit.
  return {connect, MenuItemState{}, sizes, mic, MenuItemState{}, iframe, full, print, lock, MenuItemState{}, exit};
}

}  // namespace search
