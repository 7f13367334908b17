// The backup dialog and the backup run on Qt's offscreen platform with a scripted control:
// the channel boxes per channel count, "All", a locked channel; OK's checks ("No video
// data", "Start time is less than stop time.") and its folder; the Recording button with
// the time line's marks; a recorder's run channel after channel through the backup worker
// with its progress, a failing channel reported as an error, a busy channel asked again
// (each channel as often as the others), a channel status that drops the channels ending
// the run with an error, a cancel half way naming the partial file; marks placed out
// before in; a direct device's run of two channels, 0-50 then 50-100 %, its progress bar
// starting at 0 for the second; a direct run whose connection goes, a channel that cannot
// start and an end that comes during a cancel's box, none of which leaves the run waiting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <functional>

#include "client/core/util/message_box.h"
#include "platform/win/instance.h"
#include "platform/win/window.h"
#include "search/ui/avi_backup_dialog.h"
#include "search/core/playback_control.h"
#include "search/ui/gradient_progress.h"
#include "search/ui/search_dialog.h"
#include "search/core/search_strings.h"
#include "search/ui/search_widgets.h"
#include "tests/search/scripted_control.h"
#include "tests/search/search_test_support.h"

using namespace search;
using search_test::ScriptedControl;

using search_test::RunUntil;
using search_test::Today;

namespace {

SYSTEMTIME July5() {
  SYSTEMTIME st{};
  st.wYear = 2012;
  st.wMonth = 7;
  st.wDay = 5;
  return st;
}

// The boxes shown by a message box handler.
struct Boxes {
  std::vector<QString> texts;
  MessageBoxHandler before;
  Boxes() {
    before = SetMessageBoxHandler([this](const QString& text, const QString&, BoxIcon) { texts.push_back(text); });
  }
  ~Boxes() { SetMessageBoxHandler(before); }
  bool Shown(int id) const { return std::find(texts.begin(), texts.end(), SearchText(id)) != texts.end(); }
};

// A window that counts the messages the backup dialog sends its owner.
class OwnerWindow : public Window {
 public:
  int starts = 0, ends = 0;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == UM_SEARCH_BACKUP_START) ++starts;
    if (msg == UM_SEARCH_BACKUP_END) ++ends;
    return Window::WindowProc(msg, w, l);
  }
};

class BackupDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    search_test::EnsureApp("search_backup_tests");
    owner.Create(nullptr, RECT{0, 0, 0, 0});
  }
  void TearDown() override {
    dlg.reset();
    owner.Destroy();
  }

  // A dialog for channels over 10:00-11:00 of 5 July 2012, channel 2 (index 1) recorded at
  // 10:30.
  void Make(int channels, int64_t start = 0, int64_t end = 0) {
    auto setup = std::make_unique<BackupDialogSetup>();
    setup->channels = channels;
    setup->folder = QStringLiteral("/srv/Storage/Backup/Lobby");
    setup->deviceClass = kRecorder;
    setup->control = &playback;
    setup->start = start ? start : SystemTimeToTime(AtTime(July5(), 10, 0, 0));
    setup->end = end ? end : SystemTimeToTime(AtTime(July5(), 11, 0, 0));
    setup->table[10][120] = 0x2;
    setup->record = &record;
    setup->owner = owner.Handle();
    dlg = std::make_unique<CDlgAviBackup>(std::move(setup));
  }

  ScriptedControl control;
  PlaybackControl playback{control};
  OwnerWindow owner;
  BackupRecord record;
  std::unique_ptr<CDlgAviBackup> dlg;
};

TEST_F(BackupDialogTest, BoxesPerChannelCountAndAll) {
  const std::pair<int, int> cases[] = {{1, 1}, {3, 4}, {4, 4}, {5, 9}, {7, 9}, {8, 8}, {9, 9}, {10, 10}, {11, 16}, {16, 16}};
  for (auto [channels, shown] : cases) {
    SCOPED_TRACE(channels);
    Make(channels);
    dlg->show();
    EXPECT_EQ(dlg->ShownChannels(), shown);
    for (int ch = 0; ch < 16; ++ch) {
      EXPECT_EQ(dlg->ChannelBox(ch)->isVisible(), ch < shown) << ch;
      EXPECT_EQ(dlg->ChannelBox(ch)->isChecked(), ch < shown) << ch;  // above the count too
    }
    EXPECT_TRUE(dlg->AllBox()->isChecked());
    EXPECT_EQ(dlg->StartPicker()->displayFormat(), QStringLiteral("HH : mm : ss"));
    EXPECT_EQ(dlg->StartPicker()->time(), QTime(10, 0, 0));
    EXPECT_EQ(dlg->EndPicker()->time(), QTime(11, 0, 0));
    EXPECT_FALSE(dlg->StartDlsBox()->isVisible());
    // AVI and NSF are listed, AVI chosen and the list disabled.
    EXPECT_EQ(dlg->FormatList()->count(), 2);
    EXPECT_EQ(dlg->FormatList()->itemText(1), QStringLiteral("NSF"));
    EXPECT_EQ(dlg->FormatIndex(), 0);
    EXPECT_FALSE(dlg->FormatList()->isEnabled());
    EXPECT_EQ(dlg->FolderEdit()->text(), QStringLiteral("/srv/Storage/Backup/Lobby"));
  }

  // Unticking one box unticks "All"; ticking it again ticks "All".
  Make(4);
  dlg->show();
  dlg->ChannelBox(2)->click();
  EXPECT_FALSE(dlg->AllBox()->isChecked());
  dlg->ChannelBox(2)->click();
  EXPECT_TRUE(dlg->AllBox()->isChecked());
  dlg->AllBox()->click();
  for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(dlg->ChannelBox(ch)->isChecked());

  // From protocol version 10 a locked channel is disabled and stays unticked with "All".
  control.backupLocked = 0x2;
  Make(4);
  EXPECT_TRUE(dlg->ChannelBox(1)->isChecked());  // version 9 knows no locks
  control.version = 10;
  Make(4);
  EXPECT_FALSE(dlg->ChannelBox(1)->isChecked());
  EXPECT_FALSE(dlg->ChannelBox(1)->isEnabled());
  // "All" opens ticked all the same.
  EXPECT_TRUE(dlg->AllBox()->isChecked());
  dlg->AllBox()->click();
  EXPECT_FALSE(dlg->ChannelBox(0)->isChecked());
  dlg->AllBox()->click();
  EXPECT_TRUE(dlg->ChannelBox(0)->isChecked());
  EXPECT_FALSE(dlg->ChannelBox(1)->isChecked());
}

TEST_F(BackupDialogTest, OkChecksTheRangeAndStartsTheRun) {
  Boxes boxes;
  // Only channel 2 recorded: unticked, the ticked ones have nothing.
  Make(4);
  dlg->show();
  dlg->ChannelBox(1)->click();
  dlg->OnOk();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(boxes.Shown(IDS_NO_VIDEO_DATA));
  EXPECT_FALSE(dlg->Running());
  // Nothing ticked: nothing said.
  dlg->AllBox()->click();
  dlg->AllBox()->click();
  EXPECT_FALSE(dlg->ChannelBox(1)->isChecked());
  dlg->OnOk();
  EXPECT_EQ(boxes.texts.size(), 1u);

  // Start and end equal, at the recording.
  dlg->AllBox()->click();
  dlg->StartPicker()->setTime(QTime(10, 30, 0));
  dlg->EndPicker()->setTime(QTime(10, 30, 0));
  dlg->OnOk();
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_TRUE(boxes.Shown(IDS_START_BEFORE_STOP));
  EXPECT_FALSE(dlg->Running());
  EXPECT_EQ(owner.starts, 0);

  // The range holds channel 2's recording: the run starts with channel 2 alone, in the
  // start day's folder; the inputs are locked, Cancel stays.
  dlg->StartPicker()->setTime(QTime(10, 0, 0));
  dlg->EndPicker()->setTime(QTime(10, 30, 0));
  dlg->OnOk();
  EXPECT_EQ(boxes.texts.size(), 2u);
  EXPECT_TRUE(dlg->Running());
  EXPECT_EQ(dlg->ChannelMask(), 0x2u);
  EXPECT_EQ(dlg->BackupFolder(), QStringLiteral("/srv/Storage/Backup/Lobby/2012-07-05"));
  EXPECT_EQ(dlg->StartTime(), SystemTimeToTime(AtTime(July5(), 10, 0, 0)));
  EXPECT_EQ(dlg->EndTime(), SystemTimeToTime(AtTime(July5(), 10, 30, 0)));
  ASSERT_TRUE(RunUntil([&] { return owner.starts == 1; }));
  EXPECT_FALSE(dlg->OkButton()->isEnabled());
  EXPECT_FALSE(dlg->ChannelBox(0)->isEnabled());
  EXPECT_TRUE(dlg->CancelButton()->isEnabled());

  // Progress, limited to 0..100, drawn with its percentage.
  dlg->OnProgress(130);
  EXPECT_EQ(dlg->Progress()->value(), 100);
  dlg->OnProgress(42);
  EXPECT_EQ(dlg->Progress()->PercentText(), QStringLiteral("42.0%"));
  const QImage shot = dlg->Progress()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(0, 1)), QColor(77, 57, 251));                        // the start colour
  EXPECT_EQ(QColor(shot.pixel(shot.width() - 2, 1)), QColor(57, 57, 57));          // the background
  EXPECT_EQ(dlg->Progress()->Steps(), 198);  // the green parts differ most

  // Cancel tells the owner, once.
  dlg->CancelButton()->click();
  EXPECT_EQ(owner.ends, 1);
  EXPECT_FALSE(dlg->Running());
}

// The folder box emptied: the backup goes below the default folder, not to the root.
TEST_F(BackupDialogTest, AnEmptiedFolderIsTheDefaultFolder) {
  Make(4);
  dlg->show();
  dlg->FolderEdit()->clear();
  dlg->OnOk();
  ASSERT_TRUE(dlg->Running());
  EXPECT_EQ(dlg->BackupFolder(), QStringLiteral("/srv/Storage/Backup/Lobby/2012-07-05"));
  dlg->CancelButton()->click();
}

// Times typed into the pickers are the range OK takes: the typing stays in its picker, and
// the folder keeps its text.
TEST_F(BackupDialogTest, TypedTimesAreTheRange) {
  struct Case {
    const char* start;
    const char* end;
    QTime from, to;
  } cases[] = {
      {"10:15:00", "10:45:30", QTime(10, 15, 0), QTime(10, 45, 30)},
      {"10\t15\t00", "10\t45\t30", QTime(10, 15, 0), QTime(10, 45, 30)},
      {"9:59:59", "11:0:0", QTime(9, 59, 59), QTime(11, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Make(4);
    ASSERT_TRUE(search_test::TypeInto(dlg->StartPicker(), QString::fromLatin1(c.start)));
    EXPECT_EQ(QApplication::focusWidget(), dlg->StartPicker());
    ASSERT_TRUE(search_test::TypeInto(dlg->EndPicker(), QString::fromLatin1(c.end)));
    EXPECT_EQ(QApplication::focusWidget(), dlg->EndPicker());
    EXPECT_EQ(dlg->FolderEdit()->text(), QStringLiteral("/srv/Storage/Backup/Lobby"));
    dlg->OnOk();
    ASSERT_TRUE(dlg->Running());
    EXPECT_EQ(dlg->StartTime(), SystemTimeToTime(AtTime(July5(), c.from.hour(), c.from.minute(), c.from.second())));
    EXPECT_EQ(dlg->EndTime(), SystemTimeToTime(AtTime(July5(), c.to.hour(), c.to.minute(), c.to.second())));
    dlg->CancelButton()->click();
  }
}

// Clicks a picker's text on the character at index ("HH : mm : ss": the hours at 0 and 1,
// the minutes at 5 and 6, the seconds at 10 and 11), as the pointer does.
void ClickPickerAt(QTimeEdit* picker, int index) {
  auto* edit = picker->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  const int y = edit->height() / 2;
  int x = 0;
  while (x < edit->width() && edit->cursorPositionAt(QPoint(x, y)) < index) ++x;
  // The character's left half: the cursor goes before it.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x + 1, y));
}

// A click into a picker picks the section under the pointer: the digits typed then replace
// it and go on to the next sections, as typed, and OK backs up what the pickers show.
TEST_F(BackupDialogTest, AClickIntoAPickerTakesTheDigitsTyped) {
  struct Case {
    const char* name;
    bool start;  // the start picker, else the end picker
    int index;   // the character clicked
    const char* typed;
    QTime from, to;
  } cases[] = {
      {"the start's hours, then on to its minutes and seconds", true, 0, "104000", QTime(10, 40, 0), QTime(11, 0, 0)},
      {"between the start's hour digits", true, 1, "0915", QTime(9, 15, 0), QTime(11, 0, 0)},
      {"the end's minutes and seconds", false, 6, "4530", QTime(10, 0, 0), QTime(11, 45, 30)},
      {"the end's seconds", false, 10, "59", QTime(10, 0, 0), QTime(11, 0, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto setup = std::make_unique<BackupDialogSetup>();
    setup->channels = 4;
    setup->control = &playback;
    setup->start = SystemTimeToTime(AtTime(July5(), 10, 0, 0));
    setup->end = SystemTimeToTime(AtTime(July5(), 11, 0, 0));
    for (int row = 9; row < 12; ++row)
      for (auto& slot : setup->table[static_cast<size_t>(row)]) slot = 0x1;
    setup->record = &record;
    setup->owner = owner.Handle();
    dlg = std::make_unique<CDlgAviBackup>(std::move(setup));
    dlg->show();
    dlg->activateWindow();
    ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == dlg.get(); }));
    QTimeEdit* picker = c.start ? dlg->StartPicker() : dlg->EndPicker();
    ClickPickerAt(picker, c.index);
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
    EXPECT_EQ(dlg->StartPicker()->time(), c.from);
    EXPECT_EQ(dlg->EndPicker()->time(), c.to);
    EXPECT_EQ(picker->text(), (c.start ? c.from : c.to).toString(QStringLiteral("HH : mm : ss")));
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(dlg->Running());
    EXPECT_EQ(dlg->StartTime(), SystemTimeToTime(AtTime(July5(), c.from.hour(), c.from.minute(), c.from.second())));
    EXPECT_EQ(dlg->EndTime(), SystemTimeToTime(AtTime(July5(), c.to.hour(), c.to.minute(), c.to.second())));
    dlg->CancelButton()->click();
  }
}

TEST_F(BackupDialogTest, TheEndDayOffersTheSecondPass) {
  // The change at 03:00: the hour 02:xx occurs twice.
  auto setup = std::make_unique<BackupDialogSetup>();
  setup->channels = 4;
  setup->control = &playback;
  setup->start = SystemTimeToTime(AtTime(July5(), 2, 10, 0));
  setup->end = SystemTimeToTime(AtTime(July5(), 2, 50, 0));
  setup->dst.inEffect = true;
  setup->dst.endDay = true;
  setup->dst.changeHour = 3;
  setup->endSecondPass = true;
  setup->table[3][40] = 0x1;  // the second 02:10
  setup->record = &record;
  dlg = std::make_unique<CDlgAviBackup>(std::move(setup));
  dlg->show();
  EXPECT_TRUE(dlg->StartDlsBox()->isVisible());
  EXPECT_TRUE(dlg->StartDlsBox()->isEnabled());
  EXPECT_FALSE(dlg->StartDlsBox()->isChecked());
  EXPECT_TRUE(dlg->EndDlsBox()->isChecked());
  // Another hour disables and unticks the box.
  dlg->EndPicker()->setTime(QTime(4, 0, 0));
  EXPECT_FALSE(dlg->EndDlsBox()->isEnabled());
  EXPECT_FALSE(dlg->EndDlsBox()->isChecked());
  dlg->EndPicker()->setTime(QTime(2, 50, 0));
  dlg->EndDlsBox()->click();
  // First 02:10 to the second 02:50: the recording of the second pass is found; the start
  // (in daylight saving) lies an hour earlier on the device's clock, the end not.
  dlg->OnOk();
  ASSERT_TRUE(dlg->Running());
  EXPECT_EQ(dlg->ChannelMask(), 0x1u);
  EXPECT_EQ(dlg->StartTime(), SystemTimeToTime(AtTime(July5(), 2, 10, 0)) - 3600);
  EXPECT_EQ(dlg->EndTime(), SystemTimeToTime(AtTime(July5(), 2, 50, 0)));
  EXPECT_TRUE(record.corrected.start);
  EXPECT_FALSE(record.corrected.end);
}

// --- The run in the main dialog ----------------------------------------------------------------

StartItems Items(const QString& user) {
  StartItems s;
  s.result = CommandLineResult::kAccepted;
  s.site = SiteItems{QStringLiteral("Lobby"), QStringLiteral("127.0.0.1"), user, QStringLiteral("pw"), 5445, -1, 0};
  return s;
}

class BackupRunTest : public testing::Test {
 protected:
  void SetUp() override {
    search_test::EnsureApp("search_backup_tests");
    ASSERT_TRUE(instanceDir.isValid());
    setenv("VMS_INSTANCE_DIR", instanceDir.path().toUtf8().constData(), 1);
    setenv("HOME", instanceDir.path().toUtf8().constData(), 1);
  }
  void TearDown() override {
    dlg.reset();
    unsetenv("VMS_INSTANCE_DIR");
  }

  void Make(const StartItems& start) {
    ConnectTiming timing{1, 600000};
    timing.backupPollMs = 5;
    timing.channelGapMs = 1;
    dlg = std::make_unique<COmbrelDlg>(start, &control, ControllerTiming{timing});
    control.fire = [this](DISPID id, std::vector<LONG> a) {
      if (dlg) dlg->OnControlEvent(id, a);
    };
    dlg->show();
    dlg->InitDialog();
  }

  // Marks 10:00 to 10:05 on the time line (mark out first when reversed) and presses
  // Recording.
  void MarkAndRecord(bool reversed = false) {
    const TimeLineView view = dlg->Slider().View();
    dlg->Slider().setValue(TimeToPosition(10, reversed ? 5 : 0, 0, view, false));
    dlg->Controller().OnMarkIn();
    dlg->Slider().setValue(TimeToPosition(10, reversed ? 0 : 5, 0, view, false));
    dlg->Controller().OnMarkOut();
    dlg->OnRecording();
    ASSERT_NE(dlg->BackupDialog(), nullptr);
  }

  // The run's range as the dialog took it from the marks.
  int64_t Start() const { return dlg->Backup().start; }
  int64_t End() const { return dlg->Backup().end; }

  // A recorder of four channels, channels 1 and 2 recorded 10:00-10:10 today.
  void ConnectRecorder() {
    control.answer = ScriptedControl::kConnect;
    control.monthMask = LONG(1) << (DateOf(Today()).wDay - 1);
    std::vector<uint8_t> block(kDayResultBytes, 0);
    for (int b = 10 * kDayResultRowBytes; b < 10 * kDayResultRowBytes + 5; ++b) block[size_t(b)] = 0xFF;
    for (int ch = 0; ch < 4; ++ch) control.dayBlocks[ch] = ch < 2 ? block : std::vector<uint8_t>(kDayResultBytes, 0);
    Make(Items(QStringLiteral("admin")));
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchMonth] >= 1; }));
    dlg->OnControlEvent(yol::kMonthSearchDone, {0, 0});
    ASSERT_TRUE(RunUntil([&] { return control.calls[yol::kSearchDay] >= 4; }));
    for (LONG ch = 0; ch < 4; ++ch) dlg->OnControlEvent(yol::kDaySearchDone, {ch, 0});
    ASSERT_TRUE(RunUntil([&] { return dlg->Slider().Table()[10][0] == 0x3u; }));
    // The day's result is taken: the transport is offered.
    ASSERT_TRUE(RunUntil([&] { return dlg->Controller().State().transportEnabled; }));
  }

  // A direct device of four channels; channels 1 and 3 recorded 10:00-10:10 today.
  void ConnectDirect() {
    control.dayTable = std::make_unique<DayTable>();
    for (int slot = 0; slot < 40; ++slot) (*control.dayTable)[10][size_t(slot)] = 0x5;
    Make(Items(QStringLiteral("sdvr")));
    EXPECT_EQ(dlg->State().mode, 3);
    dlg->OnControlEvent(yol::kNotify, {3, 4, 0});  // connected, 4 channels
    ASSERT_TRUE(RunUntil([&] { return dlg->State().mode == 2; }));
    control.monthMask = LONG(1) << (DateOf(Today()).wDay - 1);  // the month, answered by the control
    dlg->OnControlEvent(yol::kNotify, {7, 0, 0});  // search set-up
    ASSERT_TRUE(RunUntil([&] { return dlg->Slider().Table()[10][0] == 0x5u; }));
    ASSERT_TRUE(RunUntil([&] { return dlg->Controller().State().transportEnabled; }));
  }

  // A direct device's run of channels 1 and 3 from the marks, its first channel started.
  void StartDirectRun() {
    ConnectDirect();
    ASSERT_FALSE(HasFatalFailure());
    MarkAndRecord();
    ASSERT_FALSE(HasFatalFailure());
    dlg->BackupDialog()->OnOk();
    ASSERT_TRUE(RunUntil([&] { return !control.backups.empty(); }));
  }

  // A recorder's run of channels 1 and 2 from the marks, its first channel started.
  void StartRemoteRun() {
    ConnectRecorder();
    ASSERT_FALSE(HasFatalFailure());
    MarkAndRecord();
    ASSERT_FALSE(HasFatalFailure());
    control.disconnectEvents = true;
    dlg->BackupDialog()->OnOk();
    ASSERT_TRUE(RunUntil([&] { return Remote().size() == 1; }));
  }

  std::vector<ScriptedControl::BackupCall> Remote() const {
    std::vector<ScriptedControl::BackupCall> r;
    for (const auto& b : control.backups)
      if (b.remote) r.push_back(b);
    return r;
  }

  // A new program over the same control, which forgets the calls and backups of the last.
  void StartAgain() {
    dlg.reset();
    control.backups.clear();
    control.calls.clear();
    control.disconnectEvents = false;
  }

  // After a recorder's run: its four search connections are up again and the program takes
  // the operator's input.
  bool SearchIsBack() {
    return dlg->Connections().ConnectedMask() == 0xFu && !dlg->Connections().Running(Purpose::kSearch) &&
           !dlg->Controller().State().Locked();
  }

  QTemporaryDir instanceDir;
  ScriptedControl control;
  std::unique_ptr<COmbrelDlg> dlg;
};

TEST_F(BackupRunTest, TheRecordingButtonNeedsTheMarks) {
  Boxes boxes;
  ConnectRecorder();
  ASSERT_FALSE(HasFatalFailure());
  // Neither mark: the start is missing; mark in alone: nothing.
  dlg->OnRecording();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(boxes.Shown(IDS_START_BEFORE_STOP));
  dlg->Controller().OnMarkIn();
  dlg->OnRecording();
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(dlg->BackupDialog(), nullptr);

  MarkAndRecord();
  ASSERT_FALSE(HasFatalFailure());
  CDlgAviBackup* b = dlg->BackupDialog();
  EXPECT_EQ(b->ShownChannels(), 4);
  // The marks' times, to the time line's resolution (86400 s over its positions).
  const int step = 2 * (86400 / dlg->Slider().TrackWidth() + 1);
  EXPECT_LE(std::abs(b->StartPicker()->time().secsTo(QTime(10, 0, 0))), step);
  EXPECT_LE(std::abs(b->EndPicker()->time().secsTo(QTime(10, 5, 0))), step);
  EXPECT_EQ(b->FolderEdit()->text(), instanceDir.path() + QStringLiteral("/Storage/Backup/Lobby"));
  b->CancelButton()->click();
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
  EXPECT_FALSE(dlg->Connections().backupDialogOpen);
}

TEST_F(BackupRunTest, ARecorderBacksUpChannelAfterChannel) {
  Boxes boxes;
  // The search connections go, the backup worker connects every channel, channel 1 starts.
  StartRemoteRun();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Remote()[0].channel, 0);
  EXPECT_EQ(Remote()[0].start, Start());
  EXPECT_EQ(Remote()[0].end, End());
  EXPECT_EQ(Remote()[0].format, kBackupFormatAvi);
  EXPECT_TRUE(Remote()[0].folder.endsWith(QStringLiteral("/Storage/Backup/Lobby/") +
                                          QString::asprintf("%d-%02d-%02d/", DateOf(Today()).wYear,
                                                            DateOf(Today()).wMonth, DateOf(Today()).wDay)));
  EXPECT_EQ(dlg->Backup().pending, 0x3u);
  EXPECT_EQ(dlg->Backup().selected, 2);
  EXPECT_EQ(control.calls[yol::kMuteAudio] > 0, true);

  // Half of channel 1: 25 %; an older time is not taken.
  const int64_t half = Start() + (End() - Start()) / 2;
  dlg->OnControlEvent(yol::kBackupTime, {0, static_cast<LONG>(half), 0, 0, 0});
  EXPECT_EQ(dlg->BackupDialog()->Progress()->value(), 25);
  dlg->OnControlEvent(yol::kBackupTime, {0, static_cast<LONG>(Start() + 1), 0, 0, 0});
  EXPECT_EQ(dlg->BackupDialog()->Progress()->value(), 25);
  // A busy channel is asked again.
  dlg->OnControlEvent(yol::kBackupChannelDone, {0, 0, -4});
  ASSERT_TRUE(RunUntil([&] { return Remote().size() == 2; }));
  EXPECT_EQ(Remote()[1].channel, 0);
  // Its end starts channel 2; half of it is 75 %.
  dlg->OnControlEvent(yol::kBackupChannelDone, {0, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return Remote().size() == 3; }));
  EXPECT_EQ(Remote()[2].channel, 1);
  dlg->OnControlEvent(yol::kBackupTime, {1, static_cast<LONG>(half), 0, 0, 0});
  EXPECT_EQ(dlg->BackupDialog()->Progress()->value(), 75);
  // The range's end stops the channel; its end ends the run.
  dlg->OnControlEvent(yol::kBackupTime, {1, static_cast<LONG>(End()), 0, 0, 0});
  ASSERT_EQ(Remote().size(), 4u);
  EXPECT_EQ(Remote()[3].start, 0);
  EXPECT_EQ(Remote()[3].end, 0);
  const size_t ran = control.log.size();
  dlg->OnControlEvent(yol::kBackupChannelDone, {1, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
  EXPECT_FALSE(dlg->Backup().running);
  // The search connections come back, and the screens of the view (four) show their
  // channels again: the dropped connections released them.
  EXPECT_TRUE(dlg->Connections().Running(Purpose::kSearch) || dlg->Connections().ConnectedMask() != 0);
  ASSERT_TRUE(RunUntil([&] { return !dlg->Connections().Running(Purpose::kSearch); }));
  EXPECT_EQ(dlg->Connections().ConnectedMask(), 0xFu);
  ASSERT_EQ(dlg->State().view, 4);
  const auto bound = [&] {
    std::vector<std::vector<LONG>> calls;
    for (size_t i = ran; i < control.log.size(); ++i)
      if (control.log[i].first == yol::kSetSplit) calls.push_back(control.log[i].second);
    return calls;
  };
  EXPECT_TRUE(RunUntil([&] { return !bound().empty(); }));
  EXPECT_EQ(bound(), (std::vector<std::vector<LONG>>{{0xF, 204}}));
}

// A run stops playback: the play button shows it stopped at every step of the run and
// after it, and one press plays again, whether the run succeeded, was cancelled half way or
// was cancelled before it began.
TEST_F(BackupRunTest, ThePlayButtonFollowsPlaybackThroughARun) {
  struct Case {
    const char* name;
    bool begins;  // the run begins before it ends
    std::function<void()> end;
  };
  const Case cases[] = {
      {"success", true,
       [this] {
         dlg->OnControlEvent(yol::kBackupChannelDone, {0, 0, 0});
         ASSERT_TRUE(RunUntil([&] { return Remote().size() == 2; }));
         dlg->OnControlEvent(yol::kBackupChannelDone, {1, 0, 0});
       }},
      {"Cancel half way", true,
       [this] {
         dlg->OnControlEvent(yol::kBackupTime, {0, static_cast<LONG>((Start() + End()) / 2), 0, 0, 0});
         dlg->BackupDialog()->CancelButton()->click();
       }},
      {"Cancel before the run begins", false,
       [this] { dlg->BackupDialog()->CancelButton()->click(); }},
  };
  Boxes boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAgain();
    ConnectRecorder();
    ASSERT_FALSE(HasFatalFailure());
    const CSearchController& ctl = dlg->Controller();
    const auto faceFollows = [&](const char* step) {
      EXPECT_EQ(ctl.State().transport.playing, IsRunning(ctl.State().playState))
          << step << ": play state " << ctl.State().playState;
    };
    MarkAndRecord();
    ASSERT_FALSE(HasFatalFailure());
    dlg->Controller().OnPlay();
    QElapsedTimer pressed;
    pressed.start();
    ASSERT_TRUE(ctl.State().transport.playing);
    ASSERT_EQ(ctl.State().playState, kPlay);
    control.disconnectEvents = true;
    dlg->BackupDialog()->OnOk();
    ASSERT_TRUE(RunUntil([&] { return !IsRunning(ctl.State().playState); }));
    faceFollows("playback stopped for the run");
    if (c.begins) {
      ASSERT_TRUE(RunUntil([&] { return Remote().size() == 1; }));
      faceFollows("the run began");
    }
    c.end();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
    faceFollows("the dialog closed");
    ASSERT_TRUE(RunUntil([&] { return SearchIsBack(); }));
    faceFollows("the search connections are back");
    EXPECT_FALSE(ctl.State().transport.playing);

    // One press plays (presses closer than 400 ms to the last count once).
    ASSERT_TRUE(RunUntil([&] { return pressed.elapsed() > 400; }));
    const size_t sent = control.playbacks.size();
    dlg->Controller().OnPlay();
    EXPECT_EQ(ctl.State().playState, kPlay);
    EXPECT_TRUE(ctl.State().transport.playing);
    ASSERT_GT(control.playbacks.size(), sent);
    EXPECT_EQ(control.playbacks.back().command, kPlay);
  }
}

// What the operator is told as a recorder's run ends, in order: the backup dialog's bar,
// each box (over the open dialog or not, and the bar under it) and the dialog's close. A
// success fills the bar first; every box comes over the still open dialog, which closes
// after it.
TEST_F(BackupRunTest, ARecordersRunIsToldOverItsOpenDialog) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> told;
  };
  const auto at = [this](int channel, int64_t num, int64_t den) {
    dlg->OnControlEvent(yol::kBackupTime, {channel, static_cast<LONG>(Start() + (End() - Start()) * num / den),
                                             0, 0, 0});
  };
  const auto done = [this](int channel, int status) {
    dlg->OnControlEvent(yol::kBackupChannelDone, {channel, 0, status});
    if (channel == 0) {
      ASSERT_TRUE(RunUntil([&] { return Remote().size() == 2; }));
    }
  };
  const std::string success = "box over the open dialog at 100: AVI backup success.";
  const Case cases[] = {
      {"two channels, each reported half way",
       [&] {
         at(0, 1, 2);
         done(0, 0);
         at(1, 1, 2);
         done(1, 0);
       },
       {"bar 25", "bar 75", "bar 100", success,
        "closed"}},
      {"two channels, without positions",
       [&] {
         done(0, 0);
         done(1, 0);
       },
       {"bar 100", success, "closed"}},
      {"a failed channel",
       [&] {
         at(0, 1, 2);
         done(0, -2);
         done(1, 0);
       },
       {"bar 25", "box over the open dialog at 25: Remote backup connection error.",
        "closed"}},
      {"Cancel half way", [&] {
         at(0, 1, 2);
         dlg->BackupDialog()->CancelButton()->click();
       },
       {"bar 25", "box over the open dialog at 25: Backup cancelled.",
        "closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAgain();
    StartRemoteRun();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> told;
    CDlgAviBackup* b = dlg->BackupDialog();
    QObject::connect(b->Progress(), &QProgressBar::valueChanged, b,
                     [&](int v) { told.push_back("bar " + std::to_string(v)); });
    QObject::connect(b, &QDialog::finished, b, [&] { told.push_back("closed"); });
    const MessageBoxHandler before = SetMessageBoxHandler([&](const QString& text, const QString&, BoxIcon) {
      CDlgAviBackup* open = dlg->BackupDialog();
      const bool shown = open && open->isVisible();
      told.push_back(std::string(shown ? "box over the open dialog at " + std::to_string(open->Progress()->value())
                                       : "box over no dialog") +
                     ": " + text.section(u'\n', 0, 0).toStdString());
    });
    c.run();
    const bool ended = RunUntil([&] {
      const auto box = std::find_if(told.begin(), told.end(), [](const std::string& t) { return t.rfind("box", 0) == 0; });
      return dlg->BackupDialog() == nullptr && box != told.end();
    });
    SetMessageBoxHandler(before);
    ASSERT_TRUE(ended) << "the run does not end";
    EXPECT_EQ(told, c.told);
    ASSERT_TRUE(RunUntil([&] { return SearchIsBack(); }));
  }
}

TEST_F(BackupRunTest, AFailedChannelMakesTheRunFail) {
  Boxes boxes;
  StartRemoteRun();
  ASSERT_FALSE(HasFatalFailure());
  // Channel 1 fails (a write error), channel 2 ends well: the run is no success.
  dlg->OnControlEvent(yol::kBackupChannelDone, {0, 0, -2});
  ASSERT_TRUE(RunUntil([&] { return Remote().size() == 2; }));
  EXPECT_EQ(Remote()[1].channel, 1);
  dlg->OnControlEvent(yol::kBackupChannelDone, {1, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("Remote backup connection error.")}));
  // Status 1 or more, and a channel not in the run, are not taken.
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
  dlg->OnControlEvent(yol::kBackupChannelDone, {3, 0, 0});
  dlg->OnControlEvent(yol::kBackupChannelDone, {1, 0, 1});
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(BackupRunTest, ADirectDeviceBacksUpTwoChannelsInHalves) {
  Boxes boxes;
  StartDirectRun();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(control.backups[0].channel, 0);
  EXPECT_FALSE(control.backups[0].remote);
  EXPECT_EQ(control.calls[yol::kSetBackupFormat], 1);

  // Notify 16 with no units in all shows nothing (it divided by zero); with units, at
  // most 99 %.
  dlg->OnControlEvent(yol::kNotify, {16, 0, 7});
  EXPECT_EQ(dlg->ProgressValue(), 0);
  dlg->OnControlEvent(yol::kNotify, {16, 0, (4 << 16) | 1});
  EXPECT_EQ(dlg->ProgressValue(), 25);
  // The same bar shows the disk use of a status report; a total of 0 is not taken.
  dlg->OnControlEvent(yol::kChannelStatus, {0, 0, 1, 0, 0, 0, 0, 0, 0, 30 << 16, 0, 0});
  EXPECT_EQ(dlg->ProgressValue(), 25);
  dlg->OnControlEvent(yol::kChannelStatus, {0, 0, 1, 0, 0, 0, 0, 0, 0, (30 << 16) | 60, 0, 0});
  EXPECT_EQ(dlg->ProgressValue(), 50);

  // The positions of each channel over the range: 0-50 for the first, 50-100 for the second.
  std::vector<int> shown;
  auto positions = [&] {
    for (int i = 1; i <= 4; ++i) {
      dlg->OnControlEvent(yol::kNotify, {36, static_cast<LONG>(Start() + (End() - Start()) * i / 4), 0});
      if (dlg->BackupDialog()) shown.push_back(dlg->BackupDialog()->Progress()->value());
    }
  };
  positions();
  ASSERT_EQ(shown.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(shown[i], i == 0 ? 0 : shown[i - 1]);
    EXPECT_LE(shown[i], 50);
  }
  EXPECT_EQ(shown[3], shown[2]);  // the end stops the channel
  ASSERT_EQ(control.backups.size(), 2u);
  EXPECT_TRUE(control.backups[1].folder.isEmpty());  // stopped with zeros
  dlg->OnControlEvent(yol::kNotify, {16, 0, (4 << 16) | 3});
  ASSERT_EQ(dlg->ProgressValue(), 75);
  dlg->OnControlEvent(yol::kNotify, {35, 0, 0});
  // The next channel starts once playback has stopped.
  ASSERT_TRUE(RunUntil([&] { return control.backups.size() == 3u; }));
  EXPECT_EQ(control.backups[2].channel, 2);
  EXPECT_EQ(dlg->ProgressValue(), 0);  // the next channel's units count from 0
  shown.clear();
  positions();
  ASSERT_EQ(shown.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(shown[i], i == 0 ? 50 : shown[i - 1]);
    EXPECT_LE(shown[i], 100);
  }
  EXPECT_TRUE(boxes.texts.empty());
  dlg->OnControlEvent(yol::kNotify, {35, 0, 0});
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
  EXPECT_FALSE(dlg->Backup().running);

  // Again, the first channel ending with a negative status: the run is no success.
  boxes.texts.clear();
  MarkAndRecord();
  ASSERT_FALSE(HasFatalFailure());
  dlg->BackupDialog()->OnOk();
  ASSERT_TRUE(RunUntil([&] { return control.backups.size() == 5; }));
  dlg->OnControlEvent(yol::kNotify, {35, 0, -2});
  ASSERT_TRUE(RunUntil([&] { return control.backups.size() == 6u; }));
  EXPECT_EQ(control.backups[5].channel, 2);
  dlg->OnControlEvent(yol::kNotify, {35, 2, 0});
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("Remote backup connection error.")}));
}

TEST_F(BackupRunTest, MarksPlacedOutBeforeInGiveTheRangeInOrder) {
  Boxes boxes;
  ConnectRecorder();
  ASSERT_FALSE(HasFatalFailure());
  MarkAndRecord(true);
  ASSERT_FALSE(HasFatalFailure());
  CDlgAviBackup* b = dlg->BackupDialog();
  const int step = 2 * (86400 / dlg->Slider().TrackWidth() + 1);
  EXPECT_LE(std::abs(b->StartPicker()->time().secsTo(QTime(10, 0, 0))), step);
  EXPECT_LE(std::abs(b->EndPicker()->time().secsTo(QTime(10, 5, 0))), step);
  b->OnOk();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
  EXPECT_TRUE(b->Running());
  EXPECT_EQ(b->ChannelMask(), 0x3u);
  EXPECT_LT(b->StartTime(), b->EndTime());
}

TEST_F(BackupRunTest, BusyAnswersAreRepeatedForEachChannel) {
  Boxes boxes;
  StartRemoteRun();
  ASSERT_FALSE(HasFatalFailure());
  // Channel 1 busy as often as a channel may be, then done; channel 2 busy once is asked
  // again too.
  for (int i = 0; i < kMaxBusyBackupRepeats; ++i) {
    dlg->OnControlEvent(yol::kBackupChannelDone, {0, 0, -4});
    ASSERT_TRUE(RunUntil([&] { return Remote().size() == size_t(i) + 2; }));
  }
  dlg->OnControlEvent(yol::kBackupChannelDone, {0, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return Remote().size() == kMaxBusyBackupRepeats + 2; }));
  EXPECT_EQ(Remote().back().channel, 1);
  dlg->OnControlEvent(yol::kBackupChannelDone, {1, 0, -4});
  ASSERT_TRUE(RunUntil([&] { return Remote().size() == kMaxBusyBackupRepeats + 3; }));
  EXPECT_EQ(Remote().back().channel, 1);
  EXPECT_EQ(dlg->Backup().pending, 0x2u);
  dlg->OnControlEvent(yol::kBackupChannelDone, {1, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
}

// A status report that drops the channels ends the run at once: the backup dialog closes
// and the run, with a channel never backed up, is reported as an error, not as success.
TEST_F(BackupRunTest, AChannelStatusThatDropsTheChannelsEndsTheRun) {
  Boxes boxes;
  StartRemoteRun();
  ASSERT_FALSE(HasFatalFailure());
  dlg->OnControlEvent(yol::kBackupTime, {0, static_cast<LONG>(Start() + (End() - Start()) / 2), 0, 0, 0});
  ASSERT_EQ(dlg->BackupDialog()->Progress()->value(), 25);
  // Status 1 stops the channel's backup: its end is asked for.
  dlg->OnControlEvent(yol::kChannelStatus, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0});
  ASSERT_EQ(Remote().size(), 2u);
  EXPECT_EQ(Remote()[1].channel, 0);
  EXPECT_EQ(Remote()[1].end, 0);
  // -4 (the device is busy) drops every channel: the dialog's progress starts again and
  // the run ends with channel 2 never backed up.
  QObject::connect(dlg->BackupDialog()->Progress(), &QProgressBar::valueChanged, [&](int v) {
    if (v == 0) boxes.texts.push_back(QStringLiteral("progress 0"));
  });
  dlg->OnControlEvent(yol::kChannelStatus, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, -4, 0});
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr && boxes.texts.size() >= 2; }))
      << "the run does not end";
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("progress 0"),
                                               QStringLiteral("Remote backup connection error.")}));
  EXPECT_FALSE(dlg->Backup().running);
  // The channel's end, which the control posts once its writer has stopped, changes
  // nothing any more.
  dlg->OnControlEvent(yol::kBackupChannelDone, {0, 0, -5});
  EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(BackupRunTest, CancelHalfWaySaysSoAndNamesThePartialFile) {
  Boxes boxes;
  StartRemoteRun();
  ASSERT_FALSE(HasFatalFailure());
  const QString file = Remote()[0].folder + QStringLiteral("CH01_20260312_100000.avi");
  control.texts[{yol::kGetBackupFiles, 0}] = QStringLiteral("95000\t") + file + u'\n';
  dlg->OnControlEvent(yol::kBackupTime, {0, static_cast<LONG>(Start() + (End() - Start()) / 3), 0, 0, 0});
  dlg->BackupDialog()->CancelButton()->click();
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr && !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("Backup cancelled.\nPartial file ") + file +
                                               QString::asprintf(": 00:01:35 of 00:%02d:%02d.",
                                                                 int(End() - Start()) / 60,
                                                                 int(End() - Start()) % 60)}));
  // Cancel before OK says nothing.
  boxes.texts.clear();
  ASSERT_TRUE(RunUntil([&] { return !dlg->Controller().State().Locked(); }));  // the search connections are back
  MarkAndRecord();
  ASSERT_FALSE(HasFatalFailure());
  dlg->BackupDialog()->CancelButton()->click();
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
  EXPECT_TRUE(boxes.texts.empty());
}

// A direct device's run cancelled half way: its channel's file is closed first, so that
// the cancel names it.
TEST_F(BackupRunTest, ADirectRunCancelledHalfWayNamesItsFile) {
  Boxes boxes;
  StartDirectRun();
  ASSERT_FALSE(HasFatalFailure());
  const QString file = control.backups[0].folder + QStringLiteral("CH01_20260312_100000.avi");
  control.texts[{yol::kGetBackupFiles, 0}] = QStringLiteral("61000\t") + file + u'\n';
  dlg->OnControlEvent(yol::kNotify, {36, static_cast<LONG>(Start() + (End() - Start()) / 4), 0});
  dlg->BackupDialog()->CancelButton()->click();
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
  ASSERT_GE(control.backups.size(), 2u);
  EXPECT_TRUE(control.backups[1].folder.isEmpty());  // the channel stopped
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Backup cancelled.\nPartial file ") + file +
                                        QStringLiteral(": 00:01:01 of ")))
      << boxes.texts[0].toStdString();
}

// A direct device whose connection goes half way through the first of two channels: the
// run ends by itself, without Cancel, its progress back at 0, as a failure naming the
// channel's partial file; the second channel never starts, and no lock stays on. The
// control tells the loss (Notify 2) and then ends the channel's writer as lost (Notify 35,
// -5); either alone ends the run too.
TEST_F(BackupRunTest, ADirectRunWhoseConnectionGoesEndsAsFailed) {
  struct Case {
    const char* name;
    std::vector<std::vector<LONG>> events;
    bool loss;  // the connection's loss is told: the program resets to stopped
  };
  const Case cases[] = {
      {"the loss, then the channel's end", {{2, 0, -2}, {35, 0, kBackupStatusConnectionLost}}, true},
      {"the loss alone", {{2, 0, -2}}, true},
      {"the channel's end as lost alone", {{35, 0, kBackupStatusConnectionLost}}, false},
  };
  Boxes boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg.reset();
    control.backups.clear();
    boxes.texts.clear();
    StartDirectRun();
    ASSERT_FALSE(HasFatalFailure());
    const QString file = control.backups[0].folder + QStringLiteral("CH01_20260312_100000.avi");
    control.texts[{yol::kGetBackupFiles, 0}] = QStringLiteral("61000\t") + file + u'\n';
    dlg->OnControlEvent(yol::kNotify, {36, static_cast<LONG>(Start() + (End() - Start()) / 4), 0});
    auto* progress = dlg->BackupDialog()->Progress();
    ASSERT_GT(progress->value(), 0);
    QObject::connect(progress, &QProgressBar::valueChanged, progress, [&](int v) {
      if (v == 0) boxes.texts.push_back(QStringLiteral("progress 0"));
    });
    for (const auto& e : c.events) dlg->OnControlEvent(yol::kNotify, e);
    ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; })) << "the run does not end";
    EXPECT_EQ(boxes.texts,
              (std::vector<QString>{QStringLiteral("progress 0"),
                                    QStringLiteral("Remote backup connection error.\nPartial file ") + file +
                                        QString::asprintf(": 00:01:01 of 00:%02d:%02d.", int(End() - Start()) / 60,
                                                          int(End() - Start()) % 60)}));
    // Channel 3 never started: after channel 1 only stops (zeros) were asked.
    for (size_t i = 1; i < control.backups.size(); ++i) EXPECT_TRUE(control.backups[i].folder.isEmpty()) << i;
    EXPECT_FALSE(dlg->Backup().running);
    EXPECT_FALSE(dlg->Connections().backupRunning);
    EXPECT_EQ(dlg->ProgressValue(), 0);
    EXPECT_FALSE(dlg->Controller().State().Locked());
    EXPECT_FALSE(dlg->Controller().State().CalendarClosed());
    if (c.loss) {
      EXPECT_TRUE(RunUntil([&] { return dlg->State().mode == 3; }));
    }
    // An end that the control posts late changes nothing any more.
    dlg->OnControlEvent(yol::kNotify, {35, 0, kBackupStatusConnectionLost});
    EXPECT_EQ(boxes.texts.size(), 2u);
  }
}

// A direct run never waits for an end that cannot come: a channel whose backup cannot
// start (no file) ends as failed at once; and an end that the stop of a cancel brings
// while the cancel's box is shown starts no further channel behind the closed dialog.
TEST_F(BackupRunTest, ADirectRunWaitsForNoEndThatCannotCome) {
  Boxes boxes;
  StartDirectRun();
  ASSERT_FALSE(HasFatalFailure());
  control.startBackupResult = 0;
  dlg->OnControlEvent(yol::kNotify, {35, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; })) << "the run does not end";
  EXPECT_EQ(boxes.texts, (std::vector<QString>{QStringLiteral("AVI file create failed"),
                                               QStringLiteral("Remote backup connection error.")}));
  EXPECT_FALSE(dlg->Connections().backupRunning);

  control.startBackupResult = 1;
  boxes.texts.clear();
  MarkAndRecord();
  ASSERT_FALSE(HasFatalFailure());
  const size_t before = control.backups.size();
  dlg->BackupDialog()->OnOk();
  ASSERT_TRUE(RunUntil([&] { return control.backups.size() == before + 1; }));
  // The cancel's stop closes channel 1's file; the control posts its end, which comes
  // while the cancel's box waits for the operator.
  const MessageBoxHandler counting = SetMessageBoxHandler([&](const QString& text, const QString&, BoxIcon) {
    boxes.texts.push_back(text);
    dlg->OnControlEvent(yol::kNotify, {35, 0, 0});
  });
  dlg->BackupDialog()->CancelButton()->click();
  ASSERT_TRUE(RunUntil([&] { return dlg->BackupDialog() == nullptr; }));
  SetMessageBoxHandler(counting);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Backup cancelled."))) << boxes.texts[0].toStdString();
  for (size_t i = before + 1; i < control.backups.size(); ++i)
    EXPECT_TRUE(control.backups[i].folder.isEmpty()) << "a channel started after the cancel";
  EXPECT_FALSE(dlg->Connections().backupRunning);
}

}  // namespace

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
