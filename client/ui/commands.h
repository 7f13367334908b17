// Command ids of the main window's ribbon, status bar and menus.
#pragma once

namespace client {

enum FrameCommand {
  kCmdPanePtz = 349,         // VIEW check boxes: camera-control pane
  kCmdPaneGroup = 350,       //   the DVR pane
  kCmdPaneLog = 351,         //   the log pane
  kCmdStatusBar = 352,       //   the status bar
  kCmdFind = 356,            // status bar: find button
  kCmdFindEdit = 357,        //   and its edit box
  kCmdSelect = 360,          // GROUP "Select" (its menu holds Open Group and Exit)
  kCmdRemoteSearch = 363,
  kCmdRemoteSetup = 364,
  kCmdCapture = 365,
  kCmdAlarmOn = 366,
  kCmdAlarmOff = 367,
  kCmdPause = 368,
  kCmdVolume = 370,          // volume slider 0..15
  kCmdMicrophone = 371,
  kCmdHealthAll = 372,
  kCmdHealthSite = 375,
  kCmdHealthCombo = 376,
  kCmdLanguageCombo = 377,
  kCmdLanguage = 378,
  kCmdGroupCombo = 379,
  kCmdMonitorSelect = 380,
  kCmdFullScreen = 404,
  kCmdSplitGrid = 405,       // the 8 x 8 grid: N x N screens
  kCmdManagement = 419,
  kCmdCycleChannel = 483,    // SEQUENCE: single screens in turn
  kCmdCycleSplit = 484,      //   pages in turn
  kCmdExit = 32811,
  kCmdOpenGroup = 32812,
  kCmdMonitorBase = 32841,   // + n: secondary monitor n = 1..3
  kCmdSplitBase = 50000,     // + split: 50008 .. 50037
  kCmdAbout = 57664,
};

}  // namespace client
