// Names shared by the processes of one user: a named mutex that one process holds at a
// time, and top-level windows that other processes find by their titles and post
// messages to.
//
// Everything lives in a private folder of the user (UserInstanceFolder). A mutex is a lock
// on a file of that folder (released by the system when its holder ends, however it ends);
// a titled window is a Unix-domain socket there, served by a thread of the process that
// shows the window, which posts what arrives to the window. A request goes only to a
// socket of the user's in a folder still closed to others, on which a process of the
// user's listens; a refusal is logged once for its reason (category "vms.instance"). The
// server puts a title's socket back where something else has taken its place.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <string>

#include "platform/win/types.h"

// The longest name of a local socket that the programs make in the user's folder, with
// its separator; the folder's path leaves room for it in a socket address.
inline constexpr size_t kLongestSocketName = 24;
inline constexpr size_t kMaxInstanceFolder = sizeof(sockaddr_un::sun_path) - 1 - kLongestSocketName;

// The user's private folder of the names below and of the client's bus:
// $VMS_INSTANCE_DIR when set; else $XDG_RUNTIME_DIR/vms-instance when the runtime folder
// is the user's own and closed to others; else ".vms-instance" in the home folder ($HOME,
// or the user database's), which only the user (or root) may write in, so that no other
// user can make the folder first. The folder is made with mode 0700 when missing and
// refused when it is no folder, belongs to another user, lets others enter, or its path
// is longer than kMaxInstanceFolder. False with the reason in *why, when given.
bool UserInstanceFolder(std::string* path, std::string* why = nullptr);
// Why nothing may be sent to the local socket at path in the user's folder: the folder
// has been opened to others since it was taken (another user may then have put a socket
// of their own in its place), or what stands at path is no socket of the user's. Empty
// when it may go; a missing socket is left to the sender, which finds that nobody
// listens. Checked before every send to a port of the bus and every request to a window
// found by its title.
std::string LocalSocketFault(const std::string& folder, const std::string& path);
// Closes folder to others again when it is the user's own folder and has been opened
// (its mode changed to 0777, say): the programs own it. A link, no folder or another
// user's folder is left as it is. True when it was closed here; *did says what was done.
bool CloseFolderAgain(const std::string& folder, std::string* did);
// Frees path in the user's closed folder for a process that holds its name: what is no
// socket of the user's (another user's socket or folder put there while the folder stood
// open, or a file, link or folder of the user's own) is renamed within the folder to
// "<path>.aside-<n>", the lowest number free however many there are, never followed nor
// deleted (*did says what it was, whose, and where it went, and past a hundred such
// entries how many the folder holds; else it is emptied); a socket of the user's left
// there by a process that has ended is removed. True when path is free.
bool ClearSocketPlace(const std::string& folder, const std::string& path, std::string* did);

// Posted to a window found by its title when another process wants it in front: a
// minimised window is restored, any other brought to the foreground.
inline constexpr UINT WM_APP = 0x8000;
inline constexpr UINT WM_BRING_TO_FRONT = WM_APP + 1;

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True when some object of this user's processes (this one included) holds name.
  static bool Exists(const std::string& name);
  // Takes name for this object until Close or the end of the process. False when another
  // object holds it (*held set) or the user's folder or the lock's file cannot be used;
  // *why says which, when given.
  bool Create(const std::string& name, bool* held = nullptr, std::string* why = nullptr);
  void Close();

 private:
  int fd_ = -1;
};

// Makes hwnd reachable under title (UTF-8) from this user's processes, until
// WithdrawWindowTitle or the end of the process. False when another window holds the
// title, hwnd is not a window or the user's folder cannot be used. A window may hold
// several titles.
bool PublishWindowTitle(HWND hwnd, const std::string& title);
// Withdraws every title of hwnd.
void WithdrawWindowTitle(HWND hwnd);
// True when a window of this user's processes holds title; false, too, when the title's
// socket may not be asked (LocalSocketFault).
bool FindWindowByTitle(const std::string& title);
// Posts msg to the window that holds title, in whichever process of the user it is. Only
// integers travel: a pointer means nothing in another process. False when no window holds
// the title, its socket may not be asked, or its queue refused the message.
bool PostMessageByTitle(const std::string& title, UINT msg, WPARAM wParam, LPARAM lParam);
