/*
 * Builds the camera-control pane from two tables: kPad gives every pad button and kSections every
 * section title, with paintEvent drawing the titles' end caps at the same heights. Hold buttons
 * have no clicked handler; an event filter on each control turns a left press into PressPad and
 * its release into ReleasePad, and PressPad records the site and channel it moved so that the stop
 * reaches that camera. Click buttons run ClickButton, which reads its number from one of the three
 * lists. Target asks the document for the selected site and channel, and CPtzPane wraps the pane
 * in a scroll area inside a dock widget.
 */
#include "client/ui/ptz_pane.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/widgets/skin_bitmaps.h"

namespace client {

namespace {

// The pad's buttons: id, place and size in pixels, tooltip text, skin bitmaps, command, and
// whether it is press and hold (else a click button).
struct PadButton {
  // id is the value stored as the control's controlId property; tipId and tipRow select the
  // tooltip text, normal and down are the skin bitmaps for the two states, and code is the PTZ
  // command sent.
  int id, x, y, w, h, tipId, tipRow, normal, down, code;
  bool hold;
};

// Every id here is distinct, so FindPad and the m_buttons map each resolve an id to one button.
constexpr PadButton kPad[] = {
    {493, 60, 60, 30, 30, 3331, 66, 881, 880, PTZ_LEFT_UP, true},
    {489, 100, 60, 30, 30, 3327, 62, 883, 882, PTZ_UP, true},
    {494, 140, 60, 30, 30, 3333, 68, 885, 884, PTZ_RIGHT_UP, true},
    {491, 60, 100, 30, 30, 3329, 64, 887, 886, PTZ_LEFT, true},
    {492, 140, 100, 30, 30, 3330, 65, 890, 889, PTZ_RIGHT, true},
    {495, 60, 140, 30, 30, 3332, 67, 892, 891, PTZ_LEFT_DOWN, true},
    {490, 100, 140, 30, 30, 3328, 63, 894, 893, PTZ_DOWN, true},
    {496, 140, 140, 30, 30, 3347, 69, 896, 895, PTZ_RIGHT_DOWN, true},
    {504, 30, 205, 30, 30, 3334, 70, 913, 914, PTZ_ZOOM_IN, true},
    {505, 170, 205, 30, 30, 3335, 71, 915, 916, PTZ_ZOOM_OUT, true},
    {506, 30, 240, 30, 30, 3336, 72, 897, 898, PTZ_FOCUS_IN, true},
    {507, 170, 240, 30, 30, 3337, 73, 899, 900, PTZ_FOCUS_OUT, true},
    {513, 147, 609, 30, 30, 3327, 62, 883, 882, PTZ_CURSOR_UP, true},
    {510, 115, 640, 30, 30, 3329, 64, 887, 886, PTZ_CURSOR_LEFT, true},
    {512, 179, 640, 30, 30, 3330, 65, 890, 889, PTZ_CURSOR_RIGHT, true},
    {514, 147, 672, 30, 30, 3328, 63, 894, 893, PTZ_CURSOR_DOWN, true},
    {469, 30, 334, 30, 30, 3338, 74, 907, 908, PTZ_PRESET_MEM, false},
    {520, 170, 334, 30, 30, 3339, 75, 905, 906, PTZ_PRESET_GO, false},
    {521, 30, 423, 30, 30, 3340, 76, 909, 910, PTZ_TOUR_ON, false},
    {522, 170, 423, 30, 30, 3341, 77, 911, 912, PTZ_TOUR_OFF, false},
    {523, 30, 512, 30, 30, 3342, 78, 909, 910, PTZ_AUTO_PAN, false},
    {524, 170, 512, 30, 30, 3343, 79, 911, 912, PTZ_AUTO_PAN_OFF, false},
    {518, 27, 621, 62, 20, 3344, 80, 919, 920, PTZ_CURSOR_MENU, false},
    {515, 27, 645, 62, 20, 3345, 143, 903, 904, PTZ_CURSOR_ENTER, false},
    {516, 27, 669, 62, 20, 3346, 81, 901, 902, PTZ_CURSOR_ESC, false},
};

// A linear search over the table; ids of titles and lists are not in it and give nullptr, as do
// controls without a controlId property, whose QVariant converts to 0.
const PadButton* FindPad(int id) {
  for (const PadButton& b : kPad)
    if (b.id == id) return &b;
  return nullptr;
}

constexpr int kCapLeft = 917;   // 9x19
constexpr int kCapRight = 918;  // 9x19
// Section titles: id, text, row, top.
struct Section {
  int id, textId, row, y;
};
// The y of each title is shared by the label built in the constructor and by the caps drawn in
// paintEvent.
constexpr Section kSections[] = {
    {503, 3422, 124, 21}, {497, 3425, 127, 305}, {499, 3426, 128, 394}, {501, 3427, 129, 483}, {517, 3344, 80, 578},
};

}  // namespace

CPtzPane_Dlg::CPtzPane_Dlg(CYolProDoc& doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_preset(new QComboBox(this)), m_tour(new QComboBox(this)),
      m_scan(new QComboBox(this)) {
  // The fixed size is what lets the enclosing scroll area scroll when the dock is shorter than 700
  // px.
  setFixedSize(kContentWidth, kContentHeight);
  // The pane paints itself white: its texts are black whatever the frame's look.
  QPalette own = palette();
  own.setColor(QPalette::Window, Qt::white);
  own.setColor(QPalette::WindowText, Qt::black);
  setPalette(own);
  const CYolProApp& app = doc.App();
  QFont labelFont(QStringLiteral("DejaVu Sans"));
  labelFont.setPixelSize(13);
  // Each title label is a grey strip 198 px wide from x 19; the 9 px caps drawn at x 10 and x 217
  // meet it exactly, since 10 + 9 = 19 and 19 + 198 = 217.
  for (const Section& s : kSections) {
    auto* label = new QLabel(app.LangText(s.textId, s.row), this);
    label->setFont(labelFont);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(171, 174, 174));
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setGeometry(19, s.y, 198, 19);
    label->setProperty("controlId", s.id);
  }
  const struct {
    int id, textId, row, x, y;
  } centred[] = {{519, 0, 0, 100, 100}, {508, 3423, 125, 75, 205}, {509, 3424, 126, 75, 240}};
  for (const auto& c : centred) {
    auto* label = new QLabel(c.id == 519 ? QStringLiteral("PT") : app.LangText(c.textId, c.row), this);
    if (c.id == 519) label->setFont(labelFont);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(c.x, c.y, c.id == 519 ? 30 : 80, 30);
    label->setProperty("controlId", c.id);
  }
  const struct {
    QComboBox* list;
    int count, y;
  } lists[] = {{m_preset, 99, 334}, {m_tour, 8, 423}, {m_scan, 4, 512}};
  for (const auto& l : lists) {
    for (int n = 1; n <= l.count; ++n) l.list->addItem(QString::number(n));
    l.list->setCurrentIndex(0);
    l.list->setGeometry(85, l.y + 3, 60, 24);
    l.list->setMaxVisibleItems(12);
    // The filter lets a click on a list be swallowed when the selected screen shows no channel, as
    // for the buttons.
    l.list->installEventFilter(this);
  }
  for (const PadButton& b : kPad) AddButton(b.id, b.x, b.y, b.w, b.h, b.tipId, b.tipRow, b.normal, b.down);
}

void CPtzPane_Dlg::AddButton(int id, int x, int y, int w, int h, int tipId, int tipRow, int normal, int down) {
  auto* button = new CxSkinButton(this);
  button->SetSkin(normal, down, 0, 0);
  button->setGeometry(x, y, w, h);
  button->setToolTip(m_doc.App().LangText(tipId, tipRow));
  button->setProperty("controlId", id);
  button->setFocusPolicy(Qt::NoFocus);
  button->installEventFilter(this);
  // Hold buttons get no clicked connection: their press and release are handled in eventFilter.
  // FindPad cannot fail here because every id comes from kPad.
  if (!FindPad(id)->hold) connect(button, &QAbstractButton::clicked, this, [this, id] { ClickButton(id); });
  m_buttons[id] = button;
}

CxSkinButton* CPtzPane_Dlg::Button(int id) const {
  const auto at = m_buttons.find(id);
  return at == m_buttons.end() ? nullptr : at->second;
}

// False only when the document has no selected site and channel; otherwise sendable is true when
// both are in range and the site reports connected (1). A caller can thus tell a screen that shows
// nothing from one whose camera cannot take a command.
bool CPtzPane_Dlg::Target(int* site, int* channel, bool* sendable) const {
  if (!m_doc.GetSelectedSiteChannel(site, channel)) return false;
  *sendable = *site >= 0 && *site < kMaxSites && m_doc.IsSiteConnected(*site) == 1 && *channel >= 0 &&
              *channel < kMaxChannels;
  return true;
}

// Order matters: with no target nothing happens and false is returned; a click button's id returns
// true without sending. The reply flag is set even when the command cannot be sent, and the held
// site and channel are recorded only after a movement was sent, so a later ReleasePad stops only a
// camera that actually moved.
bool CPtzPane_Dlg::PressPad(int id) {
  const PadButton* pad = FindPad(id);
  int site = -1, channel = -1;
  bool sendable = false;
  if (!Target(&site, &channel, &sendable)) return false;
  if (pad == nullptr || !pad->hold) return true;
  // A press that began before this one ended without its release: stop that camera first.
  ReleasePad();
  m_doc.SetPtzReplyFlag(1);
  if (!sendable) return true;
  m_doc.CallPTZFunc(channel, 0, pad->code, site);
  m_heldSite = site;
  m_heldChannel = channel;
  return true;
}

// The held fields are cleared before the stop goes out, so a second call (a release followed by a
// hide, say) sends nothing.
void CPtzPane_Dlg::ReleasePad() {
  if (m_heldSite < 0) return;
  const int site = m_heldSite;
  const int channel = m_heldChannel;
  m_heldSite = -1;
  m_heldChannel = -1;
  m_doc.CallPTZFunc(channel, 0, PTZ_STOP, site);
}

// Hold buttons are ignored here. Example: preset list index 4 gives argument 5; an empty list
// (index -1) gives 0 and nothing is sent. The menu keys take -1 in the switch, which becomes
// argument 0 in the command.
void CPtzPane_Dlg::ClickButton(int id) {
  const PadButton* pad = FindPad(id);
  if (pad == nullptr || pad->hold) return;
  int argument = 0;
  const auto index = [](const QComboBox* list, int count) {
    const int i = list->currentIndex();
    return i >= 0 && i < count ? i + 1 : 0;
  };
  switch (pad->code) {
    case PTZ_PRESET_MEM:
    case PTZ_PRESET_GO: argument = index(m_preset, 99); break;
    case PTZ_TOUR_ON:
    case PTZ_TOUR_OFF: argument = index(m_tour, 8); break;
    case PTZ_AUTO_PAN:
    case PTZ_AUTO_PAN_OFF: argument = index(m_scan, 4); break;
    default: argument = -1; break;  // the menu keys take 0
  }
  if (argument == 0) return;  // a list without a selection sends nothing
  if (argument < 0) argument = 0;
  int site = -1, channel = -1;
  bool sendable = false;
  if (!Target(&site, &channel, &sendable) || !sendable) return;
  m_doc.CallPTZFunc(channel, argument, pad->code, site);
}

// Left presses and double clicks on any watched control first check Target: with no selected
// channel the event is swallowed so the control does not react. Otherwise hold buttons start a
// movement and false lets the button still show its pressed state. Only hold buttons send a stop
// on release. Hiding any watched control also ends a press.
bool CPtzPane_Dlg::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    const int id = watched->property("controlId").toInt();
    const PadButton* pad = FindPad(id);
    int site = -1, channel = -1;
    bool sendable = false;
    // No channel on the selected screen: no control of the pane reacts to a click.
    if (!Target(&site, &channel, &sendable)) return true;
    // A double click is a press too: its release sends the stop.
    if (pad != nullptr && pad->hold) PressPad(id);
    return false;
  }
  if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const PadButton* pad = FindPad(watched->property("controlId").toInt());
    if (pad != nullptr && pad->hold) ReleasePad();
    return false;
  }
  if (type == QEvent::Hide) ReleasePad();
  return false;
}

// Covers a press that is under way when the window loses activation, since the release then never
// reaches the button.
bool CPtzPane_Dlg::event(QEvent* event) {
  // The window lost the mouse with a press under way: no release will come.
  if (event->type() == QEvent::WindowDeactivate) ReleasePad();
  return QWidget::event(event);
}

void CPtzPane_Dlg::hideEvent(QHideEvent* event) {
  ReleasePad();
  QWidget::hideEvent(event);
}

// The white fill is repainted under the labels, then each section gets its left and right caps at
// its own y; a missing bitmap is skipped.
void CPtzPane_Dlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QPixmap left = SkinBitmap(kCapLeft);
  const QPixmap right = SkinBitmap(kCapRight);
  for (const Section& s : kSections) {
    if (!left.isNull()) p.drawPixmap(10, s.y, left);
    if (!right.isNull()) p.drawPixmap(217, s.y, right);
  }
}

CPtzPane::CPtzPane(CYolProDoc& doc, const QString& caption, QWidget* parent)
    : QDockWidget(caption, parent), m_scroll(new QScrollArea), m_dialog(new CPtzPane_Dlg(doc)) {
  setObjectName(QStringLiteral("PtzPane"));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  m_scroll->setWidget(m_dialog);
  // Not resizable: the content keeps its 250 x 700 size and the scroll area scrolls it rather than
  // squeezing it.
  m_scroll->setWidgetResizable(false);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // A line or page step is a tenth of the hidden height.
  QScrollBar* bar = m_scroll->verticalScrollBar();
  // Example: 400 hidden pixels give a step of 40; a range under 10 gives a step of 1, never 0.
  connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) {
    bar->setSingleStep(std::max(1, max / 10));
    bar->setPageStep(std::max(1, max / 10));
  });
  setWidget(m_scroll);
  // The minimum width leaves room for the content's 250 px plus the vertical scroll bar, so the
  // horizontal bar, turned off above, is never needed.
  setMinimumWidth(250 + m_scroll->verticalScrollBar()->sizeHint().width());
  setMinimumHeight(200);
}

// Hiding the dock ends any press too, so no movement is left running while the pane is out of
// sight.
void CPtzPane::hideEvent(QHideEvent* event) {
  m_dialog->ReleasePad();
  QDockWidget::hideEvent(event);
}

}  // namespace client
