// The camera-control pane: the pan-tilt pad, zoom and focus, presets, tours, scans and the
// camera's on-screen menu, for the channel on the view's selected screen. Movement is
// press and hold: a press sends the movement, its end sends the stop - to the camera the
// press moved, whatever the selected screen shows by then, and also when the press ends
// because the window lost the mouse or the pane was hidden.
#pragma once

#include <QComboBox>
#include <QDockWidget>
#include <QScrollArea>

#include <map>

#include "client/widgets/skin_button.h"

namespace client {

class CYolProDoc;

class CPtzPane_Dlg : public QWidget {
 public:
  CPtzPane_Dlg(CYolProDoc& doc, QWidget* parent = nullptr);

  // A control of the pad by its id (489..524), or nullptr.
  CxSkinButton* Button(int id) const;
  QComboBox* PresetList() const { return m_preset; }
  QComboBox* ScanList() const { return m_scan; }

  // A press on pad button id: the PTZ reply flag is set, and the movement goes to the
  // selected channel when it may. False when the selected screen shows nothing.
  bool PressPad(int id);
  // The end of a press: the stop goes to the camera the press moved.
  void ReleasePad();
  // A click on a click button id (presets, tours, scans, the menu keys).
  void ClickButton(int id);
  bool Holding() const { return m_heldSite >= 0; }

  // The scrolled content's full height.
  static constexpr int kContentHeight = 700;
  static constexpr int kContentWidth = 250;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct PadEntry {
    int code;
    bool hold;
  };
  void AddButton(int id, int x, int y, int w, int h, int tipId, int tipRow, int normal, int down);
  // The selected (site, channel) when a command may go to it.
  bool Target(int* site, int* channel, bool* sendable) const;

  CYolProDoc& m_doc;
  std::map<int, CxSkinButton*> m_buttons;
  QComboBox* m_preset;
  QComboBox* m_tour;
  QComboBox* m_scan;
  int m_heldSite = -1;
  int m_heldChannel = -1;
};

class CPtzPane : public QDockWidget {
 public:
  static constexpr int kId = 362;
  CPtzPane(CYolProDoc& doc, const QString& caption, QWidget* parent = nullptr);
  CPtzPane_Dlg* Dialog() const { return m_dialog; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QScrollArea* m_scroll;
  CPtzPane_Dlg* m_dialog;
};

}  // namespace client
