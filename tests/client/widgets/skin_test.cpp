// The skinned dialog and the bitmap button on the offscreen platform: which bitmap is drawn
// where, read back from the widgets' pixels; caption buttons, moving and sizing by mouse,
// keys; the button's states through synthetic mouse and key events; the artwork.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "client/widgets/skin_dialog.h"
#include "tests/support/qt_app.h"
#include "tests/support/qt_widgets_app.h"

namespace {

using client::CSkinDlg;
using client::CxSkinButton;

// A skin bitmap as an image; unknown ids give a null image (see
// EveryIdHasItsSizeAndUnknownIdsAreNull).
QImage Image(int id) { return client::SkinBitmap(id).toImage(); }
QImage Shot(QWidget& widget) { return widget.grab().toImage(); }
// ORs in full alpha, so comparisons look at colour only and a transparent pixel reads as its
// colour.
QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

// Formats a colour as "#rrggbb" for failure messages.
std::string Hex(QRgb rgb) { return QColor(rgb).name().toStdString(); }

// Every pixel of target in shot must come from bitmap stretched over target (nearest
// pixel), except where skip says so. Reports the first difference.
::testing::AssertionResult Drawn(const QImage& shot, const QRect& target, const QImage& bitmap,
                                 const std::function<bool(int, int)>& skip = {}) {
  // A null bitmap fails outright instead of being read out of range.
  if (bitmap.isNull()) return ::testing::AssertionFailure() << "no bitmap";
  int checked = 0;
  for (int y = target.top(); y <= target.bottom(); ++y) {
    for (int x = target.left(); x <= target.right(); ++x) {
      if (skip && skip(x, y)) continue;
      // Nearest-pixel mapping. A 1-pixel-wide bitmap stretched over 300 pixels maps every x to
      // column 0. A 26-wide bitmap over a 26-wide target maps each x to itself.
      const int sx = (x - target.left()) * bitmap.width() / target.width();
      const int sy = (y - target.top()) * bitmap.height() / target.height();
      const QRgb want = At(bitmap, sx, sy);
      const QRgb got = At(shot, x, y);
      if (want != got)
        return ::testing::AssertionFailure() << "at (" << x << "," << y << ") " << Hex(got) << ", bitmap ("
                                             << sx << "," << sy << ") " << Hex(want);
      ++checked;
    }
  }
  // Fails when skip or an empty target left nothing to compare, so a check cannot pass without
  // looking.
  if (checked == 0) return ::testing::AssertionFailure() << "nothing probed";
  return ::testing::AssertionSuccess();
}

// Sends a move without a button held, as the window system does under a hovering mouse.
void Hover(QWidget* widget, QPoint pos) {
  // No button is pressed and none is held, which makes this a hover and not a drag.
  QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

void Leave(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
}

// A skinned dialog with id 77, resizable or fixed and sized as asked. It counts OnCancel calls and
// still runs the base OnCancel.
class TestDialog : public CSkinDlg {
 public:
  explicit TestDialog(bool resizable, QSize size = QSize(300, 200)) : CSkinDlg(77) {
    SetResizable(resizable);
    resize(size);
  }
  int cancels = 0;

 protected:
  void OnCancel() override {
    ++cancels;
    CSkinDlg::OnCancel();
  }
};

class SkinDialog : public ::testing::Test {
 protected:
  // The widgets application must exist before any widget is made.
  void SetUp() override { testing_support::WidgetsApp(); }
  void Show(TestDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
};

// --- Bitmaps ---------------------------------------------------------------------------

TEST(SkinBitmaps, EveryIdHasItsSizeAndUnknownIdsAreNull) {
  // SkinBitmap needs the widgets application, as every test here that builds pixmaps does.
  testing_support::WidgetsApp();
  const struct {
    int id;
    QSize size;
  } cases[] = {
      {813, {1, 40}},   {415, {10, 40}},  {416, {10, 40}},  {417, {1, 17}},   {418, {10, 1}},
      {835, {10, 1}},   {834, {16, 17}},  {922, {16, 17}},  {836, {16, 17}},  {814, {20, 20}},
      {934, {26, 18}},  {935, {26, 18}},  {930, {26, 18}},  {931, {26, 18}},  {932, {26, 18}},
      {933, {26, 18}},  {805, {26, 18}},  {806, {26, 18}},  {848, {48, 16}},  {970, {75, 23}},
      {971, {75, 23}},  {972, {75, 23}},  {875, {64, 16}},  {883, {30, 30}},  {900, {30, 30}},
      {901, {62, 20}},  {902, {62, 20}},  {917, {9, 19}},   {918, {9, 19}},   {920, {62, 20}},
      {921, {252, 88}},
  };
  for (const auto& c : cases) EXPECT_EQ(client::SkinBitmap(c.id).size(), c.size) << c.id;
  // Zero, a negative id, ids outside the table and a large id all give null.
  for (int id : {0, -813, 1, 999, 45631}) EXPECT_TRUE(client::SkinBitmap(id).isNull()) << id;
  // Faces of different states differ.
  EXPECT_NE(Image(934), Image(935));
  EXPECT_NE(Image(930), Image(932));
  EXPECT_NE(Image(970), Image(971));
  EXPECT_NE(Image(970), Image(972));
  // Every button of the PTZ pad has its own normal and pressed faces.
  for (int id = 880; id <= 916; ++id) {
    // In 880–916 every id but 888 must give a bitmap.
    if (id == 888) continue;
    EXPECT_FALSE(client::SkinBitmap(id).isNull()) << id;
  }
  EXPECT_NE(Image(883), Image(882));
  EXPECT_NE(Image(883), Image(894));
  EXPECT_NE(Image(922), Image(836));
}

TEST(SkinBitmaps, StripImagesAreCutOutWithWhiteTransparent) {
  testing_support::WidgetsApp();
  const QImage strip = Image(848);
  for (int index = 0; index < 3; ++index) {
    // Strip 848 is 48x16, so indexes 0–2 are its three 16x16 pieces taken at x = index * 16.
    const QImage piece = client::SkinStripImage(848, index).toImage();
    ASSERT_EQ(piece.size(), QSize(16, 16)) << index;
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const QRgb source = At(strip, index * 16 + x, y);
        const QRgb got = piece.pixel(x, y);
        // Pure white in the strip becomes fully transparent in the piece; every other pixel keeps
        // its colour, fully opaque.
        if (source == qRgb(255, 255, 255)) {
          EXPECT_EQ(qAlpha(got), 0) << index << " " << x << "," << y;
        } else {
          ++opaque;
          EXPECT_EQ(got | 0xFF000000u, source) << index << " " << x << "," << y;
          EXPECT_EQ(qAlpha(got), 255);
        }
      }
    }
    // Guards against a piece that is almost all white passing unchecked.
    EXPECT_GT(opaque, 20) << index;
  }
  // Index 3 lies past the 48-pixel strip and -1 before it. A third argument of 0 or 17 gives null,
  // and so does an unknown strip id.
  EXPECT_TRUE(client::SkinStripImage(848, 3).isNull());
  EXPECT_TRUE(client::SkinStripImage(848, -1).isNull());
  EXPECT_TRUE(client::SkinStripImage(848, 0, 0).isNull());
  EXPECT_TRUE(client::SkinStripImage(848, 0, 17).isNull());
  EXPECT_TRUE(client::SkinStripImage(4242, 0).isNull());
}

// The committed images are what the generator draws, and it draws nothing else.
TEST(SkinArtwork, TheCommittedBitmapsAreTheGeneratorsOutput) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcess generator;
  // Runs make_skin.py under the configured Python with the temporary directory as output. It waits
  // up to 120 seconds.
  generator.start(QStringLiteral(VMS_PYTHON3),
                  {QStringLiteral(VMS_SKIN_DIR) + QStringLiteral("/make_skin.py"), out.path()});
  ASSERT_TRUE(generator.waitForFinished(120000));
  ASSERT_EQ(generator.exitStatus(), QProcess::NormalExit);
  // Shows the generator's error output when it fails.
  ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
  const QStringList made = QDir(out.path()).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
  const QStringList kept =
      QDir(QStringLiteral(VMS_SKIN_DIR)).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
  // Both lists are sorted by name, so equal lists mean the same set of files; each file is then
  // compared byte for byte.
  EXPECT_EQ(made, kept);
  EXPECT_EQ(made.size(), 86);
  for (const QString& name : made) {
    QFile a(out.filePath(name));
    QFile b(QStringLiteral(VMS_SKIN_DIR) + QLatin1Char('/') + name);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(a.readAll(), b.readAll()) << name.toStdString();
  }
}

// --- The painted frame -----------------------------------------------------------------

class SkinFrame : public SkinDialog, public ::testing::WithParamInterface<bool> {};

// Runs once as a fixed dialog and once as a resizable one.
TEST_P(SkinFrame, EveryBitmapLiesWhereItBelongs) {
  const bool resizable = GetParam();
  TestDialog dialog(resizable, QSize(320, 210));
  Show(dialog);
  const QImage shot = Shot(dialog);
  ASSERT_EQ(shot.size(), QSize(320, 210));
  const int w = 320;
  const int h = 210;
  // The caption buttons and the icon lie over the caption bar.
  QRegion over(QRect(10, 8, 20, 20));
  for (int command : {client::ID_SKIN_MINIMIZE, client::ID_SKIN_MAXIMIZE, client::ID_SKIN_CLOSE}) {
    CxSkinButton* button = dialog.CaptionButton(command);
    ASSERT_NE(button, nullptr);
    if (button->isVisible()) over += button->geometry();
  }
  auto covered = [&](int x, int y) { return over.contains(QPoint(x, y)); };

  // The caption bar is 40 high: a 10-wide left piece, a 1-wide middle stretched over w - 20, and a
  // 10-wide right piece.
  EXPECT_TRUE(Drawn(shot, QRect(0, 0, 10, 40), Image(415), covered));
  EXPECT_TRUE(Drawn(shot, QRect(10, 0, w - 20, 40), Image(813), covered));
  EXPECT_TRUE(Drawn(shot, QRect(w - 10, 0, 10, 40), Image(416), covered));
  // The sides start below the caption bar and stop above the 17-high bottom bar: h - 57 = 153 rows
  // at h = 210.
  EXPECT_TRUE(Drawn(shot, QRect(0, 40, 10, h - 57), Image(418)));
  EXPECT_TRUE(Drawn(shot, QRect(w - 10, 40, 10, h - 57), Image(835)));
  EXPECT_TRUE(Drawn(shot, QRect(0, h - 17, 16, 17), Image(834)));
  // The bottom-right corner is the only frame piece that depends on resizing.
  EXPECT_TRUE(Drawn(shot, QRect(w - 16, h - 17, 16, 17), Image(resizable ? 922 : 836)));
  EXPECT_TRUE(Drawn(shot, QRect(16, h - 17, w - 32, 17), Image(417)));
  // The face is white.
  for (QPoint p : {QPoint(10, 40), QPoint(w / 2, h / 2), QPoint(w - 11, h - 18)})
    EXPECT_EQ(At(shot, p.x(), p.y()), qRgb(255, 255, 255)) << p.x() << "," << p.y();

  // The icon at (10,8): its white shows the caption bar beneath.
  const QImage icon = Image(814);
  int iconPixels = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const QRgb source = At(icon, x, y);
      const QRgb beneath = At(Image(813), 0, 8 + y);
      // White icon pixels let the caption bar show through; every other pixel is the icon's own.
      const QRgb want = source == qRgb(255, 255, 255) ? beneath : source;
      if (source != qRgb(255, 255, 255)) ++iconPixels;
      ASSERT_EQ(At(shot, 10 + x, 8 + y), want) << x << "," << y;
    }
  }
  // Enough non-white pixels that the check cannot pass on a blank icon.
  EXPECT_GT(iconPixels, 40);

  // The caption buttons: only close unless resizable, each showing its normal face.
  const struct {
    int command;
    int face;
    int left;
    bool shown;
  } buttons[] = {
      {client::ID_SKIN_MINIMIZE, 934, w - 83, resizable},
      {client::ID_SKIN_MAXIMIZE, 930, w - 57, resizable},
      {client::ID_SKIN_CLOSE, 805, w - 31, true},
  };
  for (const auto& b : buttons) {
    CxSkinButton* button = dialog.CaptionButton(b.command);
    EXPECT_EQ(button->isVisible(), b.shown) << b.command;
    EXPECT_EQ(button->geometry(), QRect(b.left, 0, 26, 18)) << b.command;
    if (b.shown) {
      EXPECT_TRUE(Drawn(shot, QRect(b.left, 0, 26, 18), Image(b.face))) << b.command;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ResizableOrNot, SkinFrame, ::testing::Bool());

TEST_F(SkinDialog, CaptionTextIsDrawnRightOfTheIconInTheCaptionBar) {
  TestDialog plain(false);
  TestDialog titled(false);
  titled.SetTitle(QStringLiteral("Open Group"));
  EXPECT_EQ(titled.Title(), QStringLiteral("Open Group"));
  // A fixed dialog keeps its title for painting only; its window title stays empty.
  EXPECT_TRUE(titled.windowTitle().isEmpty());  // only a resizable dialog takes it as its title
  Show(plain);
  Show(titled);
  const QImage a = Shot(plain);
  const QImage b = Shot(titled);
  // Bounding box of every pixel that differs between the dialog with no title and the titled one.
  QRect changed;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (At(a, x, y) != At(b, x, y)) changed |= QRect(x, y, 1, 1);
  ASSERT_FALSE(changed.isEmpty());
  // The text starts right of the icon, which ends at x 30, and lies within the caption bar's rows
  // 10–39.
  EXPECT_GE(changed.left(), 37);
  EXPECT_GE(changed.top(), 10);
  EXPECT_LT(changed.bottom(), 40);
  EXPECT_GT(changed.width(), 60);  // a line of text, not a speck
  EXPECT_GT(changed.height(), 8);

  TestDialog resizable(true);
  resizable.SetTitle(QStringLiteral("Sites"));
  EXPECT_EQ(resizable.windowTitle(), QStringLiteral("Sites"));
}

// --- Caption buttons -------------------------------------------------------------------

TEST_F(SkinDialog, CloseButtonCancelsTheDialog) {
  TestDialog dialog(false);
  Show(dialog);
  // Accepted first, so a Rejected afterwards comes from the close button.
  dialog.setResult(QDialog::Accepted);
  QTest::mouseClick(dialog.CaptionButton(client::ID_SKIN_CLOSE), Qt::LeftButton);
  EXPECT_EQ(dialog.cancels, 1);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SkinDialog, MaximizeButtonTogglesAndShowsTheMatchingFace) {
  TestDialog dialog(true);
  Show(dialog);
  CxSkinButton* maximize = dialog.CaptionButton(client::ID_SKIN_MAXIMIZE);
  QTest::mouseClick(maximize, Qt::LeftButton);
  EXPECT_TRUE(dialog.isMaximized());
  // Maximizing may take effect after further events, so the tests wait instead of checking once.
  ASSERT_TRUE(testing_support::RunUntil([&] { return dialog.width() > 300; }));
  // Later sizes move the buttons along the right side.
  ASSERT_TRUE(testing_support::RunUntil(
      [&] { return dialog.CaptionButton(client::ID_SKIN_CLOSE)->x() == dialog.width() - 31; }));
  EXPECT_EQ(maximize->x(), dialog.width() - 57);
  EXPECT_EQ(dialog.CaptionButton(client::ID_SKIN_MINIMIZE)->x(), dialog.width() - 83);
  // While maximized, the maximize button shows face 932; restored, it goes back to 930.
  EXPECT_TRUE(Drawn(Shot(*maximize), QRect(0, 0, 26, 18), Image(932)));

  QTest::mouseClick(maximize, Qt::LeftButton);
  EXPECT_FALSE(dialog.isMaximized());
  ASSERT_TRUE(testing_support::RunUntil([&] { return dialog.width() == 300; }));
  // Back at width 300, the maximize button returns to 300 - 57 = 243.
  ASSERT_TRUE(testing_support::RunUntil([&] { return maximize->x() == 300 - 57; }));
  EXPECT_TRUE(Drawn(Shot(*maximize), QRect(0, 0, 26, 18), Image(930)));
}

TEST_F(SkinDialog, MinimizeButtonMinimizes) {
  TestDialog dialog(true);
  Show(dialog);
  QTest::mouseClick(dialog.CaptionButton(client::ID_SKIN_MINIMIZE), Qt::LeftButton);
  EXPECT_TRUE(dialog.isMinimized());
  // Minimizing is not a cancel.
  EXPECT_EQ(dialog.cancels, 0);
}

// A fixed dialog can still be resized by the program; the buttons move with it, and the corner
// stays the fixed one, 836.
TEST_F(SkinDialog, ResizesAfterTheFirstMoveTheButtons) {
  TestDialog dialog(false);
  Show(dialog);
  dialog.resize(420, 260);
  ASSERT_TRUE(testing_support::RunUntil([&] { return dialog.width() == 420; }));
  EXPECT_EQ(dialog.CaptionButton(client::ID_SKIN_CLOSE)->geometry(), QRect(420 - 31, 0, 26, 18));
  EXPECT_EQ(dialog.CaptionButton(client::ID_SKIN_MAXIMIZE)->geometry(), QRect(420 - 57, 0, 26, 18));
  const QImage shot = Shot(dialog);
  EXPECT_TRUE(Drawn(shot, QRect(420 - 16, 260 - 17, 16, 17), Image(836)));
  EXPECT_TRUE(Drawn(shot, QRect(420 - 31, 0, 26, 18), Image(805)));
}

// --- Double clicks, moving and sizing --------------------------------------------------

TEST_F(SkinDialog, DoubleClickOnTheCaptionMaximizesOnlyAResizableDialog) {
  // y 39 is the last row of the 40-row caption bar; y 40 is the first row of the face.
  const struct {
    bool resizable;
    QPoint at;
    bool maximized;
  } cases[] = {
      {true, {150, 20}, true},
      {true, {150, 39}, true},
      {true, {150, 40}, false},   // below the caption bar
      {false, {150, 20}, false},  // a fixed dialog ignores it
  };
  for (const auto& c : cases) {
    TestDialog dialog(c.resizable);
    Show(dialog);
    QTest::mouseDClick(&dialog, Qt::LeftButton, {}, c.at);
    // Finishes the press that the double click began.
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, c.at);
    EXPECT_EQ(dialog.isMaximized(), c.maximized) << c.resizable << " " << c.at.y();
    if (c.maximized) {
      // A second double click restores the dialog.
      QTest::mouseDClick(&dialog, Qt::LeftButton, {}, c.at);
      QTest::mouseRelease(&dialog, Qt::LeftButton, {}, c.at);
      EXPECT_FALSE(dialog.isMaximized());
    }
  }
}

TEST_F(SkinDialog, DraggingTheFaceMovesAndTheEdgesSizeOnlyAResizableDialog) {
  const QSize start(300, 200);
  const QPoint delta(30, 20);
  const struct {
    bool resizable;
    QPoint press;
    bool moves;
    QSize size;
  } cases[] = {
      {false, {150, 20}, true, start},   // caption bar
      {false, {150, 100}, true, start},  // empty face
      {false, {298, 198}, true, start},  // no sizing corner without resizing
      {false, {150, 199}, true, start},
      {false, {299, 100}, true, start},
      {true, {150, 100}, true, start},
      {true, {295, 195}, false, start + QSize(30, 20)},  // corner: both ways
      {true, {150, 198}, false, start + QSize(0, 20)},   // bottom edge
      {true, {297, 100}, false, start + QSize(30, 0)},   // right edge
      {true, {293, 100}, true, start},                   // just inside the right edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.resizable << " at " << c.press.x() << "," << c.press.y());
    TestDialog dialog(c.resizable, start);
    Show(dialog);
    const QPoint origin = dialog.pos();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, c.press);
    QTest::mouseMove(&dialog, c.press + delta);
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, c.press + delta);
    // Pressing where the dialog moves carries it by delta; pressing on an edge sizes it and leaves
    // the position alone.
    const QPoint want = c.moves ? origin + delta : origin;
    // Moves and resizes may land after further events, so the test waits for both.
    EXPECT_TRUE(testing_support::RunUntil([&] { return dialog.pos() == want && dialog.size() == c.size; }))
        << dialog.pos().x() << "," << dialog.pos().y() << " " << dialog.width() << "x" << dialog.height();
  }
}

TEST_F(SkinDialog, PressingAButtonOfTheDialogDoesNotMoveIt) {
  TestDialog dialog(false);
  Show(dialog);
  // The dialog owns the button and deletes it.
  auto* button = new CxSkinButton(&dialog);
  button->setGeometry(100, 100, 75, 23);
  button->show();
  const QPoint origin = dialog.pos();
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(button, QPoint(40, 15));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 15));
  // Lets any move the drag might have started land before the position is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.pos(), origin);
}

// --- Keys ------------------------------------------------------------------------------

TEST_F(SkinDialog, EnterIsSwallowedAndEscCancels) {
  TestDialog dialog(false);
  auto* child = new CxSkinButton(&dialog);
  child->setGeometry(100, 100, 75, 23);
  // A plain dialog would press its default button on Enter.
  auto* fallback = new QPushButton(QStringLiteral("OK"), &dialog);
  fallback->setGeometry(180, 100, 75, 23);
  fallback->setDefault(true);
  QObject::connect(fallback, &QPushButton::clicked, &dialog, &QDialog::accept);
  Show(dialog);
  child->setFocus();
  // Return and Enter are each tried on the dialog and on its focused child.
  for (QWidget* target : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(child)}) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      // Reset each round, so any change shows as Accepted.
      dialog.setResult(QDialog::Rejected);
      QTest::keyClick(target, key);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.cancels, 0);
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
  }
  // Accepted first, so the Rejected that follows comes from Esc's cancel.
  dialog.setResult(QDialog::Accepted);
  QTest::keyClick(child, Qt::Key_Escape);
  EXPECT_EQ(dialog.cancels, 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// --- The bitmap button -----------------------------------------------------------------

// Buttons on a magenta parent, so that what a button leaves undrawn shows.
class SkinButton : public ::testing::Test {
 protected:
  // A magenta parent that fills its background, so any pixel a button leaves undrawn reads as
  // magenta.
  void SetUp() override {
    testing_support::WidgetsApp();
    parent = std::make_unique<QWidget>();
    QPalette palette = parent->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    parent->setPalette(palette);
    parent->setAutoFillBackground(true);
    parent->resize(300, 120);
  }
  // kind sets push, check box or radio behaviour. The four ids are the normal, down, hover and
  // checked faces, 0 for none. The parent owns the button.
  CxSkinButton* Make(CxSkinButton::Kind kind, QRect geometry, int normal, int down, int over, int checked) {
    auto* button = new CxSkinButton(parent.get(), kind);
    button->SetSkin(normal, down, over, checked);
    button->setGeometry(geometry);
    return button;
  }
  void Show() {
    parent->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
  }
  // The face a button shows, from a picture of its parent.
  ::testing::AssertionResult Shows(CxSkinButton* button, int id) {
    // Grabs the parent rather than the button, so undrawn pixels show as magenta.
    return Drawn(Shot(*parent), button->geometry(), Image(id));
  }
  std::unique_ptr<QWidget> parent;
};

TEST_F(SkinButton, HoverPressAndReleaseShowTheirFacesAndClickOnlyOverTheButton) {
  // 970 is the normal face, 971 down and 972 hover.
  CxSkinButton* button = Make(CxSkinButton::kPush, {20, 20, 75, 23}, 970, 971, 972, 0);
  Show();
  QSignalSpy clicks(button, &QAbstractButton::clicked);
  EXPECT_TRUE(Shows(button, 970));
  Hover(button, {10, 10});
  EXPECT_TRUE(button->Hovering());
  EXPECT_TRUE(Shows(button, 972));
  Leave(button);
  EXPECT_FALSE(button->Hovering());
  EXPECT_TRUE(Shows(button, 970));

  // Pressed, moved off and back, released over it: one click.
  Hover(button, {10, 10});
  QTest::mousePress(button, Qt::LeftButton, {}, {10, 10});
  EXPECT_TRUE(button->Pressed());
  // Pressing ends hovering; the down face replaces the hover face.
  EXPECT_FALSE(button->Hovering());
  EXPECT_TRUE(Shows(button, 971));
  // x 120 is off the 75-wide button: the button is no longer down and shows the normal face.
  // Coming back at (30,12) shows the down face again.
  QTest::mouseMove(button, {120, 10});
  EXPECT_FALSE(button->isDown());
  EXPECT_TRUE(Shows(button, 970));
  QTest::mouseMove(button, {30, 12});
  EXPECT_TRUE(Shows(button, 971));
  QTest::mouseRelease(button, Qt::LeftButton, {}, {30, 12});
  EXPECT_FALSE(button->Pressed());
  // The release over the button after moving off and back gives exactly one click.
  EXPECT_EQ(clicks.count(), 1);

  // Pressed, moved off, released off: the normal face and no click.
  QTest::mousePress(button, Qt::LeftButton, {}, {10, 10});
  // y -15 is above the button.
  QTest::mouseMove(button, {10, -15});
  EXPECT_TRUE(Shows(button, 970));
  QTest::mouseRelease(button, Qt::LeftButton, {}, {10, -15});
  EXPECT_FALSE(button->Pressed());
  EXPECT_TRUE(Shows(button, 970));
  EXPECT_EQ(clicks.count(), 1);

  // A double click is a second press.
  QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
  QTest::mouseDClick(button, Qt::LeftButton, {}, {10, 10});
  EXPECT_TRUE(button->Pressed());
  QTest::mouseRelease(button, Qt::LeftButton, {}, {10, 10});
  EXPECT_EQ(clicks.count(), 3);

  // Other buttons of the mouse do nothing.
  QTest::mouseClick(button, Qt::RightButton, {}, {10, 10});
  EXPECT_FALSE(button->Pressed());
  EXPECT_EQ(clicks.count(), 3);
}

TEST_F(SkinButton, LosingFocusWhilePressedReleasesWithoutAClick) {
  CxSkinButton* button = Make(CxSkinButton::kPush, {20, 20, 75, 23}, 970, 971, 972, 0);
  CxSkinButton* other = Make(CxSkinButton::kPush, {120, 20, 75, 23}, 970, 971, 972, 0);
  Show();
  QSignalSpy clicks(button, &QAbstractButton::clicked);
  // The window must be active for the focus change below to reach the button.
  parent->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(parent.get()));
  button->setFocus();
  QTest::mousePress(button, Qt::LeftButton, {}, {10, 10});
  ASSERT_TRUE(button->Pressed());
  other->setFocus();
  // Focus moves after events are served, so the test waits for it.
  ASSERT_TRUE(testing_support::RunUntil([&] { return !button->hasFocus(); }));
  EXPECT_FALSE(button->Pressed());
  EXPECT_FALSE(button->isDown());
  EXPECT_TRUE(Shows(button, 970));
  // Once focus is lost, the release that follows gives no click.
  QTest::mouseRelease(button, Qt::LeftButton, {}, {10, 10});
  EXPECT_EQ(clicks.count(), 0);
}

TEST_F(SkinButton, DisabledOrWithoutBitmapsItShowsNormalOrButtonFace) {
  CxSkinButton* disabled = Make(CxSkinButton::kPush, {20, 20, 75, 23}, 970, 971, 972, 0);
  // All four ids are 0: the button paints the palette's Button colour, probed at two corners and
  // the centre.
  CxSkinButton* bare = Make(CxSkinButton::kPush, {120, 20, 75, 23}, 0, 0, 0, 0);
  Show();
  disabled->setEnabled(false);
  // A disabled button refuses the press and keeps its normal face.
  QTest::mousePress(disabled, Qt::LeftButton, {}, {10, 10});  // refused while disabled
  EXPECT_TRUE(Shows(disabled, 970));
  QTest::mouseRelease(disabled, Qt::LeftButton, {}, {10, 10});
  const QImage shot = Shot(*parent);
  const QRgb face = bare->palette().color(QPalette::Button).rgb();
  for (QPoint p : {QPoint(0, 0), QPoint(37, 11), QPoint(74, 22)})
    EXPECT_EQ(At(shot, 120 + p.x(), 20 + p.y()), face | 0xFF000000u);
}

TEST_F(SkinButton, CheckedFaceAndCheckBoxToggling) {
  // Same size as the bitmaps, so that no stretching is involved.
  CxSkinButton* box = Make(CxSkinButton::kCheckBox, {20, 20, 26, 18}, 934, 935, 934, 930);
  CxSkinButton* noCheckedFace = Make(CxSkinButton::kCheckBox, {60, 20, 26, 18}, 934, 935, 934, 0);
  Show();
  QSignalSpy clicks(box, &QAbstractButton::clicked);
  QTest::mouseClick(box, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(box->GetCheck(), 1);
  EXPECT_EQ(clicks.count(), 1);
  // A click toggles the check to 1 and shows the checked face; a second click returns to 0 and
  // face 934.
  EXPECT_TRUE(Shows(box, 930));
  QTest::mouseClick(box, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(box->GetCheck(), 0);
  EXPECT_TRUE(Shows(box, 934));
  // Released off the box: unchanged.
  QTest::mousePress(box, Qt::LeftButton, {}, {5, 5});
  QTest::mouseMove(box, {50, 5});
  QTest::mouseRelease(box, Qt::LeftButton, {}, {50, 5});
  EXPECT_EQ(box->GetCheck(), 0);
  // Space toggles it.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_EQ(box->GetCheck(), 1);
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_EQ(box->GetCheck(), 0);

  noCheckedFace->SetCheck(1);
  // With no checked face, a checked box shows face 935.
  EXPECT_TRUE(Shows(noCheckedFace, 935));  // the pressed face stands in
}

// Three radios and a check box on the parent, plus one radio on a separate child widget.
TEST_F(SkinButton, CheckingARadioUnchecksTheOtherRadiosOfItsParentOnly) {
  std::vector<CxSkinButton*> radios;
  for (int i = 0; i < 3; ++i)
    radios.push_back(Make(CxSkinButton::kRadio, {10 + 30 * i, 10, 26, 18}, 934, 935, 934, 930));
  CxSkinButton* box = Make(CxSkinButton::kCheckBox, {100, 10, 26, 18}, 934, 935, 934, 930);
  QWidget otherParent(parent.get());
  otherParent.setGeometry(0, 60, 300, 60);
  auto* elsewhere = new CxSkinButton(&otherParent, CxSkinButton::kRadio);
  elsewhere->SetSkin(934, 935, 934, 930);
  elsewhere->setGeometry(10, 10, 26, 18);
  Show();
  auto checks = [&] {
    return std::vector<int>{radios[0]->GetCheck(), radios[1]->GetCheck(), radios[2]->GetCheck(), box->GetCheck(),
                            elsewhere->GetCheck()};
  };
  box->SetCheck(1);
  elsewhere->SetCheck(1);
  // Any non-zero value checks; GetCheck then reads back 1.
  radios[0]->SetCheck(7);
  EXPECT_EQ(checks(), (std::vector<int>{1, 0, 0, 1, 1}));
  // Checking radios[1] clears radios[0]. The check box and the radio on the other widget stay
  // checked.
  radios[1]->SetCheck(1);
  EXPECT_EQ(checks(), (std::vector<int>{0, 1, 0, 1, 1}));
  EXPECT_TRUE(Shows(radios[0], 934));
  EXPECT_TRUE(Shows(radios[1], 930));
  QTest::mouseClick(radios[2], Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(checks(), (std::vector<int>{0, 0, 1, 1, 1}));
  // Clicking a checked radio does not uncheck it.
  QTest::mouseClick(radios[2], Qt::LeftButton, {}, {5, 5});  // a radio stays checked
  EXPECT_EQ(checks(), (std::vector<int>{0, 0, 1, 1, 1}));
  radios[0]->setFocus();
  // Space checks radios[0] and clears radios[2].
  QTest::keyClick(radios[0], Qt::Key_Space);
  EXPECT_EQ(checks(), (std::vector<int>{1, 0, 0, 1, 1}));
  EXPECT_TRUE(Shows(radios[2], 934));
  // Unchecking by SetCheck(0) checks no other radio, so all three read 0.
  radios[0]->SetCheck(0);
  EXPECT_EQ(checks(), (std::vector<int>{0, 0, 0, 1, 1}));
}

TEST_F(SkinButton, APushButtonIsNeverChecked) {
  CxSkinButton* push = Make(CxSkinButton::kPush, {20, 20, 75, 23}, 970, 971, 972, 0);
  Show();
  // A push button ignores both SetCheck and Space and keeps its normal face.
  push->SetCheck(1);
  EXPECT_EQ(push->GetCheck(), 0);
  QTest::keyClick(push, Qt::Key_Space);
  EXPECT_EQ(push->GetCheck(), 0);
  EXPECT_TRUE(Shows(push, 970));
}

TEST_F(SkinButton, DrawModesCopyStretchAndTile) {
  const QImage face = Image(934);  // 26x18 on a 60x40 button
  const QRgb magenta = qRgb(255, 0, 255);
  // Same 26x18 face on three 60x40 buttons, one per draw mode.
  CxSkinButton* copy = Make(CxSkinButton::kPush, {0, 0, 60, 40}, 934, 935, 934, 0);
  CxSkinButton* stretch = Make(CxSkinButton::kPush, {80, 0, 60, 40}, 934, 935, 934, 0);
  CxSkinButton* tile = Make(CxSkinButton::kPush, {160, 0, 60, 40}, 934, 935, 934, 0);
  EXPECT_TRUE(copy->SetDrawMode(CxSkinButton::kCopy));
  EXPECT_TRUE(tile->SetDrawMode(CxSkinButton::kTile));
  // Out-of-range modes are refused, so this button keeps the mode it starts with; the checks below
  // show that mode stretches.
  EXPECT_FALSE(stretch->SetDrawMode(3));
  EXPECT_FALSE(stretch->SetDrawMode(-1));
  Show();
  const QImage shot = Shot(*parent);
  // Copy draws the face once at the top left. Points (40,30) and (30,5), past 26 across or 18
  // down, stay magenta.
  EXPECT_TRUE(Drawn(shot, QRect(0, 0, 26, 18), face));
  EXPECT_EQ(At(shot, 40, 30), magenta);
  EXPECT_EQ(At(shot, 30, 5), magenta);
  // Stretched, the button's corner pixels (80,0) and (139,39) map to the face's corners (0,0) and
  // (25,17).
  EXPECT_EQ(At(shot, 80 + 59, 39), At(face, 25, 17));
  EXPECT_EQ(At(shot, 80, 0), At(face, 0, 0));
  EXPECT_NE(At(shot, 80 + 40, 30), magenta);
  // Tiled, the face repeats every 26 across and 18 down. The last row of tiles, y 36–39, shows the
  // face's first 4 rows.
  EXPECT_TRUE(Drawn(shot, QRect(160, 0, 26, 18), face));
  EXPECT_TRUE(Drawn(shot, QRect(160 + 26, 0, 26, 18), face));
  EXPECT_TRUE(Drawn(shot, QRect(160 + 26, 18, 26, 18), face));
  EXPECT_TRUE(Drawn(shot, QRect(160, 36, 26, 4), face.copy(0, 0, 26, 4)));
}

TEST_F(SkinButton, WhereTheMaskIsWhiteTheButtonIsNotDrawn) {
  // The normal push face as the mask of the pressed one: white only at its round corners.
  CxSkinButton* button = Make(CxSkinButton::kPush, {10, 10, 75, 23}, 971, 971, 971, 0);
  button->SetMask(970);
  Show();
  const QImage shot = Shot(*parent);
  const QImage mask = Image(970);
  const QImage face = Image(971);
  int hidden = 0;
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 75; ++x) {
      const bool white = At(mask, x, y) == qRgb(255, 255, 255);
      if (white) ++hidden;
      // Where the mask pixel is white, the parent's magenta shows; elsewhere the face pixel is
      // drawn unchanged.
      ASSERT_EQ(At(shot, 10 + x, 10 + y), white ? qRgb(255, 0, 255) : At(face, x, y)) << x << "," << y;
    }
  }
  // At least the four round corners are white in 970.
  EXPECT_GE(hidden, 4);
  // Mask 0 removes the mask, and the whole face is drawn again.
  button->SetMask(0);
  EXPECT_TRUE(Shows(button, 971));
}

TEST_F(SkinButton, CaptionTextIsDrawnInsideTheFocusMarginAndEmbossedWhenDisabled) {
  // A button without text at x 10 is the reference; each other button is compared with it column
  // by column.
  Make(CxSkinButton::kPush, {10, 10, 75, 23}, 970, 971, 972, 0);  // no text
  CxSkinButton* text = Make(CxSkinButton::kPush, {100, 10, 75, 23}, 970, 971, 972, 0);
  CxSkinButton* disabled = Make(CxSkinButton::kPush, {190, 10, 75, 23}, 970, 971, 972, 0);
  // Sixteen W's are wider than 75 pixels, so the text reaches both sides of its rectangle.
  text->setText(QStringLiteral("WWWWWWWWWWWWWWWW"));
  disabled->setText(text->text());
  disabled->setEnabled(false);
  Show();
  const QImage shot = Shot(*parent);
  // Bounding box of the pixels where the button at left differs from the reference.
  auto changed = [&](int left) {
    QRect area;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 75; ++x)
        if (At(shot, 10 + x, 10 + y) != At(shot, left + x, 10 + y)) area |= QRect(x, y, 1, 1);
    return area;
  };
  const QRect drawn = changed(100);
  ASSERT_FALSE(drawn.isEmpty());
  // A line too long for the button is cut at the text rectangle: margin 4 + 2 each side.
  EXPECT_EQ(drawn.left(), 6);
  // 4 + 2 pixels in from each side: the first text column is 6 and the last is 75 - 1 - 6 = 68.
  EXPECT_EQ(drawn.right(), 75 - 7);
  const QRect embossed = changed(190);
  ASSERT_FALSE(embossed.isEmpty());
  // The disabled text reaches one column further left, to 5.
  EXPECT_EQ(embossed.left(), 5);  // the grey copy lies one pixel left of the light one
  bool differs = false;
  for (int y = 0; y < 23 && !differs; ++y)
    for (int x = 0; x < 75 && !differs; ++x) differs = At(shot, 100 + x, 10 + y) != At(shot, 190 + x, 10 + y);
  // The disabled text must be drawn differently from the enabled one, not just moved.
  EXPECT_TRUE(differs);
}

}  // namespace

// fontconfig, loaded for the caption texts, keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // Tells LeakSanitizer to ignore leaks reported inside libfontconfig.
  return "leak:libfontconfig.so\n";
}
