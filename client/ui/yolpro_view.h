// The main client's view: hosts the viewer control as a child window that fills it and
// puts the channels of connected sites on the control's screens.
#pragma once

#include <QWidget>

#include <memory>
#include <mutex>

#include "client/core/app/ui_links.h"
#include "client/core/doc/vms_ctrl_host.h"
#include "platform/win/window.h"

namespace client {

class CYolProDoc;

class CYolProView : public QWidget, public CViewHandlers {
 public:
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

  // CViewHandlers
  void OnSiteChannels(int site) override;
  void OnRequestChannelNames(int site) override;
  void OnSiteConnecting(int site) override;
  void OnDeviceUnsupported() override;
  void OnScreenClear() override;
  void KillCycleTimer() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class ViewWindow : public Window {
   public:
    explicit ViewWindow(CViewHandlers& view) : m_view(view) {}
    ~ViewWindow() override {
      if (Handle()) Destroy();
    }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

   private:
    CViewHandlers& m_view;
  };

  LONG Ctrl(DISPID id, std::initializer_list<VARIANT> args) const;
  QString ScreenName(int site, int channel) const;
  void SetScreenName(int screen, int site, int channel) const;
  void ShowChannel(int screen, int site, int channel);
  void ApplyStreamType(int site, int channel, int type);
  void ApplyIFrameOnly(int site, int channel, int flag);

  CYolProDoc& m_doc;
  ViewWindow m_window;
  std::shared_ptr<Cvms_ctrl> m_control;
  std::mutex m_cycleLock;
  int m_cycleMode = 0;
};

}  // namespace client
