// The main dialog's tools on Qt's offscreen platform with a scripted control: the snapshot
// through the private temporary file into Capture/<site> as the control's BMP or a JPEG,
// names and folders; Print to a PDF read back with pdftotext and pdftoppm; the memo's
// rules; the lock; the right-click menu's states; web setup addresses; Remote Setup
// through a stub of the outside library; the PTZ panel, its numbers and press-and-hold;
// live pause, audio, microphone, alarm, the channel status and the frame-rate line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextCursor>
#include <QTreeWidget>
#include <QGuiApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "client/core/util/message_box.h"
#include "client/widgets/prompter.h"
#include "platform/win/instance.h"
#include "platform/win/thread.h"
#include "search/ui/capture_dialog.h"
#include "search/ui/print_dialog.h"
#include "search/core/remote_setup.h"
#include "search/ui/screen_lock.h"
#include "search/ui/search_dialog.h"
#include "search/core/search_logic.h"
#include "search/core/search_menu.h"
#include "search/core/search_start.h"
#include "search/core/search_strings.h"
#include "search/ui/search_widgets.h"
#include "search/core/snapshot_files.h"
#include "tests/search/scripted_control.h"
#include "tests/search/search_test_support.h"

using namespace search;
using search_test::ScriptedControl;

using search_test::RunUntil;

namespace {

// A 24-bit BMP of w x h in four colour quarters.
QByteArray MakeBmp(int w, int h) {
  // Each pixel takes the colour of its quarter: for 64 x 48, x < 32 and y < 24 is red (200, 30,
  // 30), the lower left green, the upper right blue and the lower right yellow (220, 220, 40); the
  // print and JPEG checks look for these colours.
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixelColor(x, y, x < w / 2 ? (y < h / 2 ? QColor(200, 30, 30) : QColor(30, 200, 30))
                                          : (y < h / 2 ? QColor(30, 30, 200) : QColor(220, 220, 40)));
  // The image is saved into memory through a QBuffer and no file is written; these bytes serve
  // both as the control's snapshot and as the exact content the stored .bmp must match.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes;
}

// An empty array comes back when the file cannot be opened, so a missing file never matches
// non-empty expected bytes.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the permission bits are kept (mask 0777), so a regular file with owner read and write gives
// 0600 whatever its type bits; -1 means stat failed, for instance because the path is already
// gone.
int ModeOf(const QString& path) {
  struct stat st{};
  return stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Each test gets a fresh temporary home and instance folder; SetUp points the environment at them
// and TearDown puts the old values back, so no test sees another's settings or stored files.
class ToolsTest : public testing::Test {
 protected:
  // The application must exist before any widget is made, so EnsureApp comes first; it only builds
  // one on the first test of the run.
  void SetUp() override {
    search_test::EnsureApp("search_tools_tests");
    // The temporary folders are made when the fixture is constructed; a failed ASSERT here ends
    // the test before any environment variable is changed.
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(instanceDir.isValid());
    // The last argument 1 overwrites any value already set for this variable.
    setenv("VMS_INSTANCE_DIR", instanceDir.path().toUtf8().constData(), 1);
    // The storage folder's default and the settings file live in a home of the test.
    oldHome = qgetenv("HOME");
    // Both values are read before being replaced so that TearDown can restore them.
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // QSettings in user scope on this platform writes under XDG_CONFIG_HOME, so the settings the
    // storage-folder test writes land in the test's own home.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // Every message box text is recorded in boxes instead of being shown; tests compare these
    // texts, and the handler given back here is reinstalled in TearDown.
    oldBoxes = SetMessageBoxHandler([this](const QString& text, const QString&, BoxIcon) { boxes.push_back(text); });
  }
  void TearDown() override {
    // The dialog is destroyed first, while the test's handlers and environment are still in place.
    dlg.reset();
    // The dialog and menu handlers of the tests capture their locals by reference, so empty
    // handlers replace them once those locals are gone.
    client::SetDialogHandler({});
    client::SetMenuHandler({});
    SetMessageBoxHandler(oldBoxes);
    qputenv("HOME", oldHome);
    // qgetenv gives an empty value both for an unset and for an empty variable, so either case
    // ends with XDG_CONFIG_HOME unset; HOME is always set back, even to an empty value.
    if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", oldConfig);
    // The instance variable is removed, not restored to any earlier value.
    unsetenv("VMS_INSTANCE_DIR");
  }

  // The dialog in live mode with four connected channels of a recorder.
  void MakeLive(int deviceClass = kRecorder) {
    StartItems start;
    start.site = SiteItems{QStringLiteral("Lobby"), QStringLiteral("127.0.0.1"), QStringLiteral("admin"),
                           QStringLiteral("pw"), 5445, 1, 0};
    // Assigning a new dialog destroys the one of an earlier MakeLive, as happens when a test calls
    // this once per case.
    dlg = std::make_unique<COmbrelDlg>(start, &control, ControllerTiming{ConnectTiming{1, 600000}});
    // The lambda reads dlg each time it runs, so events fired by the scripted control always reach
    // the current dialog.
    control.fire = [this](DISPID id, std::vector<LONG> a) { dlg->OnControlEvent(id, a); };
    dlg->show();
    dlg->InitDialog();
    // The mask 0xF sets bits 0 to 3, one per channel, so all four channels count as connected.
    dlg->Connections().SetChannelCount(4);
    dlg->Connections().SetDeviceClass(deviceClass);
    dlg->Connections().SetConnectedMask(0xF);
    // Search, then live, as the live connection's set-up goes.
    dlg->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 2);
    dlg->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 1);
    dlg->OnMessage(UM_SEARCH_LIVE_SETUP, 0, 0);
    // A fatal failure here only returns from this helper; the calling test goes on running.
    ASSERT_EQ(dlg->State().mode, 1);
    // Cleared so that CallsOf sees only the calls that the test itself causes.
    control.log.clear();
  }

  // The calls of one DISPID in the log since it was cleared.
  std::vector<std::vector<LONG>> CallsOf(DISPID id) const {
    std::vector<std::vector<LONG>> out;
    // Calls are kept in the order the control received them; an id never called gives an empty
    // vector.
    for (const auto& [d, args] : control.log)
      if (d == id) out.push_back(args);
    return out;
  }

  // Both folders, and everything written into them, are removed when the fixture is destroyed
  // after TearDown.
  QTemporaryDir home, instanceDir;
  QByteArray oldHome, oldConfig;
  MessageBoxHandler oldBoxes;
  std::vector<QString> boxes;
  ScriptedControl control;
  std::unique_ptr<COmbrelDlg> dlg;
};

// --- Snapshot -----------------------------------------------------------------------------------

TEST_F(ToolsTest, SnapshotNamesAndFolders) {
  SYSTEMTIME t{};
  // 2024-03-02 at 01:30:15, with every other field zero.
  t.wYear = 2024, t.wMonth = 3, t.wDay = 2, t.wHour = 1, t.wMinute = 30, t.wSecond = 15;
  // With the flag set, an apostrophe follows the hour (01'3015); without it the time runs together
  // as 013015.
  EXPECT_EQ(CaptureFileName(t, true), QStringLiteral("2024_0302_01'3015"));
  EXPECT_EQ(CaptureFileName(t, false), QStringLiteral("2024_0302_013015"));

  // Each slash or backslash becomes an underscore, and a component of only dots has every dot
  // replaced ("." gives "_", ".." gives "__"); "../etc" keeps its dots since they are no longer
  // the whole name, and "" stays "".
  const struct {
    const char* site;
    const char* component;
  } sites[] = {{"Lobby", "Lobby"},   {"Hall/Gate", "Hall_Gate"}, {"..", "__"},   {".", "_"},
               {"a\\b", "a_b"},       {"../etc", ".._etc"},       {"..x", "..x"}, {"", ""}};
  // The site is added to a failure's message so the failing row can be told apart.
  for (const auto& s : sites)
    EXPECT_EQ(SiteFolderComponent(QString::fromUtf8(s.site)), QString::fromUtf8(s.component)) << s.site;

  // With no setting stored, the storage folder is Storage under HOME, here the test's temporary
  // home.
  EXPECT_EQ(StorageFolder(), home.path() + QStringLiteral("/Storage"));
  // The site "../x" becomes ".._x", so the folder stays under Storage/Capture.
  EXPECT_EQ(SiteStorageFolder(QStringLiteral("Capture"), QStringLiteral("../x")),
            home.path() + QStringLiteral("/Storage/Capture/.._x"));
  {
    // The block closes before the next check so the QSettings destructor writes the INI file
    // first; it lands under the XDG_CONFIG_HOME set in SetUp.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Dravel by Halvern"),
                       QStringLiteral("Quelm Pro"));
    // The stored folder ends with a slash, yet the expected result has no doubled slash:
    // disk2/Backup/Lobby.
    settings.setValue(QStringLiteral("Storage/Folder"), home.path() + QStringLiteral("/disk2/"));
  }
  EXPECT_EQ(SiteStorageFolder(QStringLiteral("Backup"), QStringLiteral("Lobby")),
            home.path() + QStringLiteral("/disk2/Backup/Lobby"));
}

TEST_F(ToolsTest, CaptureStoresTheControlsBitmapOrAJpegThroughAPrivateFile) {
  MakeLive();
  // A 64 x 48 picture in four quarters is what the control hands over as its snapshot.
  control.snapshotBytes = MakeBmp(64, 48);
  // The stream mode answered is 2, and the snapshot the control records is later expected to be of
  // kind 2.
  control.answers[yol::kGetStreamMode] = 2;
  struct Case {
    int format;
    const char* name;
  } cases[] = {{CDlgCapture::kBitmap, "shot"}, {CDlgCapture::kJpeg, "shot"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Emptied per case so the blank-name check sees exactly its one message.
    boxes.clear();
    QString seenTemp;
    int tempMode = -1, folderMode = -1;
    // The handler runs in place of the dialog's own loop and gives back the dialog's result; any
    // dialog other than the capture dialog is rejected.
    client::SetDialogHandler([&](QDialog& d) {
      auto* capture = dynamic_cast<CDlgCapture*>(&d);
      if (capture == nullptr) return int(QDialog::Rejected);
      // The temporary file is read while the dialog is up, the one moment it still exists, since
      // it is gone once the capture is stored.
      seenTemp = control.snapshots.back().path;
      tempMode = ModeOf(seenTemp);
      folderMode = ModeOf(QFileInfo(seenTemp).path());
      // The proposed folder is Capture/<site> under the storage folder; a name of blanks
      // is refused.
      EXPECT_EQ(capture->PathEdit()->text(), home.path() + QStringLiteral("/Storage/Capture/Lobby"));
      EXPECT_TRUE(capture->NameEdit()->text().contains(u'\''));  // the repeated-hour mark
      capture->NameEdit()->setText(QStringLiteral("   "));
      // A name of blanks alone is refused and the dialog stays open for another try.
      EXPECT_FALSE(capture->Confirm());
      EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("Please check the file name.")}));
      capture->NameEdit()->setText(QString::fromLatin1(c.name));
      // The format constants are the combo's positions, so the index picks bitmap or JPEG
      // directly.
      capture->FormatCombo()->setCurrentIndex(c.format);
      EXPECT_TRUE(capture->Confirm());
      return d.result();
    });
    // The whole capture, dialog included, runs within this call, so every value the handler saw is
    // ready afterwards.
    dlg->OnCapture();
    ASSERT_FALSE(seenTemp.isEmpty());
    EXPECT_EQ(control.snapshots.back().kind, 2);
    // The last begin-snapshot call carries the single argument 0.
    EXPECT_EQ(CallsOf(yol::kBeginSnapshot).back(), (std::vector<LONG>{0}));
    // 0600 and 0700 leave the temporary file and its folder readable only by their owner.
    EXPECT_EQ(tempMode, 0600);
    EXPECT_EQ(folderMode, 0700);
    EXPECT_FALSE(QFile::exists(seenTemp));  // gone once stored
    const QString folder = home.path() + QStringLiteral("/Storage/Capture/Lobby/");
    if (c.format == CDlgCapture::kBitmap) {
      // The bitmap is stored byte for byte as the control gave it, without being decoded and saved
      // again.
      EXPECT_EQ(ReadAll(folder + QStringLiteral("shot.bmp")), control.snapshotBytes);
    } else {
      QImage jpeg;
      // JPEG is lossy, so the colour is checked within 8 instead of exactly; pixel (8, 8) lies in
      // the red upper left quarter of the 64 x 48 picture.
      ASSERT_TRUE(jpeg.load(folder + QStringLiteral("shot.jpg"), "JPEG"));
      EXPECT_EQ(jpeg.size(), QSize(64, 48));
      const QColor q = jpeg.pixelColor(8, 8);
      EXPECT_NEAR(q.red(), 200, 8);
      EXPECT_NEAR(q.green(), 30, 8);
    }
  }

  // Cancel leaves no temporary file; no picture from the control: "No video data".
  client::SetDialogHandler([](QDialog&) { return int(QDialog::Rejected); });
  dlg->OnCapture();
  EXPECT_FALSE(QFile::exists(control.snapshots.back().path));
  // With no bytes the control has no picture to give.
  control.snapshotBytes.clear();
  boxes.clear();
  client::SetDialogHandler([](QDialog& d) {
    // Confirm runs with whatever name and format the dialog proposes.
    if (auto* capture = dynamic_cast<CDlgCapture*>(&d)) capture->Confirm();
    return d.result();
  });
  dlg->OnCapture();
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("No video data")}));
}

TEST_F(ToolsTest, TwoSearchProgramsTakeTheirOwnTemporaryFiles) {
  // Two objects asking for the same name get different paths, so two programs running at once
  // never share a snapshot file.
  PrivateSnapshotFile a(QStringLiteral("capture.bmp")), b(QStringLiteral("capture.bmp"));
  EXPECT_NE(a.Path(), b.Path());
  EXPECT_FALSE(a.Path().startsWith(QCoreApplication::applicationDirPath()));
  // Seal fails while nothing has been written into the file.
  EXPECT_FALSE(a.Seal());  // nothing written yet
}

// --- Print ----------------------------------------------------------------------------------------

class PrintTest : public ToolsTest {
 protected:
  // The dialog with a snapshot taker writing the control's picture.
  std::unique_ptr<CDlgPrint> MakePrint() {
    // Each snapshot the dialog takes goes through this lambda, which counts it and writes the
    // control's picture to the path given.
    auto d = std::make_unique<CDlgPrint>(QStringLiteral("Lobby"), [this](const QString& path) {
      ++snapshots;
      control.SaveSnapshot(path, 0, 0);
    });
    // The caller owns the dialog; the lambda captures the fixture, which outlives it.
    return d;
  }
  int snapshots = 0;
};

// command -v exits with 0 only when the tool is found on PATH; QProcess::execute gives that exit
// code, and a negative value when sh cannot run, so only 0 counts as present.
bool Have(const char* tool) { return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v %1 >/dev/null").arg(QString::fromLatin1(tool))}) == 0; }

TEST_F(PrintTest, ThePageGoesToAPdfWithTitleSiteMemoDateAndThePictureInItsFrame) {
  // Without the two poppler tools the page cannot be read back, so the test is skipped rather than
  // failed.
  if (!Have("pdftotext") || !Have("pdftoppm")) GTEST_SKIP() << "poppler-utils is missing";
  control.snapshotBytes = MakeBmp(320, 240);
  auto print = MakePrint();
  // The picture is already there right after the dialog is made, from the control's 320 x 240
  // snapshot.
  ASSERT_FALSE(print->Picture().isNull());
  EXPECT_EQ(print->Picture().size(), QSize(320, 240));
  print->Memo()->setPlainText(QStringLiteral("Gate left open at noon"));

  const QString pdf = home.path() + QStringLiteral("/page.pdf");
  bool sawOptions = false;
  client::SetDialogHandler([&](QDialog& d) {
    auto* dialog = dynamic_cast<QPrintDialog*>(&d);
    if (dialog == nullptr) return int(QDialog::Rejected);
    // Print to file is offered exactly when no printer is installed; selection and page range are
    // never offered.
    sawOptions = dialog->testOption(QAbstractPrintDialog::PrintToFile) ==
                     QPrinterInfo::availablePrinterNames().isEmpty() &&
                 !dialog->testOption(QAbstractPrintDialog::PrintSelection) &&
                 !dialog->testOption(QAbstractPrintDialog::PrintPageRange);
    QPrinter* printer = dialog->printer();
    // The printer is turned into a PDF writer, so the page lands in a file the test can read back.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    printer->setPageSize(QPageSize(QPageSize::A4));
    // Full page puts the layout's origin at the paper's corner, which is why the origin found
    // later is expected near 0, 0.
    printer->setFullPage(true);
    return int(QDialog::Accepted);
  });
  // Today is taken before printing and compared with the yyyy-MM-dd date on the page.
  const QDate today = QDate::currentDate();
  ASSERT_TRUE(print->Print());
  EXPECT_TRUE(sawOptions);

  search_test::PrintedLayout layout;
  // pdftoppm draws the page into page.png beside the PDF in the temporary home.
  search_test::ExpectPrintedPage(pdf, home.path() + QStringLiteral("/page"), GetSearchAppTitle() + QStringLiteral(" Print"),
                                 QStringLiteral("Lobby"), QStringLiteral("Gate left open at noon"), today, &layout);
  // A failed ASSERT inside ExpectPrintedPage only returns from that helper, so the test has to
  // stop here itself.
  ASSERT_FALSE(HasFatalFailure());
  // A4 at 600 dpi, the whole paper.
  EXPECT_NEAR(layout.w, 4961, 8);
  EXPECT_NEAR(layout.h, 7016, 8);
  EXPECT_NEAR(layout.x0, 0, 2);
  EXPECT_NEAR(layout.y0, 0, 2);
  // The picture's quarters inside its frame.
  const QRect p = layout.Picture();
  EXPECT_GT(layout.At(p.x() + p.width() / 4, p.y() + p.height() / 4).red(), 150);
  EXPECT_GT(layout.At(p.x() + p.width() / 4, p.y() + 3 * p.height() / 4).green(), 150);
  EXPECT_GT(layout.At(p.x() + 3 * p.width() / 4, p.y() + p.height() / 4).blue(), 150);
  // The lower right quarter's centre, (3690, 3123) for an A4 page, must be yellow: strong red and
  // green with little blue.
  const QColor yellow = layout.At(p.x() + 3 * p.width() / 4, p.y() + 3 * p.height() / 4);
  EXPECT_GT(yellow.red(), 150);
  EXPECT_GT(yellow.green(), 150);
  EXPECT_LT(yellow.blue(), 100);
}

TEST_F(PrintTest, ReloadGuardMissingPictureAndLowResolution) {
  // No picture from the control: "No video data", and Print does nothing.
  control.snapshotBytes.clear();
  auto print = MakePrint();
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("No video data")}));
  bool asked = false;
  client::SetDialogHandler([&](QDialog&) {
    asked = true;
    return int(QDialog::Rejected);
  });
  // Print stops before the print dialog is ever asked for.
  EXPECT_FALSE(print->Print());
  EXPECT_FALSE(asked);

  // Two presses within 250 ms take one snapshot.
  control.snapshotBytes = MakeBmp(32, 24);
  // Waiting more than 300 ms, with events still being handled, puts the snapshot taken when the
  // dialog was made outside the 250 ms window, so the first Reload below takes a new one.
  const uint64_t start = GetTickCount64();
  ASSERT_TRUE(RunUntil([&] { return GetTickCount64() - start > 300; }));
  const int before = snapshots;
  // The first Reload takes a snapshot; the second, at once after it, is refused and takes none.
  EXPECT_TRUE(print->Reload());
  EXPECT_FALSE(print->Reload());
  EXPECT_EQ(snapshots, before + 1);
  EXPECT_FALSE(print->Picture().isNull());

  // A printer below 300 dpi prints at 600.
  QPrinter printer;
  printer.setResolution(96);
  // The resolution of 96 is below 300, so it is raised to kPrintDpi.
  PreparePrinter(printer);
  EXPECT_EQ(printer.resolution(), kPrintDpi);
}

TEST_F(PrintTest, TheMemoBreaksLongLinesAndKeepsEightLinesFromEnter) {
  control.snapshotBytes = MakeBmp(8, 8);
  auto print = MakePrint();
  QPlainTextEdit* memo = print->Memo();
  // Events go straight to the memo through sendEvent, so typing needs neither the focus nor an
  // active window.
  auto type = [&](int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(memo, &down);
    QCoreApplication::sendEvent(memo, &up);
  };
  // Typing 45 letters gives two lines, and split on '\n' shows the break is a real newline in the
  // text, placed after 41 characters.
  for (int i = 0; i < 45; ++i) type(Qt::Key_A, QStringLiteral("a"));
  const QStringList lines = memo->toPlainText().split(u'\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].size(), 41);
  // Twelve presses of Enter still leave no more blocks than kMemoMaxLines.
  for (int i = 0; i < 12; ++i) type(Qt::Key_Return, QString());
  EXPECT_EQ(memo->blockCount(), CDlgPrint::kMemoMaxLines);
  // However much is typed, the memo's text never grows past kMemoMaxChars.
  for (int i = 0; i < 400; ++i) type(Qt::Key_B, QStringLiteral("b"));
  EXPECT_LE(memo->toPlainText().size(), CDlgPrint::kMemoMaxChars);
}

// Pasting (or dropping) keeps the memo's 300 characters: what does not fit is left out,
// and a selection that the text replaces makes room.
TEST_F(PrintTest, PastingIntoTheMemoKeepsItsLimit) {
  control.snapshotBytes = MakeBmp(8, 8);
  auto print = MakePrint();
  QPlainTextEdit* memo = print->Memo();
  const struct {
    const char* what;
    int before;     // characters already there
    bool selectAll;  // the paste replaces them
    int pasted;
    int after;
  } cases[] = {
      {"into an empty memo", 0, false, 500, CDlgPrint::kMemoMaxChars},
      {"what fits", 100, false, 150, 250},
      {"into a full memo", CDlgPrint::kMemoMaxChars, false, 5, CDlgPrint::kMemoMaxChars},
      {"over a selection", CDlgPrint::kMemoMaxChars, true, 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    memo->setPlainText(QString(c.before, u'a'));
    // The cursor goes to the end first, so without a selection the paste is added after what is
    // already there.
    memo->moveCursor(QTextCursor::End);
    if (c.selectAll) memo->selectAll();
    // The system clipboard is used, as a paste from another program would reach the memo.
    QGuiApplication::clipboard()->setText(QString(c.pasted, u'p'));
    memo->paste();
    EXPECT_EQ(memo->toPlainText().size(), c.after);
  }
}

// Print runs only with a shown picture, of a connected channel or in the stopped mode.
TEST_F(ToolsTest, PrintNeedsAShownPictureOfAConnectedChannelOrTheStoppedScreens) {
  int printDialogs = 0;
  // The flag adds 1 for each print dialog the handler is given; every dialog is rejected, so
  // nothing is printed.
  client::SetDialogHandler([&](QDialog& d) {
    printDialogs += dynamic_cast<CDlgPrint*>(&d) != nullptr;
    return int(QDialog::Rejected);
  });
  const struct {
    const char* what;
    // Each case changes the live dialog in its own way before Print is asked for.
    std::function<void(COmbrelDlg&)> state;
    bool runs;
  } cases[] = {
      {"live with a picture", [](COmbrelDlg&) {}, true},
      {"no picture", [](COmbrelDlg& d) { d.Controller().SetNoPicture(true); }, false},
      {"locked", [](COmbrelDlg& d) { d.Controller().SetLock(true, QStringLiteral("ab12")); }, false},
      {"nothing connected", [](COmbrelDlg& d) { d.Connections().SetConnectedMask(0); }, false},
      // The reset to stopped leaves nothing shown; stopped screens that show a picture print
      // without a connected channel.
      {"stopped by a reset", [](COmbrelDlg& d) {
         d.Connections().SetConnectedMask(0);
         d.OnMessage(UM_SEARCH_RESET, 0, 0);
         // An ASSERT inside the lambda returns only from the lambda.
         ASSERT_EQ(d.State().mode, 3);
       }, false},
      {"stopped with a picture", [](COmbrelDlg& d) {
         d.Connections().SetConnectedMask(0);
         d.OnMessage(UM_SEARCH_RESET, 0, 0);
         ASSERT_EQ(d.State().mode, 3);
         d.Controller().SetNoPicture(false);
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh live dialog per case, so no case inherits another's lock or mode.
    MakeLive();
    c.state(*dlg);
    printDialogs = 0;
    dlg->OnPrint();
    EXPECT_EQ(printDialogs, c.runs ? 1 : 0);
  }
}

// --- Lock and menu ----------------------------------------------------------------------------

TEST(LockRulesTest, EntriesAsATable) {
  const struct {
    int mode;
    const char* entry;
    const char* password;
    bool accepted;
  } cases[] = {
      {kLockMode, "", "", true},           {kLockMode, "ab12", "", true},      {kLockMode, "abc", "", false},
      {kLockMode, "ab,12", "", false},     {kLockMode, "abcd1234", "", true},  {kLockMode, "abcd12345", "", false},
      {kLockMode, "\xc3\xa9" "bcd", "", false},
      {kUnlockMode, "", "", true},         {kUnlockMode, "", "ab12", false},   {kUnlockMode, "ab12", "ab12", true},
      {kUnlockMode, "AB12", "ab12", false}, {kUnlockMode, "ab1", "ab1", false}, {kUnlockMode, "x", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LockEntryAccepted(c.mode, QString::fromUtf8(c.entry), QString::fromUtf8(c.password)), c.accepted)
        << c.mode << " '" << c.entry << "' '" << c.password << "'";
}

// A refused entry is given back selected, with the focus in it: the next typing replaces
// it, whether OK was clicked or Enter pressed.
TEST(LockDialogTest, ARefusedEntryComesBackSelected) {
  // This test has no fixture, so it makes the application itself.
  search_test::EnsureApp("search_tools_tests");
  std::vector<QString> shown;
  // Message texts are collected here, and the handler given back is put back at the end.
  const MessageBoxHandler before =
      SetMessageBoxHandler([&](const QString& text, const QString&, BoxIcon) { shown.push_back(text); });
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "Enter" : "OK clicked");
    shown.clear();
    CDlgLock lock(kLockMode, QString());
    lock.show();
    lock.activateWindow();
    // Only an active window gets the focus and the key events that follow.
    ASSERT_TRUE(search_test::RunUntil([&] { return QApplication::activeWindow() == &lock; }));
    QTest::mouseClick(lock.Entry(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), lock.Entry());
    // Three letters are too few, so the entry is refused.
    QTest::keyClicks(lock.Entry(), QStringLiteral("abc"));
    if (enter)
      QTest::keyClick(lock.Entry(), Qt::Key_Return);
    else
      QTest::mouseClick(lock.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Password is incorrect")}));
    EXPECT_TRUE(lock.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), lock.Entry());
    // The whole refused text comes back selected.
    EXPECT_EQ(lock.Entry()->selectedText(), QStringLiteral("abc"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Typing into whatever holds the focus replaces the selection, leaving just "ab12".
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab12"));
    EXPECT_EQ(lock.Entry()->text(), QStringLiteral("ab12"));
    QTest::keyClick(lock.Entry(), Qt::Key_Return);
    // The second, valid entry closes the dialog as accepted and gives the password back.
    EXPECT_EQ(lock.result(), QDialog::Accepted);
    EXPECT_EQ(lock.Password(), QStringLiteral("ab12"));
  }
  SetMessageBoxHandler(before);
}

TEST(MenuStatesTest, ItemsAsATable) {
  struct Row {
    const char* what;
    MenuInputs in;
    // Enabled: connect, iframe, full screen, print, lock, video size, microphone, exit; in
    // the video size menu: same as control, 50 %, 100 %, 200 %, hide, remote setup.
    std::array<bool, 8> enabled;
    // One flag per video size item in the order listed above, the separator skipped.
    std::array<bool, 6> sizes;
    // Checks of iframe, full screen and lock.
    std::array<bool, 3> checked;
  };
  // Each row is one state of the dialog; in the locked row only Lock stays enabled and every size
  // is greyed.
  const Row rows[] = {
      {"idle", {0, false, false, false, false, false, false, false, false},
       {1, 0, 0, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 0}, {0, 0, 0}},
      {"live connected, no picture", {1, true, false, false, true, false, false, false, false},
       {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 0}},
      {"live, a direct device with the microphone on", {1, true, false, false, false, false, false, true, true},
       {1, 1, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 0}},
      {"live, nothing connected", {1, false, false, false, false, false, false, false, false},
       {1, 1, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 0}, {0, 0, 0}},
      {"search with picture, key frames", {2, true, false, true, false, true, true, false, false},
       {1, 1, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 0}, {1, 1, 0}},
      {"search, old device", {2, true, false, false, false, false, true, false, false},
       {1, 0, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 0}, {0, 0, 0}},
      {"search, no picture", {2, true, false, false, true, true, false, false, false},
       {1, 1, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 0}, {0, 0, 0}},
      {"stopped", {3, false, false, false, false, true, true, false, false},
       {1, 0, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 0}, {0, 0, 0}},
      {"locked", {1, true, true, false, false, true, true, false, false},
       {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<MenuItemState> items = ContextMenuStates(r.in);
    // Zero stands for a separator: eleven entries, with Video size third and Exit last.
    const std::vector<int> ids = {ID_MENU_CONNECT, 0, ID_MENU_VIDEO_SIZE, ID_MENU_MIC, 0, ID_MENU_IFRAME_ONLY,
                                  ID_MENU_FULL_SCREEN, ID_MENU_PRINT, ID_MENU_LOCK, 0, ID_MENU_EXIT};
    ASSERT_EQ(items.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(items[i].id, ids[i]);
    // Puts the items in the order of the enabled flags: connect, iframe, full screen, print, lock,
    // video size, microphone, exit.
    const std::array<const MenuItemState*, 8> order = {&items[0], &items[5], &items[6], &items[7],
                                                       &items[8], &items[2], &items[3], &items[10]};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i]->enabled, r.enabled[i]) << order[i]->id;
    // The "Video size" menu, as menu 374 holds it.
    const std::vector<MenuItemState>& sizes = items[2].submenu;
    const std::vector<int> sizeIds = {ID_MENU_SIZE_SAME, 0, ID_MENU_SIZE_50, ID_MENU_SIZE_100, ID_MENU_SIZE_200,
                                      ID_MENU_HIDE, ID_MENU_REMOTE_SETUP};
    ASSERT_EQ(sizes.size(), sizeIds.size());
    for (size_t i = 0; i < sizeIds.size(); ++i) EXPECT_EQ(sizes[i].id, sizeIds[i]);
    // The separator at index 1 is skipped, matching the six size flags.
    const std::array<const MenuItemState*, 6> sizeOrder = {&sizes[0], &sizes[2], &sizes[3], &sizes[4], &sizes[5], &sizes[6]};
    for (size_t i = 0; i < sizeOrder.size(); ++i) EXPECT_EQ(sizeOrder[i]->enabled, r.sizes[i]) << sizeOrder[i]->id;
    EXPECT_EQ(items[5].checked, r.checked[0]);
    EXPECT_EQ(items[6].checked, r.checked[1]);
    EXPECT_EQ(items[8].checked, r.checked[2]);
    // The first item reads Disconnect whenever anything is connected, the lock item Unlock while
    // locked, and the microphone item Mic Off while it is on.
    EXPECT_EQ(items[0].text, r.in.anyConnected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    EXPECT_EQ(items[8].text, r.in.locked ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    EXPECT_EQ(items[3].text, r.in.micOn ? QStringLiteral("Mic Off") : QStringLiteral("Mic On"));
  }
  // Inputs left at their defaults give the English texts; the separator's text is empty.
  const std::vector<MenuItemState> items = ContextMenuStates(MenuInputs{});
  std::vector<QString> texts;
  for (const MenuItemState& item : items[2].submenu) texts.push_back(item.text);
  EXPECT_EQ(items[2].text, QStringLiteral("Video size"));
  EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Same as control"), QString(), QStringLiteral("50%"),
                                         QStringLiteral("100%"), QStringLiteral("200%"),
                                         QStringLiteral("Yol Client Hide"), QStringLiteral("Remote Setup")}));
}

// The right-click menu's choices reach their commands: the video sizes call the control
// (not while locked), Yol Client Hide minimises the window, the microphone and Remote
// Setup run in live mode.
TEST_F(ToolsTest, TheVideoSizeMenuAndTheMicrophoneAreReachedFromTheRightClickMenu) {
  MakeLive();
  int chosen = 0;
  std::vector<std::pair<int, bool>> shown;  // the video size menu's items: id, enabled
  // The handler stands in for the menu's own loop: it returns the action whose data is the chosen
  // id, or null to choose nothing, and records each shown submenu item as enabled only when the
  // submenu itself is enabled too.
  client::SetMenuHandler([&](QMenu& menu, const QPoint&) -> QAction* {
    shown.clear();
    QAction* found = nullptr;
    for (QAction* a : menu.actions()) {
      // An action with a submenu is never taken, so the Video size entry itself cannot be chosen.
      if (a->data().toInt() == chosen && !a->menu()) found = a;
      if (QMenu* sub = a->menu()) {
        // Only the Video size entry holds a submenu.
        EXPECT_EQ(a->data().toInt(), ID_MENU_VIDEO_SIZE);
        for (QAction* item : sub->actions()) {
          if (!item->isSeparator()) shown.emplace_back(item->data().toInt(), item->isEnabled() && sub->isEnabled());
          if (item->data().toInt() == chosen) found = item;
        }
      }
    }
    return found;
  });
  const struct {
    int command;
    DISPID call;
  } sizes[] = {{ID_MENU_SIZE_50, yol::kVideoSize50},
               {ID_MENU_SIZE_200, yol::kVideoSize200},
               {ID_MENU_SIZE_100, yol::kVideoSize100},
               {ID_MENU_SIZE_SAME, yol::kVideoSizeFit}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.command);
    control.log.clear();
    chosen = c.command;
    dlg->ShowContextMenu(QPoint(10, 10));
    // Each size command makes exactly one control call, with no arguments.
    ASSERT_EQ(control.log.size(), 1u);
    EXPECT_EQ(control.log[0].first, c.call);
    EXPECT_TRUE(control.log[0].second.empty());
  }
  // The items recorded come from the last menu shown, separators left out.
  EXPECT_EQ(shown, (std::vector<std::pair<int, bool>>{{ID_MENU_SIZE_SAME, true}, {ID_MENU_SIZE_50, true},
                                                      {ID_MENU_SIZE_100, true}, {ID_MENU_SIZE_200, true},
                                                      {ID_MENU_HIDE, true}, {ID_MENU_REMOTE_SETUP, true}}));

  // The microphone of a recorder: its channel audio on.
  control.log.clear();
  chosen = ID_MENU_MIC;
  dlg->ShowContextMenu(QPoint(10, 10));
  // On a recorder the microphone turns on the audio of channel 0.
  EXPECT_EQ(CallsOf(yol::kSetChannelAudio), (std::vector<std::vector<LONG>>{{0, 1}}));

  // Remote Setup opens the recorder's page.
  std::vector<QUrl> opened;
  dlg->SetWebSetupOpener([&](const QUrl& url) { opened.push_back(url); });
  // The port the control answers for the web page; one page is opened.
  control.answers[yol::kGetWebPort] = 8080;
  chosen = ID_MENU_REMOTE_SETUP;
  dlg->ShowContextMenu(QPoint(10, 10));
  EXPECT_EQ(opened.size(), 1u);

  // Yol Client Hide minimises the window.
  chosen = ID_MENU_HIDE;
  dlg->ShowContextMenu(QPoint(10, 10));
  EXPECT_TRUE(dlg->isMinimized());
  // The window is shown normally again so the later menus act on it as before.
  dlg->showNormal();

  // Locked: the sizes do nothing, even when asked directly.
  dlg->Controller().SetLock(true, QStringLiteral("ab12"));
  control.log.clear();
  chosen = ID_MENU_SIZE_200;
  dlg->ShowContextMenu(QPoint(10, 10));
  // Asking for the command directly, not through the menu, is refused too while locked.
  dlg->OnMenuCommand(ID_MENU_SIZE_50);
  EXPECT_TRUE(CallsOf(yol::kVideoSize200).empty());
  EXPECT_TRUE(CallsOf(yol::kVideoSize50).empty());
  // The last menu shown, while locked, has every size item greyed.
  for (const auto& [id, enabled] : shown) EXPECT_FALSE(enabled) << id;
}

TEST_F(ToolsTest, LockingGreysTheMenuAndIgnoresTheControlsUntilTheSamePassword) {
  MakeLive();
  QString entry;
  // The handler types the entry into the lock dialog and confirms it, giving back whatever result
  // Confirm leaves.
  client::SetDialogHandler([&](QDialog& d) {
    auto* lock = dynamic_cast<CDlgLock*>(&d);
    if (lock == nullptr) return int(QDialog::Rejected);
    lock->Entry()->setText(entry);
    lock->Confirm();
    return d.result();
  });
  // Three letters are too few to lock with.
  entry = QStringLiteral("ab1");  // refused, stays unlocked
  dlg->OnLock();
  EXPECT_FALSE(dlg->State().Locked());
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("Password is incorrect")}));
  entry = QStringLiteral("ab12");
  dlg->OnLock();
  ASSERT_TRUE(dlg->State().Locked());
  EXPECT_TRUE(dlg->Slider().Locked());
  EXPECT_FALSE(dlg->VideoArea()->isEnabled());
  // Separators have id 0 and carry no state, so they are left out.
  for (const MenuItemState& item : dlg->ContextMenu())
    if (item.id != 0) {
      EXPECT_EQ(item.enabled, item.id == ID_MENU_LOCK) << item.id;
    }
  // Buttons do nothing while locked.
  dlg->OnLivePause();
  dlg->OnPtzPress(IDC_PTZ_UP);
  EXPECT_FALSE(dlg->State().livePause);
  EXPECT_TRUE(CallsOf(yol::kPtzChannelCommand).empty());
  // The menu's Unlock with the password in other letter case is refused.
  client::SetMenuHandler([](QMenu& menu, const QPoint&) {
    for (QAction* a : menu.actions())
      if (a->data().toInt() == ID_MENU_LOCK) return a;
    return static_cast<QAction*>(nullptr);
  });
  // The same letters in upper case do not unlock.
  entry = QStringLiteral("AB12");
  dlg->ShowContextMenu(QPoint(10, 10));
  EXPECT_TRUE(dlg->State().Locked());
  entry = QStringLiteral("ab12");
  dlg->ShowContextMenu(QPoint(10, 10));
  EXPECT_FALSE(dlg->State().Locked());
  EXPECT_FALSE(dlg->Slider().Locked());
  // Unlocking also empties the stored lock text.
  EXPECT_EQ(dlg->State().lockText, QString());
}

TEST(KeyFrameFlagsTest, ToggleAsATable) {
  const struct {
    uint16_t flags;
    int channels;
    bool all;
    uint16_t toggled;
  } cases[] = {
      {0x0000, 4, false, 0x000F},  {0x000F, 4, true, 0x0000},  {0x0005, 4, false, 0x000F},
      {0x00FF, 4, true, 0x0000},   {0x000F, 8, false, 0x00FF}, {0xFFFF, 16, true, 0x0000},
      {0x7FFF, 16, false, 0xFFFF}, {0x0000, 0, false, 0x0000}, {0xFFFF, 40, true, 0x0000},
      {0x0001, -3, false, 0x0000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AllKeyFramesOnly(c.flags, c.channels), c.all) << c.flags << " of " << c.channels;
    EXPECT_EQ(ToggledKeyFrameFlags(c.flags, c.channels), c.toggled) << c.flags << " of " << c.channels;
  }
}

// "IFrame Only" from the right-click menu on a recorder of family 1 with protocol version
// 12: all channels toggle together and playback goes on asking for key frames only (or no
// longer); refused for another family, an older protocol and outside search mode.
TEST_F(ToolsTest, IFrameOnlyTogglesEveryChannelAndThePlaybackCarriesTheFlags) {
  // Family 1 and protocol version 12, which the refused cases below vary.
  control.version = 12;
  control.answers[yol::kGetDeviceFamily] = 1;
  MakeLive(kNewRecorder);
  ASSERT_EQ(dlg->State().iframeFlags, 0);
  // Picks IFrame Only from the right-click menu, as the operator would.
  const auto choose = [this] {
    client::SetMenuHandler([](QMenu& menu, const QPoint&) {
      for (QAction* a : menu.actions())
        if (a->data().toInt() == ID_MENU_IFRAME_ONLY) return a;
      return static_cast<QAction*>(nullptr);
    });
    dlg->ShowContextMenu(QPoint(10, 10));
  };

  // Live mode: greyed in the menu, and the command itself does nothing.
  choose();
  // In live mode even the direct call changes nothing and starts no playback.
  dlg->OnIFrameOnly();
  EXPECT_EQ(dlg->State().iframeFlags, 0);
  EXPECT_TRUE(control.playbacks.empty());

  // Search mode, so IFrame Only is allowed from here.
  dlg->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 2);
  ASSERT_EQ(dlg->State().mode, 2);
  const int state = dlg->State().playState;
  // Counts as checked only when the item is enabled as well, so a greyed item reads false.
  const auto checkedInMenu = [this] {
    for (const MenuItemState& item : dlg->ContextMenu())
      if (item.id == ID_MENU_IFRAME_ONLY) return item.enabled && item.checked;
    return false;
  };

  // None set: all set, and playback on from here (channel 0, time 0, the play state, no
  // mask) with key frames only.
  choose();
  EXPECT_EQ(dlg->State().iframeFlags, 0x000F);
  ASSERT_EQ(control.playbacks.size(), 1u);
  EXPECT_EQ(control.playbacks[0].channel, 0);
  EXPECT_EQ(control.playbacks[0].time, 0);
  EXPECT_EQ(control.playbacks[0].command, state);
  EXPECT_EQ(control.playbacks[0].mask, 0u);
  EXPECT_EQ(control.playbacks[0].keyOnly, 1);
  EXPECT_TRUE(checkedInMenu());
  // The next request of the transport carries the flags too.
  dlg->OnMessage(UM_SEARCH_GOTO, static_cast<WPARAM>(search_test::Today() + 36000), 2);
  ASSERT_GE(control.playbacks.size(), 2u);
  EXPECT_EQ(control.playbacks.back().keyOnly, 1);

  // All set: all cleared, and playback on without.
  const size_t before = control.playbacks.size();
  choose();
  EXPECT_EQ(dlg->State().iframeFlags, 0);
  ASSERT_EQ(control.playbacks.size(), before + 1);
  EXPECT_EQ(control.playbacks.back().keyOnly, 0);
  EXPECT_FALSE(checkedInMenu());

  // Some set (the first two of eight channels): all set.
  dlg->Connections().SetChannelCount(2);
  dlg->OnIFrameOnly();
  EXPECT_EQ(dlg->State().iframeFlags, 0x0003);
  // Eight channels with only two set: not all set, so the item is not checked, and the next toggle
  // sets all eight, 0x00FF.
  dlg->Connections().SetChannelCount(8);
  EXPECT_FALSE(checkedInMenu());
  dlg->OnIFrameOnly();
  EXPECT_EQ(dlg->State().iframeFlags, 0x00FF);
  EXPECT_EQ(control.playbacks.back().keyOnly, 1);
  EXPECT_TRUE(checkedInMenu());

  // Refused: another family, an older protocol; nothing changes and nothing is asked.
  const struct {
    LONG family;
    int version;
  } refused[] = {{2, 12}, {0, 12}, {1, 11}};
  for (const auto& r : refused) {
    control.answers[yol::kGetDeviceFamily] = r.family;
    control.version = r.version;
    const size_t asked = control.playbacks.size();
    dlg->OnIFrameOnly();
    EXPECT_EQ(dlg->State().iframeFlags, 0x00FF) << r.family << " " << r.version;
    EXPECT_EQ(control.playbacks.size(), asked) << r.family << " " << r.version;
    // A refused command leaves the item greyed, hence unchecked.
    EXPECT_FALSE(checkedInMenu());
  }
}

// --- Web setup and Remote Setup ------------------------------------------------------------------

TEST(WebSetupTest, AddressesAsATable) {
  const struct {
    const char* user;
    int cls;
    const char* address;
    int port;
    WebSetupStep step;
    const char* url;
    bool asksPort;
  } cases[] = {
      {"admin", 1, "192.0.2.7", 0, WebSetupStep::kOpen, "http://192.0.2.7/index.html?setup", false},
      {"ADMIN", 2, "cam.example", 8080, WebSetupStep::kOpen, "http://cam.example:8080/index.html?client", true},
      {"Admin", 3, "::1", 81, WebSetupStep::kOpen, "http://[::1]:81/cgi-bin/websetup.cgi", true},
      {"admin", 2, "192.0.2.7", 0, WebSetupStep::kNothing, "", true},
      {"admin", 3, "192.0.2.7", -1, WebSetupStep::kNothing, "", true},
      {"admin", 2, "192.0.2.7", 70000, WebSetupStep::kNothing, "", true},
      {"admin1", 2, "192.0.2.7", 80, WebSetupStep::kUnauthorized, "", false},
      {"adm", 1, "192.0.2.7", 80, WebSetupStep::kUnauthorized, "", false},
      {"admin", 2, "evil.example/x?", 80, WebSetupStep::kNothing, "", true},
      {"admin", 2, "user@evil.example", 80, WebSetupStep::kNothing, "", true},
      {"admin", 1, "a b", 0, WebSetupStep::kNothing, "", false},
      {"admin", 1, "", 0, WebSetupStep::kNothing, "", false},
      {"admin", 2, "[::1]", 80, WebSetupStep::kNothing, "", true},
      {"admin", 0, "192.0.2.7", 80, WebSetupStep::kNothing, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    bool asked = false;
    // The port lambda runs only when the plan needs a port, which asked records.
    const WebSetupPlan plan = PlanWebSetup(QString::fromLatin1(c.user), c.cls, QString::fromLatin1(c.address), [&] {
      asked = true;
      return c.port;
    });
    EXPECT_EQ(plan.step, c.step);
    EXPECT_EQ(plan.url.toString(), QString::fromLatin1(c.url));
    EXPECT_EQ(asked, c.asksPort);
  }
}

TEST_F(ToolsTest, RemoteSetupOpensTheWebPageOrRunsTheOutsideToolFromTheProgramsFolder) {
  // A recorder: the page of its web port.
  MakeLive();
  control.answers[yol::kGetWebPort] = 8080;
  std::vector<QUrl> opened;
  dlg->SetWebSetupOpener([&](const QUrl& url) { opened.push_back(url); });
  dlg->OnRemoteSetup();
  ASSERT_EQ(opened.size(), 1u);
  // The site's address with the control's web port, in the ?client form.
  EXPECT_EQ(opened[0].toString(), QStringLiteral("http://127.0.0.1:8080/index.html?client"));
  EXPECT_TRUE(boxes.empty());
  // No web port: no page, and the operator is told.
  control.answers[yol::kGetWebPort] = 0;
  dlg->OnRemoteSetup();
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(boxes, (std::vector<QString>{SearchText(IDS_NO_SETUP_PAGE)}));
  // No web view to show a page in: said too.
  boxes.clear();
  control.answers[yol::kGetWebPort] = 8080;
  // An empty opener means no web view, so no page can be shown.
  dlg->SetWebSetupOpener({});
  dlg->OnRemoteSetup();
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral(
                       "Remote Setup cannot open the device's setup page: this program has no web view.")}));
  dlg->SetWebSetupOpener([&](const QUrl& url) { opened.push_back(url); });
  boxes.clear();

  // A direct device: the stub library beside the "program" records its arguments.
  QTemporaryDir program, elsewhere;
  const QString record = home.path() + QStringLiteral("/ovik.txt");
  // The stub writes the arguments it gets into the file this variable names.
  qputenv("OVIK_STUB_RECORD", record.toUtf8());
  // The stub is copied under the library's own name into the program folder and into a second
  // folder used below as the current folder.
  ASSERT_TRUE(QFile::copy(QStringLiteral(OVIK_STUB_PATH), program.filePath(QString::fromLatin1(kOvikSetupLibrary))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(OVIK_STUB_PATH), elsewhere.filePath(QString::fromLatin1(kOvikSetupLibrary))));
  dlg->Connections().SetDeviceClass(kDirectDevice);
  dlg->SetProgramDirectory(program.path());
  // While the control does not allow remote setup, the tool never runs and no record appears.
  control.answers[yol::kIsRemoteSetupAllowed] = 0;
  dlg->OnRemoteSetup();
  EXPECT_FALSE(QFile::exists(record));
  control.answers[yol::kIsRemoteSetupAllowed] = 1;
  dlg->OnRemoteSetup();
  // Address, port and password of the Lobby site, then 0, separated by bars.
  EXPECT_EQ(ReadAll(record), QByteArray("127.0.0.1|5445|pw|0\n"));
  // A direct device runs the tool, not a web page.
  EXPECT_TRUE(opened.size() == 1u);
  EXPECT_TRUE(boxes.empty());
  // The tool missing beside the program: said so.
  QTemporaryDir bare;
  // A program folder without the library gives the missing-tool message naming it.
  dlg->SetProgramDirectory(bare.path());
  dlg->OnRemoteSetup();
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral(
                       "Remote Setup cannot run: the setup tool libOvikSetup.so is missing beside the program.")}));

  // Never from the current folder or a relative folder; missing: nothing.
  QFile::remove(record);
  const QString cwd = QDir::currentPath();
  // The current folder now holds a copy of the stub, yet an empty folder, "." and an empty path
  // all fail without loading it.
  QDir::setCurrent(elsewhere.path());
  QTemporaryDir empty;
  EXPECT_FALSE(RunOvikSetup(empty.path(), QStringLiteral("a"), 1, QStringLiteral("b")));
  EXPECT_FALSE(RunOvikSetup(QStringLiteral("."), QStringLiteral("a"), 1, QStringLiteral("b")));
  EXPECT_FALSE(RunOvikSetup(QString(), QStringLiteral("a"), 1, QStringLiteral("b")));
  // The current folder is put back before the record is checked.
  QDir::setCurrent(cwd);
  EXPECT_FALSE(QFile::exists(record));
  // Long texts are cut to 259 bytes.
  EXPECT_TRUE(RunOvikSetup(program.path(), QString(400, u'h'), 7, QStringLiteral("p")));
  EXPECT_EQ(ReadAll(record), QByteArray(259, 'h') + "|7|p|0\n");
  qunsetenv("OVIK_STUB_RECORD");
}

// The event list: four columns and its 16 x 16 images (white transparent), where the time
// line lies in the search modes, shown in live mode only and never in full screen.
TEST_F(ToolsTest, TheEventListIsLaidOutWithItsImagesInLiveMode) {
  MakeLive();
  auto* list = qobject_cast<QTreeWidget*>(dlg->EventList());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  // The list sits 15 pixels from the left and 121 from the bottom, 212 narrower than the window
  // and 110 high.
  EXPECT_EQ(list->geometry(), QRect(15, dlg->height() - 121, dlg->width() - 212, 110));
  ASSERT_EQ(list->columnCount(), 4);
  const std::array<const char*, 4> titles = {"Type", "Site", "Event", "Date/Time"};
  const std::array<int, 4> widths = {100, 160, 300, 160};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->headerItem()->text(i), QString::fromLatin1(titles[size_t(i)]));
    EXPECT_EQ(list->columnWidth(i), widths[size_t(i)]);
  }
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->iconSize(), QSize(16, 16));
  ASSERT_EQ(dlg->EventImages().size(), 4u);
  for (const QPixmap& image : dlg->EventImages()) {
    const QImage img = image.toImage();
    ASSERT_EQ(img.size(), QSize(16, 16));
    // The corner pixel, white in the picture, is made transparent while the middle stays opaque.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);      // the white corner is transparent
    EXPECT_EQ(qAlpha(img.pixel(8, 8)), 255);    // the picture is not
  }
  // Larger: it follows the window's size.
  dlg->resize(1280, 900);
  // At 1280 x 900 the list is at (15, 779) sized 1068 by 110.
  EXPECT_EQ(list->geometry(), QRect(15, 900 - 121, 1280 - 212, 110));
  // Full screen hides the list, and a second call shows it again.
  dlg->OnFullScreen();
  EXPECT_FALSE(list->isVisible());
  dlg->OnFullScreen();
  EXPECT_TRUE(list->isVisible());
  // The search modes show the time line there.
  dlg->OnMessage(UM_SEARCH_CHANNEL_MASKS, 0, 2);
  // In search mode the time line takes the list's place, so the list is hidden.
  EXPECT_FALSE(list->isVisible());
}

// The device's "not supported" answer is told in the program's language, as are the menu's
// texts.
TEST_F(ToolsTest, TheNotSupportedBoxAndTheMenuSpeakTheProgramsLanguage) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Lang")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VMS_TEST_VIRODA), dir.path() + QStringLiteral("/Lang/VirOda")));
  // The language file is copied into Lang under a temporary folder and loaded from there before
  // the dialog is made.
  ASSERT_TRUE(LoadSearchLanguage(kRussian, dir.path()));
  MakeLive();
  dlg->OnMessage(UM_SEARCH_UNSUPPORTED, 0, 0);
  // The box and the menu texts are expected in their Russian forms.
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("Устройство не поддерживает эту функцию.")}));
  const std::vector<MenuItemState> items = dlg->ContextMenu();
  EXPECT_EQ(items[2].text, QStringLiteral("Размер видео"));
  EXPECT_EQ(items[2].submenu.back().text, QStringLiteral("Удалённая настройка"));
  // Unloading here keeps later tests in English.
  UnloadSearchLanguage();
}

// --- PTZ ------------------------------------------------------------------------------------------

TEST(PtzRulesTest, CodesNumbersGroupsAndRepeat) {
  const std::pair<int, int> codes[] = {
      {IDC_PTZ_LEFT, 1},        {IDC_PTZ_RIGHT, 2},        {IDC_PTZ_UP, 3},          {IDC_PTZ_DOWN, 4},
      {IDC_PTZ_ZOOM_IN, 5},     {IDC_PTZ_ZOOM_OUT, 6},     {IDC_PTZ_FOCUS_IN, 7},    {IDC_PTZ_FOCUS_OUT, 8},
      {IDC_MENU_UP, 17},        {IDC_MENU_DOWN, 18},       {IDC_MENU_LEFT, 19},      {IDC_MENU_RIGHT, 20},
      {IDC_PTZ_LEFT_UP, 29},    {IDC_PTZ_LEFT_DOWN, 30},   {IDC_PTZ_RIGHT_UP, 31},   {IDC_PTZ_RIGHT_DOWN, 32},
      {IDC_PRESET_GO, -1},      {IDC_PTZ_MENU, -1},
  };
  // Preset Go and the menu button have no press code, -1.
  for (auto [id, code] : codes) EXPECT_EQ(PtzPressCode(id), code) << id;
  for (int code : {1, 8, 17, 20}) EXPECT_TRUE(PtzPressClearsSupportFlag(code));
  for (int code : {0, 29, 32, 14}) EXPECT_FALSE(PtzPressClearsSupportFlag(code));
  for (int model : {53, 60, 64, 65, 66, 80}) EXPECT_FALSE(ModelHasPtz(model));
  EXPECT_TRUE(ModelHasPtz(40));

  CPtzState s;
  // Selecting a group returns it; pressing the same group again returns the zoom and focus mode
  // and leaves no group selected.
  EXPECT_EQ(s.SelectGroup(kPtzZoomFocus), kPtzZoomFocus);
  EXPECT_EQ(s.SelectGroup(kPtzTourGroup), kPtzTourGroup);
  EXPECT_EQ(s.SelectGroup(kPtzTourGroup), kPtzZoomFocus);  // the second press returns
  EXPECT_EQ(s.Group(), kPtzNoGroup);
  // Numbers per channel with their ranges; 0 (never set) stays and empties the label.
  s.SetNumber(kPtzPresetGroup, 2, 98);
  // Presets stop at 99, so stepping up from 99 keeps 99; a channel whose number was never set
  // starts at 1.
  EXPECT_EQ(s.Step(kPtzPresetGroup, 2, true), 99);
  EXPECT_EQ(s.Step(kPtzPresetGroup, 2, true), 99);
  EXPECT_EQ(s.Number(kPtzPresetGroup, 1), 1);
  // Tour numbers run from 1 to 8: stepping down from 1 and up from 8 both stay put.
  EXPECT_EQ(s.Step(kPtzTourGroup, 0, false), 1);
  s.SetNumber(kPtzTourGroup, 0, 8);
  EXPECT_EQ(s.Step(kPtzTourGroup, 0, true), 8);
  s.SetNumber(kPtzScanGroup, 3, 0);
  // A number set to 0 cannot step, giving -1, and stays 0; channel 16 is outside 0 to 15 and gives
  // -1.
  EXPECT_EQ(s.Step(kPtzScanGroup, 3, true), -1);
  EXPECT_EQ(s.Number(kPtzScanGroup, 3), 0);
  EXPECT_EQ(s.Step(kPtzScanGroup, 16, true), -1);

  // Held: steps at 500, 1000, 1500, then every 100 ms.
  CPtzRepeat r;
  // Held from time 10000; the loop samples every 10 ms up to 12000 and records each step that
  // falls due.
  r.Press(true, 10000);
  std::vector<uint64_t> at;
  for (uint64_t t = 10000; t <= 12000; t += 10)
    for (int n = r.StepsDue(t); n > 0; --n) at.push_back(t - 10000);
  EXPECT_EQ(at, (std::vector<uint64_t>{500, 1000, 1500, 1600, 1700, 1800, 1900, 2000}));
  r.Release();
  // Once released, no steps are due at any later time.
  EXPECT_EQ(r.StepsDue(20000), 0);
}

TEST_F(ToolsTest, PtzPanelSendsItsCodesToTheCurrentChannel) {
  MakeLive();
  control.currentChannel = 2;
  // Each press sends its code to the current channel, and each release sends a stop, with 0 as the
  // last argument.
  dlg->OnPtzPress(IDC_PTZ_UP);
  dlg->OnPtzRelease(IDC_PTZ_UP);
  dlg->OnPtzPress(IDC_PTZ_RIGHT_DOWN);
  dlg->OnPtzRelease(IDC_PTZ_RIGHT_DOWN);
  EXPECT_EQ(CallsOf(yol::kPtzChannelCommand),
            (std::vector<std::vector<LONG>>{{2, PTZ_UP, 0}, {2, PTZ_STOP, 0}, {2, PTZ_RIGHT_DOWN, 0}, {2, PTZ_STOP, 0}}));
  // Preset group: Up, then Go with the number; tour start with its number.
  control.log.clear();
  dlg->OnPtzButton(IDC_PTZ_PRESET);
  EXPECT_EQ(dlg->Controller().Ptz().Group(), kPtzPresetGroup);
  // The preset group opens with number 1, and two steps up give 3.
  EXPECT_EQ(dlg->PtzNumberText(), QStringLiteral("1"));
  dlg->OnPtzButton(IDC_PRESET_UP);
  dlg->OnPtzButton(IDC_PRESET_UP);
  EXPECT_EQ(dlg->PtzNumberText(), QStringLiteral("3"));
  dlg->OnPtzButton(IDC_PRESET_GO);
  dlg->OnPtzButton(IDC_PRESET_MEM);
  dlg->OnPtzButton(IDC_PTZ_TOUR);
  // Tour start sends the tour's number, 1.
  dlg->OnPtzButton(IDC_TOUR_START);
  dlg->OnPtzButton(IDC_PTZ_MENU);
  dlg->OnPtzButton(IDC_PTZ_MENU);  // already shown: no second menu command
  EXPECT_EQ(CallsOf(yol::kPtzChannelCommand),
            (std::vector<std::vector<LONG>>{{2, PTZ_PRESET_GO, 3}, {2, PTZ_PRESET_MEM, 3}, {2, PTZ_TOUR_ON, 1},
                                            {2, PTZ_CURSOR_MENU, 0}}));
  // A model without PTZ: the message, no command; the release still stops.
  control.log.clear();
  // Model 53 has no PTZ, so the press shows the message instead of a command.
  control.model = 53;
  dlg->OnPtzPress(IDC_PTZ_LEFT);
  // The message arrives through the event loop, so the test waits for it.
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes.back(), QStringLiteral("Device doesn't support this function."));
  EXPECT_TRUE(CallsOf(yol::kPtzChannelCommand).empty());
  // A direct device takes the code alone.
  control.model = 40;
  dlg->Connections().SetDeviceClass(kDirectDevice);
  dlg->OnPtzPress(IDC_PTZ_ZOOM_IN);
  // The direct device gets the zoom code without channel or number.
  EXPECT_EQ(CallsOf(yol::kPtzCommand), (std::vector<std::vector<LONG>>{{PTZ_ZOOM_IN}}));
}

// The menu group and its way back: the first press of "menu" opens the device's menu and
// shows the cursor buttons; the second returns the panel to the zoom and focus or the pan
// and tilt buttons it showed before, without a second menu command.
TEST_F(ToolsTest, ASecondMenuPressReturnsThePanelToItsSubMode) {
  // A missing button counts as neither shown nor hidden; isHidden looks only at the button's own
  // hide flag.
  const auto shown = [this](std::initializer_list<int> ids) {
    for (int id : ids)
      if (dlg->Button(id) == nullptr || dlg->Button(id)->isHidden()) return false;
    return true;
  };
  const auto hidden = [this](std::initializer_list<int> ids) {
    for (int id : ids)
      if (dlg->Button(id) == nullptr || !dlg->Button(id)->isHidden()) return false;
    return true;
  };
  const std::initializer_list<int> zoomFocus = {IDC_PTZ_ZOOM_IN, IDC_PTZ_ZOOM_OUT, IDC_PTZ_FOCUS_IN, IDC_PTZ_FOCUS_OUT};
  const std::initializer_list<int> panTilt = {IDC_PTZ_UP, IDC_PTZ_DOWN, IDC_PTZ_LEFT, IDC_PTZ_RIGHT, IDC_PTZ_LEFT_UP};
  const std::initializer_list<int> cursor = {IDC_MENU_ENTER, IDC_MENU_EXIT, IDC_MENU_UP, IDC_MENU_DOWN,
                                             IDC_MENU_LEFT, IDC_MENU_RIGHT};
  const struct {
    const char* name;
    int subButton, subMode;
    bool zoomFocusShown;
  } cases[] = {{"zoom and focus", IDC_PTZ_ZF, kPtzZoomFocus, true}, {"pan and tilt", IDC_PTZ_PT, kPtzPanTilt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh live dialog per case, so the panel starts from the same group each time.
    MakeLive();
    control.currentChannel = 1;
    dlg->OnPtzButton(c.subButton);
    dlg->OnPtzButton(IDC_PTZ_MENU);
    EXPECT_EQ(dlg->Controller().Ptz().Group(), kPtzMenuGroup);
    EXPECT_TRUE(shown(cursor));
    EXPECT_TRUE(hidden(zoomFocus));
    EXPECT_TRUE(hidden(panTilt));

    dlg->OnPtzButton(IDC_PTZ_MENU);
    EXPECT_EQ(dlg->Controller().Ptz().Group(), kPtzNoGroup);
    EXPECT_EQ(dlg->Controller().Ptz().SubMode(), c.subMode);
    EXPECT_TRUE(hidden(cursor));
    EXPECT_EQ(shown(zoomFocus), c.zoomFocusShown);
    EXPECT_EQ(shown(panTilt), !c.zoomFocusShown);
    // Only the first press of the menu button sent a command.
    EXPECT_EQ(CallsOf(yol::kPtzChannelCommand), (std::vector<std::vector<LONG>>{{1, PTZ_CURSOR_MENU, 0}}));

    // A third press opens the menu again.
    dlg->OnPtzButton(IDC_PTZ_MENU);
    EXPECT_EQ(dlg->Controller().Ptz().Group(), kPtzMenuGroup);
    EXPECT_TRUE(shown(cursor));
    // The third press sends the menu command a second time.
    EXPECT_EQ(CallsOf(yol::kPtzChannelCommand).size(), 2u);
  }
}

TEST_F(ToolsTest, HoldingPresetUpRepeatsWithTheInjectedClock) {
  MakeLive();
  dlg->OnPtzButton(IDC_PTZ_PRESET);
  // 94 clicks from 1 reach 95.
  for (int i = 1; i < 95; ++i) dlg->OnPtzButton(IDC_PRESET_UP);  // clicks
  ASSERT_EQ(dlg->Controller().Ptz().Number(kPtzPresetGroup, 0), 95);
  dlg->OnPtzPress(IDC_PRESET_UP);
  ASSERT_TRUE(dlg->PtzRepeat().Active());
  // NextDue minus the first delay gives the moment of the press.
  const uint64_t pressed = dlg->PtzRepeat().NextDue() - CPtzRepeat::kFirstMs;
  dlg->OnPtzRepeatTick(pressed + 499);
  EXPECT_EQ(dlg->Controller().Ptz().Number(kPtzPresetGroup, 0), 95);
  // At 1500 ms the steps at 500, 1000 and 1500 are due, so 95 becomes 98, and the faster interval
  // takes over.
  dlg->OnPtzRepeatTick(pressed + 1500);
  EXPECT_EQ(dlg->Controller().Ptz().Number(kPtzPresetGroup, 0), 98);
  EXPECT_EQ(dlg->PtzRepeat().Interval(), CPtzRepeat::kFastMs);
  // Three more steps fall due by 1800, but presets stop at 99.
  dlg->OnPtzRepeatTick(pressed + 1800);
  EXPECT_EQ(dlg->Controller().Ptz().Number(kPtzPresetGroup, 0), 99);
  EXPECT_EQ(dlg->PtzNumberText(), QStringLiteral("99"));
  dlg->OnPtzRelease(IDC_PRESET_UP);
  EXPECT_FALSE(dlg->PtzRepeat().Active());
}

// --- Live pause, audio, microphone, alarm, status ----------------------------------------------------

TEST_F(ToolsTest, LivePauseAudioMicrophoneAndAlarmCallTheControl) {
  MakeLive();
  dlg->Volume().SetPos(60);
  // Pausing pauses the live view and mutes the audio.
  dlg->OnLivePause();
  dlg->OnAudioButton();  // off while paused: no second mute
  dlg->OnLivePause();    // resumed with audio off: no unmute
  dlg->OnAudioButton();  // back on: unmute and the saved volume
  // Pause then resume, one mute then one unmute, and the saved volume of 60 sent once.
  EXPECT_EQ(CallsOf(yol::kPauseLive), (std::vector<std::vector<LONG>>{{1}, {0}}));
  EXPECT_EQ(CallsOf(yol::kMuteAudio), (std::vector<std::vector<LONG>>{{1}, {0}}));
  EXPECT_EQ(CallsOf(yol::kSetVolume), (std::vector<std::vector<LONG>>{{60}}));
  EXPECT_EQ(dlg->Volume().Pos(), 60);
  EXPECT_TRUE(dlg->State().audioOn);

  // Microphone of a recorder: on asks channel 0; the device's answer sets the flag.
  control.log.clear();
  dlg->OnMicrophone();
  EXPECT_EQ(CallsOf(yol::kSetChannelAudio), (std::vector<std::vector<LONG>>{{0, 1}}));
  // The device's answer of 1 for channel 0 turns the microphone flag on.
  dlg->OnControlEvent(yol::kAudioStateChanged, {0, 1});
  EXPECT_TRUE(dlg->State().mic);
  dlg->OnMicrophone();
  // Across the two presses, audio is enabled with 1, then 0.
  EXPECT_EQ(CallsOf(yol::kEnableAudio), (std::vector<std::vector<LONG>>{{1}, {0}}));
  // An answer of 7 leaves the microphone off.
  dlg->OnControlEvent(yol::kAudioStateChanged, {0, 7});
  EXPECT_FALSE(dlg->State().mic);

  // Alarm: no support gives the message; a family-2 device of version 5 the third call.
  control.log.clear();
  boxes.clear();
  dlg->OnAlarmButton();
  // The no-support message arrives through the event loop, and the alarm stays off.
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
  EXPECT_FALSE(dlg->State().alarmOut);
  dlg->Connections().SetAlarmSupport(1);  // as channel 0's connection tells
  control.answers[yol::kGetDeviceFamily] = 2;
  control.version = 5;
  control.log.clear();
  // Two presses on family 2 at version 5 send three arguments, the second turning the output on,
  // then off.
  dlg->OnAlarmButton();
  dlg->OnAlarmButton();
  control.version = 4;
  // At version 4 the two-argument call is used, turning the output on again.
  dlg->OnAlarmButton();
  EXPECT_EQ(CallsOf(yol::kSetAlarmOut3), (std::vector<std::vector<LONG>>{{0, 1, 1}, {0, 0, 1}}));
  EXPECT_EQ(CallsOf(yol::kSetAlarmOut2), (std::vector<std::vector<LONG>>{{0, 1}}));
  EXPECT_TRUE(dlg->State().alarmOut);
  dlg->Connections().SetDeviceClass(kDirectDevice);
  dlg->OnAlarmButton();
  // The direct device takes a single argument.
  EXPECT_EQ(CallsOf(yol::kSetAlarmOut), (std::vector<std::vector<LONG>>{{1}}));
}

TEST_F(ToolsTest, ChannelStatusMasksDiskUseAndTheFrameRateLine) {
  MakeLive();
  control.answers[yol::kGetDeviceFamily] = 2;
  control.version = 5;
  // The status event's twelve values: channel, time, video, sensor, motion, alarm and disk in the
  // places the lambda fills, zeros elsewhere.
  auto status = [&](LONG ch, LONG t, LONG video, LONG sensor, LONG motion, LONG alarm, LONG disk) {
    dlg->OnControlEvent(yol::kChannelStatus, {ch, t, video, 0, sensor, motion, 0, alarm, 0, disk, 0, 0});
  };
  // The live set-up is run again, and the alarm output turned on, so that clearing the last alarm
  // bit can be seen to reset it.
  dlg->OnMessage(UM_SEARCH_LIVE_SETUP, 0, 0);
  dlg->OnAlarmButton();
  // Channel 1 sets bit 0x2 in each mask; the disk value holds 50 used in its high half and 200 in
  // its low half, 50 / 200 = 25 %.
  status(1, 0, 0, 1, 1, 0x22, (50 << 16) | 200);
  EXPECT_EQ(dlg->State().videoLostMask, 0x2u);
  EXPECT_EQ(dlg->State().sensorMask, 0x2u);
  EXPECT_EQ(dlg->State().motionMask, 0x2u);
  EXPECT_EQ(dlg->State().alarmMask, 0x2u);  // low and high nibble both set
  EXPECT_EQ(dlg->State().diskUse, 25);
  // A total of 0 leaves the disk use at 25 instead of dividing by it.
  status(2, 0, 1, 0, 0, 0x02, (10 << 16) | 0);  // only the low nibble; a zero total
  EXPECT_EQ(dlg->State().alarmMask, 0x2u);
  EXPECT_EQ(dlg->State().diskUse, 25);
  status(1, 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(dlg->State().videoLostMask, 0u);
  EXPECT_EQ(dlg->State().motionMask, 0u);
  EXPECT_EQ(dlg->State().alarmMask, 0u);
  EXPECT_FALSE(dlg->State().alarmOut);  // the last alarm bit gone resets the button
  status(99, 0, 0, 0, 0, 0, 0);   // a channel outside 0..15 changes nothing
  EXPECT_EQ(dlg->State().videoLostMask, 0u);

  // 128 x 1024 = 131072 shows as 1024.0 Kbps; the call returns 1 when the line is taken.
  EXPECT_EQ(dlg->OnMessage(UM_SEARCH_FRAME_RATE, 25, 128 * 1024), 1);
  EXPECT_EQ(dlg->FrameRateText(), QStringLiteral("FPS :  25\t  BitRate : 1024.0 Kbps"));
  // A rate of 0 shows the FPS as 0 too, whatever FPS is given.
  EXPECT_EQ(dlg->OnMessage(UM_SEARCH_FRAME_RATE, 25, 0), 1);
  EXPECT_EQ(dlg->FrameRateText(), QStringLiteral("FPS :   0\t  BitRate :  0.0 Kbps"));
  dlg->OnLivePause();
  // While paused the frame-rate message is ignored and returns 0.
  EXPECT_EQ(dlg->OnMessage(UM_SEARCH_FRAME_RATE, 25, 1000), 0);
  EXPECT_EQ(dlg->Tray().Created(), false);
  // No tray icon was created, so changing it returns 0.
  EXPECT_EQ(dlg->Tray().ChangeIcon(kTrayIconConnected), 0);
}

}  // namespace
