/*
 * Draws and runs a frameless dialog whose borders, caption and buttons come from skin bitmaps. The
 * constructor only sets the palette. The first showEvent calls OnInitDialog, which loads the
 * bitmaps, makes the caption buttons and sets the caption font; paintEvent and PlaceCaptionButtons
 * use what it made. A left press asks the window system to move or resize the dialog. If the
 * window system does not, mouseMoveEvent tracks the drag by hand from the state kept in m_track
 * and the m_trackStart fields, until mouseReleaseEvent clears it.
 */
#include "client/widgets/skin_dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

#include "client/widgets/skin_bitmaps.h"

namespace client {
namespace {

// Width of each bottom corner bitmap. paintEvent stretches the bottom strip between the two
// corners, and a hand resize never makes the dialog narrower than twice this.
constexpr int kCornerWidth = 16;
constexpr int kIconX = 10;
constexpr int kIconY = 8;
constexpr int kCaptionTextX = 37;
constexpr int kCaptionTextY = 10;
constexpr int kButtonWidth = 26;
constexpr int kButtonHeight = 18;
// Distances of the caption buttons' left sides from the dialog's right side.
constexpr int kMinimizeOffset = 83;
constexpr int kMaximizeOffset = 57;
// The caption buttons abut one another: in a 400-pixel dialog they start at 317, 343 and 369, and
// the close button ends 5 pixels short of the right side.
constexpr int kCloseOffset = 31;
// Sizing zones of a resizable dialog.
constexpr int kCornerGrip = 6;
// In a 400x300 dialog, (395, 296) is in the corner, (200, 298) is on the bottom edge and (398,
// 100) is on the right edge.
constexpr int kEdgeGrip = 3;
const QColor kCaptionTextColor(0xF2, 0xF5, 0xF9);

}  // namespace

CSkinDlg::CSkinDlg(int dialogId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_dialogId(dialogId) {
  // The controls of a skinned dialog stand on white with black text.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::WindowText, Qt::black);
  colours.setColor(QPalette::Text, Qt::black);
  setPalette(colours);
}

// paintEvent draws the caption itself, so update() is needed to show new text.
void CSkinDlg::SetTitle(const QString& text) {
  m_caption = text;
  if (m_resizable) setWindowTitle(text);
  update();
}

CxSkinButton* CSkinDlg::CaptionButton(int command) const {
  switch (command) {
    case ID_SKIN_MINIMIZE:
      return m_minimizeButton;
    case ID_SKIN_MAXIMIZE:
      return m_maximizeButton;
    case ID_SKIN_CLOSE:
      return m_closeButton;
    default:
      return nullptr;
  }
}

// m_resizable is read here, so SetResizable must be called before the first show to change the
// grip bitmap and which buttons are visible.
bool CSkinDlg::OnInitDialog() {
  m_captionMiddle = SkinBitmap(IDB_SKIN_CAPTION_MIDDLE);
  m_captionLeft = SkinBitmap(IDB_SKIN_CAPTION_LEFT);
  m_captionRight = SkinBitmap(IDB_SKIN_CAPTION_RIGHT);
  m_bottom = SkinBitmap(IDB_SKIN_BOTTOM);
  m_left = SkinBitmap(IDB_SKIN_LEFT);
  m_right = SkinBitmap(IDB_SKIN_RIGHT);
  m_bottomLeft = SkinBitmap(IDB_SKIN_BOTTOM_LEFT);
  m_bottomRight = SkinBitmap(m_resizable ? IDB_SKIN_BOTTOM_RIGHT_GRIP : IDB_SKIN_BOTTOM_RIGHT);
  m_icon = SkinTransparent(SkinBitmap(IDB_SKIN_ICON), Qt::white);

  // Each button is made with the dialog as its parent, and its clicked signal runs
  // OnCaptionCommand with the captured command.
  auto make = [this](int command, int normal, int down) {
    auto* button = new CxSkinButton(this);
    button->SetSkin(normal, down, normal, down);
    button->setFocusPolicy(Qt::ClickFocus);
    connect(button, &QAbstractButton::clicked, this, [this, command] { OnCaptionCommand(command); });
    return button;
  };
  m_minimizeButton = make(ID_SKIN_MINIMIZE, IDB_SKIN_MINIMIZE, IDB_SKIN_MINIMIZE_DOWN);
  m_maximizeButton = make(ID_SKIN_MAXIMIZE, IDB_SKIN_MAXIMIZE, IDB_SKIN_MAXIMIZE_DOWN);
  m_closeButton = make(ID_SKIN_CLOSE, IDB_SKIN_CLOSE, IDB_SKIN_CLOSE_DOWN);
  // The first resize is skipped by resizeEvent, so the buttons are placed here against the current
  // width.
  PlaceCaptionButtons();
  m_minimizeButton->setVisible(m_resizable);
  m_maximizeButton->setVisible(m_resizable);
  m_closeButton->setVisible(true);
  // Moves without a button held show the sizing cursors.
  if (m_resizable) setMouseTracking(true);

  m_captionFont = QFont(QStringLiteral("DejaVu Sans"));
  m_captionFont.setPixelSize(19);
  m_captionFont.setWeight(QFont::Normal);
  return true;
}

void CSkinDlg::OnCancel() { reject(); }

void CSkinDlg::OnCaptionCommand(int command) {
  switch (command) {
    case ID_SKIN_MINIMIZE:
      showMinimized();
      break;
    case ID_SKIN_MAXIMIZE:
      // The flag flips only after the show call, and the maximize button swaps to the restore
      // bitmaps and back, so its look follows m_maximized.
      if (!m_maximized) {
        showMaximized();
        if (m_maximizeButton != nullptr)
          m_maximizeButton->SetSkin(IDB_SKIN_RESTORE, IDB_SKIN_RESTORE_DOWN, IDB_SKIN_RESTORE,
                                    IDB_SKIN_RESTORE_DOWN);
      } else {
        showNormal();
        if (m_maximizeButton != nullptr)
          m_maximizeButton->SetSkin(IDB_SKIN_MAXIMIZE, IDB_SKIN_MAXIMIZE_DOWN, IDB_SKIN_MAXIMIZE,
                                    IDB_SKIN_MAXIMIZE_DOWN);
      }
      m_maximized = !m_maximized;
      update();
      break;
    case ID_SKIN_CLOSE:
      OnCancel();
      break;
    default:
      break;
  }
}

// The null checks let this run before OnInitDialog has made the buttons.
void CSkinDlg::PlaceCaptionButtons() {
  const int w = width();
  if (m_minimizeButton != nullptr)
    m_minimizeButton->setGeometry(w - kMinimizeOffset, 0, kButtonWidth, kButtonHeight);
  if (m_maximizeButton != nullptr)
    m_maximizeButton->setGeometry(w - kMaximizeOffset, 0, kButtonWidth, kButtonHeight);
  if (m_closeButton != nullptr) m_closeButton->setGeometry(w - kCloseOffset, 0, kButtonWidth, kButtonHeight);
}

// The corner is tested first, so a point in the 6-pixel square reports both edges. The left and
// top sides never size the dialog.
Qt::Edges CSkinDlg::SizingEdges(const QPoint& pos) const {
  if (!m_resizable) return {};
  const int w = width();
  const int h = height();
  if (pos.x() >= w - kCornerGrip && pos.y() >= h - kCornerGrip) return Qt::RightEdge | Qt::BottomEdge;
  if (pos.y() >= h - kEdgeGrip) return Qt::BottomEdge;
  if (pos.x() >= w - kEdgeGrip) return Qt::RightEdge;
  return {};
}

void CSkinDlg::showEvent(QShowEvent* event) {
  // Guards OnInitDialog so it runs once, before the base showEvent. Showing the dialog again does
  // not reload the skin.
  if (!m_initialized) {
    m_initialized = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CSkinDlg::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  if (w <= 0 || h <= 0) return;
  const qreal ratio = devicePixelRatioF();
  // The buffer is sized in device pixels, and its ratio is set so that drawing stays in logical
  // coordinates. It reaches the widget in one draw at the end.
  QPixmap buffer(qRound(w * ratio), qRound(h * ratio));
  buffer.setDevicePixelRatio(ratio);
  buffer.fill(Qt::white);
  {
    QPainter painter(&buffer);
    painter.drawPixmap(0, 0, m_captionLeft);
    if (w > 2 * kSideWidth)
      painter.drawPixmap(QRect(kSideWidth, 0, w - 2 * kSideWidth, kCaptionHeight), m_captionMiddle);
    painter.drawPixmap(w - kSideWidth, 0, m_captionRight);
    // In a 400x300 dialog, the sides span y 40 to 283 (243 pixels) and the bottom strip spans x 16
    // to 384 at y 283.
    const int sideHeight = h - kCaptionHeight - kBottomHeight;
    if (sideHeight > 0) {
      painter.drawPixmap(QRect(0, kCaptionHeight, kSideWidth, sideHeight), m_left);
      painter.drawPixmap(QRect(w - kSideWidth, kCaptionHeight, kSideWidth, sideHeight), m_right);
    }
    painter.drawPixmap(0, h - kBottomHeight, m_bottomLeft);
    painter.drawPixmap(w - kCornerWidth, h - kBottomHeight, m_bottomRight);
    if (w > 2 * kCornerWidth)
      painter.drawPixmap(QRect(kCornerWidth, h - kBottomHeight, w - 2 * kCornerWidth, kBottomHeight), m_bottom);
    painter.drawPixmap(kIconX, kIconY, m_icon);
    if (!m_caption.isEmpty()) {
      painter.setFont(m_captionFont);
      painter.setPen(kCaptionTextColor);
      painter.setBackgroundMode(Qt::TransparentMode);
      // With a minimum width of 1 and TextDontClip, the text is still drawn when the dialog is
      // narrower than the caption offset.
      painter.drawText(QRect(kCaptionTextX, kCaptionTextY, std::max(w - kCaptionTextX, 1), kCaptionHeight),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, m_caption);
    }
  }
  QPainter(this).drawPixmap(0, 0, buffer);
}

void CSkinDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The size the dialog is made with: the caption buttons are placed as they are made.
  if (m_firstSize) {
    m_firstSize = false;
    return;
  }
  PlaceCaptionButtons();
  update();
}

void CSkinDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  event->accept();
  // A press on any part of the face not covered by a child widget starts a move, or a resize on
  // the sizing edges.
  const Qt::Edges edges = SizingEdges(event->position().toPoint());
  QWindow* window = windowHandle();
  if (edges) {
    if (window != nullptr && window->startSystemResize(edges)) return;
    // The hand fallback is used only when the window has no handle or the system call is refused.
    m_track = Track::Size;
  } else {
    if (window != nullptr && window->startSystemMove()) return;
    m_track = Track::Move;
  }
  m_trackEdges = edges;
  // The global position is used because the window moves under the cursor, which would shift local
  // positions.
  m_trackStartGlobal = event->globalPosition().toPoint();
  m_trackStartPos = pos();
  m_trackStartSize = size();
}

void CSkinDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint delta = event->globalPosition().toPoint() - m_trackStartGlobal;
  if (m_track == Track::Move) {
    move(m_trackStartPos + delta);
  } else if (m_track == Track::Size) {
    QSize next = m_trackStartSize;
    if (m_trackEdges & Qt::RightEdge) next.rwidth() += delta.x();
    if (m_trackEdges & Qt::BottomEdge) next.rheight() += delta.y();
    // Starting at 400x300 and dragging the corner by (30, -500) gives 430x-200. That is clamped up
    // to 430x57, assuming a smaller minimumSize.
    next = next.expandedTo(minimumSize()).expandedTo(QSize(2 * kCornerWidth, kCaptionHeight + kBottomHeight));
    resize(next);
  } else if (m_resizable) {
    const Qt::Edges edges = SizingEdges(event->position().toPoint());
    if (edges == (Qt::RightEdge | Qt::BottomEdge))
      setCursor(Qt::SizeFDiagCursor);
    else if (edges == Qt::BottomEdge)
      setCursor(Qt::SizeVerCursor);
    else if (edges == Qt::RightEdge)
      setCursor(Qt::SizeHorCursor);
    else
      unsetCursor();
  }
  event->accept();
}

void CSkinDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_track = Track::None;
  QDialog::mouseReleaseEvent(event);
}

// A double click on the caption of a resizable dialog toggles maximize. Any other double click is
// handled as a press, so it can still start a move or resize.
void CSkinDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_resizable && event->position().y() < kCaptionHeight) {
    m_track = Track::None;
    event->accept();
    OnCaptionCommand(ID_SKIN_MAXIMIZE);
    return;
  }
  mousePressEvent(event);
}

// Esc goes through the virtual OnCancel. Enter is swallowed so the QDialog default-button handling
// never runs.
void CSkinDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      OnCancel();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A skinned dialog never closes on Enter.
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
      return;
  }
}

}  // namespace client
