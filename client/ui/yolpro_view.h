// The main client's view: hosts the viewer control as a child window that fills it and
// puts the channels of connected sites on the control's screens.
#pragma once

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "client/core/app/ui_links.h"
#include "client/core/doc/vms_ctrl_host.h"
#include "platform/mutex.h"
#include "platform/win/window.h"

class PeriodicTimer;
class QMenu;

namespace client {

class CYolProDoc;

class CYolProView : public QWidget, public CViewHandlers {
 public:
  // Commands of the view.
  static constexpr int kCmdSplitGrid = 405;        // OnSplitGrid, with the grid's size
  static constexpr int kCmdCycleScreens = 483;     // single-screen cycling on/off
  static constexpr int kCmdCyclePages = 484;       // page cycling on/off
  static constexpr int kCmdSplitFirst = 50008;     // split = id - 50000
  static constexpr int kCmdSplitLast = 50037;
  // Items of the screen menu.
  static constexpr int kMenuRemoveChannel = 32815;
  static constexpr int kMenuRemoveSite = 32826;
  static constexpr int kMenuRemoveAll = 32816;
  static constexpr int kMenuRemoteSearch = 32827;
  static constexpr int kMenuRemoteSetup = 32828;
  static constexpr int kMenuHighAll = 32835;
  static constexpr int kMenuHighSite = 32837;
  static constexpr int kMenuHighChannel = 32836;
  static constexpr int kMenuNormalAll = 32838;
  static constexpr int kMenuNormalSite = 32839;
  static constexpr int kMenuNormalChannel = 32840;
  static constexpr int kMenuIFrameAll = 32845;
  static constexpr int kMenuIFrameSite = 32846;
  static constexpr int kMenuIFrameChannel = 32847;
  // The ids of the three "IFrame Only" entries: first (all sites), first + 1 (the site)
  // and first + 2 (the channel); kMenuIFrameAll unless the frame asks for others.
  void SetIFrameMenuIds(int first) { m_iframeMenuFirst = first; }
  int IFrameMenuFirstId() const { return m_iframeMenuFirst; }
  // The frame's commands that the screen menu's Remote Search and Remote Setup run.
  static constexpr int kFrameCmdRemoteSearch = 363;
  static constexpr int kFrameCmdRemoteSetup = 364;
  static constexpr unsigned kCyclePeriodMs = 3000;

  CYolProView(CYolProDoc& doc, QWidget* parent);
  ~CYolProView() override;

  // The window the core sends the view's messages to.
  HWND Handle() const { return m_window.Handle(); }
  // Creates the control (id 1000) and hands it to the document.
  void InitialUpdate();
  // The control made by InitialUpdate; the view calls the one the document holds.
  std::shared_ptr<Cvms_ctrl> Control() const { return m_control; }

  // Stops cycling and shows split screens from the selected position (nothing for <= 0).
  void SetSplitMode(int split);
  // A site dropped on screen position: its channels fill consecutive screens in the
  // control's drag-and-drop order, at most as many as the split shows.
  void PlaceSiteFromScreen(const QString& siteName, int position);
  // A channel dropped on screen position (0..63): shown there with its live stream.
  void AssignChannelToScreen(const QString& siteName, int channel, int position);
  // A site (a channel) dropped from the DVR tree, the cursor at the drop in view
  // coordinates: placed on the screen under the cursor when it lies over the control.
  void DropSiteAtCursor(const QString& siteName, const QPoint& cursor);
  void DropChannelAtCursor(const QString& siteName, int channel, const QPoint& cursor);
  // Selects the first screen that shows channel of a connected site.
  void SelectScreenOfChannel(int site, int channel);

  // Runs a command of the view (UI thread); false when id is none of the view's. The
  // split grid (405) needs its size and goes through OnSplitGrid.
  bool OnCommand(int id);
  // The split grid's highlighted size n: n x n screens (n 1..8).
  void OnSplitGrid(int n);
  // 0 no cycling, 1 single screens, 2 pages.
  int CycleMode() const;
  // One step of screen cycling; the cycling timer calls it every kCyclePeriodMs on its
  // own thread. Nothing while the mode is 0.
  void CycleScreensTimerProc();

  // The screen menu at a screen point: the screen under it becomes the selected one, and
  // the menu for the channel it shows is built and run (RunMenu of prompter.h). No menu
  // on an empty screen.
  void ShowScreenMenu(const QPoint& globalPos);
  // The first part of ShowScreenMenu: selects the screen, stores the menu's target and
  // gives the prepared menu (items carry their command ids as data), or nullptr.
  std::unique_ptr<QMenu> BuildScreenMenu(const QPoint& globalPos);

  // Set by the frame (UI thread): runs one of the frame's commands (363 and 364).
  std::function<void(int id)> frameCommand;
  // Set by the frame: the DVR tree selects the item of a channel.
  std::function<void(int site, int channel)> selectTreeItem;
  // Set by the frame: the DVR tree shows "Connecting..." under a site.
  std::function<void(int site)> showConnecting;

  // CViewHandlers
  void OnSiteChannels(int site) override;
  void OnScreenNames(int site) override;
  void OnRequestChannelNames(int site) override;
  void OnSiteConnecting(int site) override;
  void OnDeviceUnsupported() override;
  void OnScreenClear() override;
  void KillCycleTimer() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The control's window and any other widget inside the view: their left presses and
  // right releases come to the view as well.
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LONG Ctrl(DISPID id, std::initializer_list<VARIANT> args) const;
  QString ScreenName(int site, int channel) const;
  void SetScreenName(int screen, int site, int channel) const;
  void ShowChannel(int screen, int site, int channel);
  void ApplyStreamType(int site, int channel, int type);
  void ApplyIFrameOnly(int site, int channel, int flag);
  bool StreamTypeAllowed(int site, int channel) const;
  // The screen under a point in view coordinates (the control fills the view).
  int ScreenAt(const QPoint& viewPos) const;
  // True, with site and channel, when screen shows a channel.
  bool ScreenShows(int screen, int* site, int* channel) const;
  bool HasTarget() const { return m_targetScreen != -1 || m_targetSite != -1 || m_targetChannel != -1; }
  void RemoveFromScreen(int screen, int site, int channel);
  // Runs fn for every screen that shows a channel (of site, unless site is -1).
  void ForEachShown(int site, const std::function<void(int screen, int site, int channel)>& fn) const;
  void SplitCommand(int split);
  void ToggleCycling(int mode);
  // One cycling step with the lock held; nothing when mode is 0.
  void CycleStepLocked() REQUIRES(m_cycleLock);
  void WatchTree(QObject* object);
  void OnLeftPress(const QPoint& viewPos);

  CYolProDoc& m_doc;
  ViewMessageWindow m_window;
  std::shared_ptr<Cvms_ctrl> m_control;
  // The target of the last screen menu.
  int m_targetScreen = -1;
  int m_targetSite = -1;
  int m_targetChannel = -1;
  int m_iframeMenuFirst = kMenuIFrameAll;
  // Cycling state, under m_cycleLock. Each start or stop begins a new generation; a tick
  // of an older timer does nothing.
  mutable Mutex m_cycleLock;
  int m_cycleMode GUARDED_BY(m_cycleLock) = 0;
  uint64_t m_cycleGeneration GUARDED_BY(m_cycleLock) = 0;
  std::unique_ptr<PeriodicTimer> m_cycleTimer GUARDED_BY(m_cycleLock);
};

}  // namespace client
