// The backup against a simulated recorder through the real playback control, on Qt's
// offscreen platform: the day is searched, a minute of two channels is marked and backed up
// from the backup dialog into the storage folder, and the run ends with "AVI backup
// success." and one AVI file per channel that ffprobe reads as H.264 with pictures. A
// recorder that drops its connections during the run ends it with "Remote backup
// connection error." and the partial file it left, with its recorded time; so does a
// channel status that makes the program drop the channels, and a cancel half way says
// that the run was cancelled and names the partial file. A channel whose range brings no
// picture writes no file and the run is no success. A direct device (login "sdvr") backs
// up channels 1 and 3 through its one connection, the first filling 0-50 %, the second
// 50-100 %; one that goes away half way ends the run with the error and its partial file.
// On the days daylight saving ends and begins, and on a day wholly in it, a recorder's and a
// direct device's files are named by the time chosen in the dialog, in either pass of the
// repeated hour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "client/core/util/message_box.h"
#include "tests/support/command_output.h"
#include "platform/win/instance.h"
#include "platform/win/window.h"
#include "search/ui/avi_backup_dialog.h"
#include "search/ui/gradient_progress.h"
#include "search/ui/search_dialog.h"
#include "search/core/search_strings.h"
#include "search/ui/search_widgets.h"
#include "tests/support/registered_control.h"
#include "tools/recorder-sim/simulator.h"
#include "viewer/yolctrl/yolctrl_ids.h"
#include "tests/search/search_test_support.h"

using namespace search;

using search_test::Today;

namespace {

constexpr int kWaitMs = 90000;

bool RunUntil(const std::function<bool()>& pred, int timeoutMs = kWaitMs) {
  return search_test::RunUntil(pred, timeoutMs);
}


// ffprobe's codec, format and counted pictures of a file ("h264,avi,N"), or its complaint.
std::string Probe(const std::string& file) {
  return testing_support::ProbeVideo(file, "stream=codec_name,nb_read_frames:format=format_name");
}

// An H.264 AVI file that ffprobe reads with more than minPictures pictures.
void ExpectH264Avi(const std::string& file, int minPictures) {
  const std::string probe = Probe(file);
  int pictures = 0;
  char codec[32] = {};
  ASSERT_EQ(std::sscanf(probe.c_str(), "%31[^,],%d", codec, &pictures), 2) << file << ": " << probe;
  EXPECT_STREQ(codec, "h264") << probe;
  EXPECT_GT(pictures, minPictures) << file;
  EXPECT_NE(probe.find("avi"), std::string::npos) << probe;
}

class BackupOnSimulator : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "search_backup_sim_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
    std::string error;
    ASSERT_TRUE(control_.Register(YOLCTRL_PATH, "search-backup", &error)) << error;
  }
  static void TearDownTestSuite() { control_.Release(); }

  void SetUp() override {
    const char* clips = getenv("VMS_CLIP_DIR");
    ASSERT_NE(clips, nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    ASSERT_TRUE(home_.isValid());
    setenv("VMS_INSTANCE_DIR", home_.path().toUtf8().constData(), 1);
    setenv("HOME", home_.path().toUtf8().constData(), 1);
    before_ = SetMessageBoxHandler([this](const QString& text, const QString&, BoxIcon) { boxes_.push_back(text); });
    // Channels 1 and 2 recorded 08:00-12:00 today.
    today_ = Today();
    config_.channels = 4;
    config_.version = 12;
    config_.clip = std::string(clips) + "/cif.h264";
    config_.archive.Add(0x3, today_ + 8 * 3600, today_ + 12 * 3600);
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  }

  void TearDown() override {
    dlg_.reset();
    sim_.Stop();
    SetMessageBoxHandler(before_);
    unsetenv("VMS_INSTANCE_DIR");
  }

  // The program started for the site, its day searched; a minute from 10:00 of channels 1
  // and 2 (the others unticked) is started from the backup dialog. On the day daylight
  // saving ends, secondPass ticks "DLS Endtime" for both times of the range.
  void StartBackup(const QString& user = QStringLiteral("admin"), uint32_t channels = 0x3,
                   QTime end = QTime(10, 1, 0), QTime from = QTime(10, 0, 0), bool secondPass = false) {
    StartItems start;
    start.result = CommandLineResult::kAccepted;
    start.site = SiteItems{QStringLiteral("Lobby"), QStringLiteral("127.0.0.1"), user,
                           QStringLiteral("1234"), sim_.RtspPort(), -1, 0};
    dlg_ = std::make_unique<COmbrelDlg>(start);
    dlg_->show();
    dlg_->InitDialog();
    if (user == QStringLiteral("sdvr")) {
      // The direct control does not send the search set-up (Notify 7) itself: the test
      // gives it once the device is in search mode.
      ASSERT_TRUE(RunUntil([&] { return dlg_->State().mode == 2; }));
      dlg_->OnControlEvent(yol::kNotify, {7, 0, 0});
    }
    // The marks wait for the day's result, which gives the transport back.
    ASSERT_TRUE(RunUntil([&] {
      return (dlg_->Slider().Table()[10][0] & 0xFFFF) == channels && !dlg_->Connections().AnyRunning() &&
             dlg_->State().transportEnabled;
    })) << "the day is not searched";
    const TimeLineView view = dlg_->Slider().View();
    dlg_->Slider().setValue(TimeToPosition(9, 50, 0, view, false));
    dlg_->Controller().OnMarkIn();
    dlg_->Slider().setValue(TimeToPosition(10, 10, 0, view, false));
    dlg_->Controller().OnMarkOut();
    dlg_->OnRecording();
    CDlgAviBackup* b = dlg_->BackupDialog();
    ASSERT_NE(b, nullptr);
    b->StartPicker()->setTime(from);
    b->EndPicker()->setTime(end);
    if (secondPass) {
      ASSERT_TRUE(!b->StartDlsBox()->isHidden() && b->StartDlsBox()->isEnabled()) << "no DLS Endtime box";
      ASSERT_TRUE(!b->EndDlsBox()->isHidden() && b->EndDlsBox()->isEnabled()) << "no DLS Endtime box";
      b->StartDlsBox()->click();
      b->EndDlsBox()->click();
    }
    for (int ch = 0; ch < 4; ++ch)
      if (!(channels & (1u << ch))) b->ChannelBox(ch)->click();
    QObject::connect(b->Progress(), &QProgressBar::valueChanged, [this](int v) {
      shown_.emplace_back(dlg_->Backup().current, v);
    });
    b->OkButton()->click();
    ASSERT_TRUE(b->Running());
    EXPECT_EQ(b->ChannelMask(), channels);
    folder_ = b->BackupFolder();
  }

  bool Ended() const { return !boxes_.empty() && dlg_->BackupDialog() == nullptr; }

  // Backups of channel 1 on the daylight-saving days of kDstNameCases, through a recorder
  // ("admin") or a direct device ("sdvr"): each file is named by the time chosen.
  void ExpectFilesNamedByTheChosenTime(const QString& user);

  // Waits until the first channel's file grows.
  bool FirstFileGrows() {
    return RunUntil([&] {
      const auto files = Files();
      return !files.empty() && std::filesystem::file_size(files[0]) > 0;
    });
  }

  // A line "Partial file PATH: HH:MM:SS of 00:01:00." that names file with the recorded
  // time ffprobe reads from it, less than the minute.
  static void ExpectPartialLine(const QString& line, const std::string& file) {
    int h = -1, m = -1, sec = -1;
    char path[1024] = {};
    ASSERT_EQ(std::sscanf(line.toStdString().c_str(), "Partial file %1023[^:]: %d:%d:%d of 00:01:00.", path, &h,
                          &m, &sec),
              4)
        << line.toStdString();
    EXPECT_EQ(std::string(path), file);
    const double seconds = std::atof(testing_support::ProbeVideo(file, "format=duration").c_str());
    EXPECT_GT(seconds, 0.0) << file;
    EXPECT_NEAR(h * 3600 + m * 60 + sec, seconds, 1.0) << line.toStdString();
    EXPECT_LT(seconds, 60.0);
  }

  // The run ended with one box: head, then the line of the one file written, partial.
  void ExpectEndWithPartialFile(const QString& head) {
    ASSERT_EQ(boxes_.size(), 1u);
    const QStringList lines = boxes_.front().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << boxes_.front().toStdString();
    EXPECT_EQ(lines[0], head);
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    ExpectPartialLine(lines[1], files[0]);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const QString& f : QDir(folder_).entryList(QDir::Files, QDir::Name))
      files.push_back((folder_ + u'/' + f).toStdString());
    return files;
  }

  static inline testing_support::RegisteredControl control_;
  QTemporaryDir home_;
  recsim::Simulator sim_;
  recsim::SiteConfig config_;
  int64_t today_ = 0;
  std::unique_ptr<COmbrelDlg> dlg_;
  std::vector<QString> boxes_;
  MessageBoxHandler before_;
  QString folder_;
  std::vector<std::pair<int, int>> shown_;  // the channel and the percentage shown
};

TEST_F(BackupOnSimulator, TwoChannelsGiveAviFilesThatFfprobeReads) {
  StartBackup();
  ASSERT_FALSE(HasFatalFailure());
  const SYSTEMTIME day = DateOf(today_);
  EXPECT_EQ(folder_, home_.path() + QString::asprintf("/Storage/Backup/Lobby/%d-%02d-%02d", day.wYear, day.wMonth, day.wDay));
  ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the backup does not end";
  EXPECT_EQ(boxes_, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  const std::string stamp = QString::asprintf("_%04d%02d%02d_100000.avi", day.wYear, day.wMonth, day.wDay).toStdString();
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string(), "CH01" + stamp);
  EXPECT_EQ(std::filesystem::path(files[1]).filename().string(), "CH02" + stamp);
  for (const std::string& f : files) ExpectH264Avi(f, 25 * 30);  // most of the minute at 25 pictures a second
  // The search connections are back once the run has ended.
  EXPECT_TRUE(RunUntil([&] { return !dlg_->Connections().AnyRunning() && dlg_->Connections().ConnectedMask() == 0xFu; }));
}

TEST_F(BackupOnSimulator, ADroppedConnectionEndsTheRunWithAnError) {
  StartBackup();
  ASSERT_FALSE(HasFatalFailure());
  // Once the first channel's file grows, the recorder drops every connection.
  ASSERT_TRUE(FirstFileGrows()) << "the backup does not start";
  sim_.DropConnections();
  ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the backup does not end";
  ASSERT_FALSE(boxes_.empty());
  for (const QString& b : boxes_) EXPECT_FALSE(b.startsWith(QStringLiteral("AVI backup success."))) << b.toStdString();
  // The error names the first channel's file, kept under its name, as partial with the
  // recorded time it holds, which ffprobe reads from the file.
  const QStringList lines = boxes_.front().split(u'\n');
  ASSERT_EQ(lines.size(), 2) << boxes_.front().toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("Remote backup connection error."));
  const auto files = Files();
  ASSERT_FALSE(files.empty());
  ExpectPartialLine(lines[1], files[0]);
}

// The device reports the channels busy (status -4): the program drops them, and the run
// ends at once rather than waiting for Cancel, as a failure with the partial file.
TEST_F(BackupOnSimulator, AChannelStatusThatDropsTheChannelsEndsTheRun) {
  StartBackup();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(FirstFileGrows()) << "the backup does not start";
  vmsproto::StatusRecord busy = sim_.Status(0);
  busy.status = static_cast<uint8_t>(-4);
  sim_.SetStatus(0, busy);
  ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the backup does not end";
  ExpectEndWithPartialFile(QStringLiteral("Remote backup connection error."));  // channel 2 never started
}

TEST_F(BackupOnSimulator, CancelHalfWaySaysSoAndNamesThePartialFile) {
  StartBackup();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(FirstFileGrows()) << "the backup does not start";
  dlg_->BackupDialog()->CancelButton()->click();
  ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the cancel does not end the run";
  ExpectEndWithPartialFile(QStringLiteral("Backup cancelled."));
  ASSERT_FALSE(HasFatalFailure());
  // The search connections are back once the run has ended.
  EXPECT_TRUE(RunUntil([&] { return !dlg_->Connections().AnyRunning() && dlg_->Connections().ConnectedMask() == 0xFu; }));
}

// Channel 2's recording begins after the range (within the same 15-second slot of the
// day table, so the dialog takes it): it brings no picture, writes no file, and the run
// is no success although channel 1's file is whole.
TEST_F(BackupOnSimulator, AChannelWithoutAPictureInTheRangeIsNoSuccess) {
  sim_.Stop();
  config_.archive = recsim::Archive();
  config_.archive.Add(0x1, today_ + 8 * 3600, today_ + 12 * 3600);
  config_.archive.Add(0x2, today_ + 10 * 3600 + 14, today_ + 12 * 3600);
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  StartBackup(QStringLiteral("admin"), 0x3, QTime(10, 0, 12));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the backup does not end";
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_.front(), QStringLiteral("Remote backup connection error.")) << boxes_.front().toStdString();
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string().substr(0, 5), "CH01_");
  ExpectH264Avi(files[0], 25 * 10);
}

TEST_F(BackupOnSimulator, ADirectDeviceBacksUpTwoChannelsInHalves) {
  sim_.Stop();
  config_.archive = recsim::Archive();
  config_.archive.Add(0x5, today_ + 8 * 3600, today_ + 12 * 3600);
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  // The direct device sends its recordings at their own pace: 20 s of each channel.
  StartBackup(QStringLiteral("sdvr"), 0x5, QTime(10, 0, 20));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the backup does not end";
  EXPECT_EQ(boxes_, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
  // Channel 1 fills up to half, channel 3 the rest.
  int first = 0, second = 0;
  for (auto [channel, percent] : shown_) {
    if (percent == 0) continue;
    if (channel == 0) {
      ++first;
      EXPECT_LE(percent, 50);
      EXPECT_EQ(second, 0) << "channel 1 after channel 3";
    } else {
      ++second;
      EXPECT_EQ(channel, 2);
      EXPECT_GE(percent, 50);
      EXPECT_LE(percent, 100);
    }
  }
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string().substr(0, 5), "CH01_");
  EXPECT_EQ(std::filesystem::path(files[1]).filename().string().substr(0, 5), "CH03_");
  for (const std::string& f : files) ExpectH264Avi(f, 25 * 10);
}

// A direct device that goes away during the run: the run ends by itself as a failure that
// names the first channel's partial file with the recorded time ffprobe reads from it;
// channel 3 never starts, and the program is stopped without a lock, as after a loss.
TEST_F(BackupOnSimulator, ADirectDeviceThatGoesEndsTheRunWithAnError) {
  sim_.Stop();
  config_.archive = recsim::Archive();
  config_.archive.Add(0x5, today_ + 8 * 3600, today_ + 12 * 3600);
  ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
  StartBackup(QStringLiteral("sdvr"), 0x5);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(FirstFileGrows()) << "the backup does not start";
  sim_.DropConnections();
  ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the backup does not end";
  ExpectEndWithPartialFile(QStringLiteral("Remote backup connection error."));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(std::filesystem::path(Files()[0]).filename().string().substr(0, 5), "CH01_");
  EXPECT_TRUE(RunUntil([&] { return dlg_->State().mode == 3; }));
  EXPECT_FALSE(dlg_->Controller().State().Locked());
  EXPECT_FALSE(dlg_->Connections().backupRunning);
  EXPECT_EQ(dlg_->ProgressValue(), 0);
}

// Today as a day of daylight saving, for a recorder whose clock runs on standard time all
// year: the day it ends (at 03:00 of daylight time, 02:00-03:00 runs twice), the day it
// begins (at 02:00, which becomes 03:00) or a day wholly in it. The other change lies on
// another day of the same year.
enum class DstDay { kEnd, kStart, kWhole };

void SetDstAround(recsim::Archive& archive, int64_t today, DstDay kind) {
  constexpr int64_t kDay = 86400, kHour = 3600;
  const int year = DateOf(today).wYear;
  auto inYear = [year](int64_t t) { return DateOf(t).wYear == year; };
  int64_t begin = 0, end = 0;
  switch (kind) {
    case DstDay::kEnd:
      end = today + 3 * kHour;
      begin = inYear(today - 30 * kDay) ? today - 30 * kDay + 2 * kHour : today + 30 * kDay + 2 * kHour;
      break;
    case DstDay::kStart:
      begin = today + 2 * kHour;
      end = inYear(today - 30 * kDay) ? today - 30 * kDay + 3 * kHour : today + 30 * kDay + 3 * kHour;
      break;
    case DstDay::kWhole:
      // Across the new year: in effect after its begin and before its end.
      if (inYear(today - 60 * kDay)) {
        begin = today - 30 * kDay + 2 * kHour;
        end = today - 60 * kDay + 3 * kHour;
      } else {
        begin = today + 60 * kDay + 2 * kHour;
        end = today + 30 * kDay + 3 * kHour;
      }
      break;
  }
  archive.SetDst({begin, end});
}

// A backup's file is named by the time the operator chose in the backup dialog, on the
// wall clock, whichever pass of the repeated hour it lies in and whether a recorder or a
// direct device (user) sends it, although the device is asked for its own clock's time.
struct DstNameCase {
  const char* what;
  DstDay day;
  QTime start;
  bool secondPass;
};
const DstNameCase kDstNameCases[] = {
    {"end day, daylight time before the repeated hour", DstDay::kEnd, QTime(1, 10, 0), false},
    {"end day, the repeated hour's first pass", DstDay::kEnd, QTime(2, 10, 0), false},
    {"end day, the repeated hour's second pass", DstDay::kEnd, QTime(2, 20, 0), true},
    {"end day, standard time after the change", DstDay::kEnd, QTime(10, 0, 0), false},
    {"start day, the hour after the skipped one", DstDay::kStart, QTime(3, 10, 0), false},
    {"a day wholly in daylight saving", DstDay::kWhole, QTime(10, 0, 0), false},
};

void BackupOnSimulator::ExpectFilesNamedByTheChosenTime(const QString& user) {
  const SYSTEMTIME day = DateOf(today_);
  for (const DstNameCase& c : kDstNameCases) {
    SCOPED_TRACE(c.what);
    sim_.Stop();
    config_.archive = recsim::Archive();
    SetDstAround(config_.archive, today_, c.day);
    // Channel 1 recorded from midnight to noon of the device's clock.
    config_.archive.Add(0x1, today_, today_ + 12 * 3600);
    ASSERT_TRUE(sim_.Start(config_)) << sim_.LastError();
    StartBackup(user, 0x1, c.start.addSecs(5), c.start, c.secondPass);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunUntil([&] { return Ended(); })) << "the backup does not end";
    EXPECT_EQ(boxes_, (std::vector<QString>{QStringLiteral("AVI backup success.")}));
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    const std::string chosen = QString::asprintf("CH01_%04d%02d%02d_%02d%02d%02d.avi", day.wYear, day.wMonth, day.wDay,
                                                 c.start.hour(), c.start.minute(), c.start.second())
                                   .toStdString();
    EXPECT_EQ(std::filesystem::path(files[0]).filename().string(), chosen);
    ExpectH264Avi(files[0], 25 * 2);
    dlg_.reset();
    boxes_.clear();
    shown_.clear();
    ASSERT_TRUE(QDir(folder_).removeRecursively());
  }
}

TEST_F(BackupOnSimulator, ARecordersFilesOnDaylightSavingDaysAreNamedByTheChosenTime) {
  ExpectFilesNamedByTheChosenTime(QStringLiteral("admin"));
}

TEST_F(BackupOnSimulator, ADirectDevicesFilesOnDaylightSavingDaysAreNamedByTheChosenTime) {
  ExpectFilesNamedByTheChosenTime(QStringLiteral("sdvr"));
}

}  // namespace

// Qt's widgets load fontconfig, which keeps its configuration until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
