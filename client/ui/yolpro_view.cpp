#include "client/ui/yolpro_view.h"

#include <QPainter>
#include <QResizeEvent>

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/core/util/message_box.h"
#include "platform/ax/axhost.h"

namespace client {

LRESULT CYolProView::ViewWindow::WindowProc(UINT msg, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  if (DispatchViewMessage(m_view, msg, w, l, &result)) return result;
  return Window::WindowProc(msg, w, l);
}

CYolProView::CYolProView(CYolProDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc), m_window(*this) {
  setMinimumSize(320, 240);
  m_window.Create(nullptr, RECT{0, 0, 640, 480});
}

CYolProView::~CYolProView() {
  KillCycleTimer();
  if (m_control) {
    if (m_doc.Control() == m_control) m_doc.SetControl(nullptr);
    m_control->Destroy();
    m_control.reset();
  }
  m_window.Destroy();
}

void CYolProView::InitialUpdate() {
  auto control = std::make_shared<Cvms_ctrl>();
  const RECT rc{0, 0, std::max(1, width()), std::max(1, height())};
  if (FAILED(control->Create(m_window.Handle(), this, rc))) {
    ShowMessageBox(QStringLiteral("The viewer control is not registered (run vms-regsvr --user)."),
                   QStringLiteral("Quelm Pro"), BoxIcon::Warning);
  }
  m_control = control;
  control->CallLong(DISPID_vms_setautolivestreamtransfer, {AxLong(0)});
  control->CallLong(DISPID_vms_setoemlogo, {AxLong(0)});
  control->SetDblClickHandler([this](LONG, LONG) { KillCycleTimer(); });
  m_doc.SetControl(control);
  control->CallLong(DISPID_vms_setaudiovolume, {AxLong(7)});
  control->SetRect(rc);
}

LONG CYolProView::Ctrl(DISPID id, std::initializer_list<VARIANT> args) const {
  const std::shared_ptr<Cvms_ctrl> control = m_doc.Control();
  return control ? control->CallLong(id, args, 0) : 0;
}

void CYolProView::SetScreenName(int screen, int site, int channel) const {
  if (const std::shared_ptr<Cvms_ctrl> control = m_doc.Control())
    control->vms_setdisplaychannelname(screen, ScreenName(site, channel));
}

void CYolProView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_control) m_control->SetRect(RECT{0, 0, std::max(1, width()), std::max(1, height())});
}

void CYolProView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(83, 83, 83));
}

void CYolProView::SetSplitMode(int split) {
  if (split <= 0) return;
  KillCycleTimer();
  const LONG selected = Ctrl(DISPID_vms_getselectpos, {});
  if (split == 64) Ctrl(DISPID_vms_setselectpos, {AxLong(0)});
  Ctrl(DISPID_vms_setsplitmode, {AxLong(selected), AxLong(split)});
}

QString CYolProView::ScreenName(int site, int channel) const {
  const CLoadDB& table = m_doc.SiteTable();
  return table.GetSiteName(site) + QStringLiteral("(") + table.GetChannelName(site, channel) + QStringLiteral(")");
}

void CYolProView::ApplyStreamType(int site, int channel, int type) {
  if (!m_doc.SiteTable().IsSiteConnected(site)) return;
  if (Ctrl(DISPID_vms_getprotocolversion, {AxLong(site)}) <= 10) return;
  if (Ctrl(DISPID_vms_getevent_isnoauthority, {AxLong(site), AxLong(channel)}) != 0) return;
  if (Ctrl(DISPID_vms_getlivestreamtype, {AxLong(site), AxLong(channel)}) != type)
    Ctrl(DISPID_vms_setlivestreamtype, {AxLong(site), AxLong(channel), AxLong(type)});
}

void CYolProView::ApplyIFrameOnly(int site, int channel, int flag) {
  if (!m_doc.SiteTable().IsSiteConnected(site)) return;
  if (Ctrl(DISPID_vms_getprotocolversion, {AxLong(site)}) < 12) return;
  Ctrl(DISPID_vms_setliveiframeonly, {AxLong(site), AxLong(channel), AxLong(flag)});
  m_doc.SiteTable().SetChannelIFrameOnly(site, channel, flag);
}

void CYolProView::ShowChannel(int screen, int site, int channel) {
  CLoadDB& table = m_doc.SiteTable();
  Ctrl(DISPID_vms_setsplitchannel, {AxLong(screen), AxLong(site), AxLong(channel), AxLong(1)});
  SetScreenName(screen, site, channel);
  if (table.GetChannelStreamType(site, channel) == 1) ApplyStreamType(site, channel, 1);
  const int32_t iframe = table.GetChannelIFrameOnly(site, channel);
  if (iframe != 0) ApplyIFrameOnly(site, channel, iframe);
}

void CYolProView::OnSiteChannels(int site) {
  if (site < 0 || site >= kMaxSites) return;
  CLoadDB& table = m_doc.SiteTable();
  for (int p = 0; p < kScreens; ++p) {
    const int32_t entry = table.GetScreenMapEntry(p);
    if (entry < 0 || entry / 100 != site) continue;
    const int channel = entry % 100;
    if (channel >= Ctrl(DISPID_vms_getmaxvideo, {AxLong(site)})) {
      table.SetScreenMapEntry(p, -1);
      continue;
    }
    Ctrl(DISPID_vms_setsplitchannel, {AxLong(p), AxLong(site), AxLong(channel), AxLong(1)});
    Ctrl(DISPID_vms_livevideotransfer, {AxLong(site), AxLong(channel), AxLong(1)});
    SetScreenName(p, site, channel);
    if (table.GetChannelStreamType(site, channel) == 1) ApplyStreamType(site, channel, 1);
    const int32_t iframe = table.GetChannelIFrameOnly(site, channel);
    if (iframe != 0) ApplyIFrameOnly(site, channel, iframe);
  }
  Ctrl(DISPID_vms_screenclear, {});
}

void CYolProView::OnRequestChannelNames(int site) {
  if (site < 0 || site >= kMaxSites) return;
  const LONG count = std::min<LONG>(Ctrl(DISPID_vms_getmaxvideo, {AxLong(site)}), kMaxChannels);
  for (LONG c = 0; c < count; ++c) {
    if (Ctrl(DISPID_vms_reqdevicechannelname, {AxLong(site), AxLong(c)}) < 0)
      m_doc.SiteTable().SetChannelName(site, c, QStringLiteral("CH-%1").arg(c + 1));
  }
}

void CYolProView::OnSiteConnecting(int) {}

void CYolProView::OnDeviceUnsupported() {
  ShowMessageBox(m_doc.App().LangText(3374, 29), QStringLiteral("Quelm Pro"), BoxIcon::Information);
}

void CYolProView::OnScreenClear() { Ctrl(DISPID_vms_screenclear, {}); }

void CYolProView::KillCycleTimer() {
  std::lock_guard<std::mutex> guard(m_cycleLock);
  m_cycleMode = 0;
}

void CYolProView::PlaceSiteFromScreen(const QString& siteName, int position) {
  if (position < 0 || position >= kScreens) return;
  const int site = m_doc.FindSite(siteName);
  if (site < 0 || site >= kMaxSites) return;
  CLoadDB& table = m_doc.SiteTable();
  const LONG split = Ctrl(DISPID_vms_getsplitmode, {});
  const int count = std::clamp<int>(table.GetSiteMaxChannels(site), 0, kMaxChannels);
  const LONG first = Ctrl(DISPID_vms_getdecposition, {AxLong(position)});
  for (int i = 0; i < count && i < split; ++i) {
    int screen = -1;
    for (int j = 0; j < kScreens && screen < 0; ++j) {
      if (Ctrl(DISPID_vms_getdecposition, {AxLong(j)}) == first + i) screen = j;
    }
    if (screen < 0) continue;
    table.SetScreenMapEntry(screen, site * 100 + i);
    ShowChannel(screen, site, i);
  }
  for (int c = 0; c < count; ++c) Ctrl(DISPID_vms_livevideotransfer, {AxLong(site), AxLong(c), AxLong(1)});
  Ctrl(DISPID_vms_screenclear, {});
}

}  // namespace client
