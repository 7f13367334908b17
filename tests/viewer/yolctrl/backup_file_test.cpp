// The backup file writer on real clips: a picture-size change inside the range closes the
// AVI file and starts the next one (an AVI header holds one size), each file read back by
// ffprobe with its own size, the rate of the time stamps and its pictures, and the
// recorded time of each as the writer reports it. A range that brings no key unit writes
// no file and ends as a failure of its own, never as done.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/recorder-sim/clip.h"
#include "tests/support/command_output.h"
#include "viewer/yolctrl/backup_file.h"

namespace {

// The clip's access units in Annex-B form.
std::vector<std::vector<uint8_t>> Units(const std::string& name, size_t limit) {
  const char* clips = std::getenv("VMS_CLIP_DIR");
  std::vector<std::vector<uint8_t>> out;
  if (!clips) return out;
  std::ifstream in(std::string(clips) + "/" + name, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto nals = recsim::SplitNalUnits(bytes.data(), bytes.size());
  for (const recsim::AccessUnit& au : recsim::GroupAccessUnits(bytes.data(), nals)) {
    std::vector<uint8_t> unit;
    for (const recsim::NalSpan& n : au.nals) {
      unit.insert(unit.end(), {0, 0, 0, 1});
      unit.insert(unit.end(), bytes.begin() + static_cast<ptrdiff_t>(n.offset),
                  bytes.begin() + static_cast<ptrdiff_t>(n.offset + n.size));
    }
    out.push_back(std::move(unit));
    if (out.size() >= limit) break;
  }
  return out;
}

// Whether an Annex-B unit holds an SPS.
bool HasSps(const std::vector<uint8_t>& u) {
  for (size_t i = 0; i + 3 < u.size(); ++i)
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1 && (u[i + 3] & 0x1F) == 7) return true;
  return false;
}

std::string Probe(const std::string& file) {
  return testing_support::ProbeVideo(file, "stream=width,height,nb_read_frames,r_frame_rate");
}

class BackupFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("VMS_CLIP_DIR"), nullptr) << "VMS_CLIP_DIR is not set: run tests/clips/make_clips.sh";
    dir_ = std::filesystem::temp_directory_path() / ("backup-file-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(BackupFileTest, ASizeChangeStartsTheNextAviFile) {
  const auto cif = Units("cif.h264", 60);
  const auto d1 = Units("d1.h264", 40);
  ASSERT_EQ(cif.size(), 60u);
  ASSERT_EQ(d1.size(), 40u);
  // 30 pictures a second by their RTP time stamps (90 kHz).
  yol::BackupFile file(dir_.string(), 2, 1773129600, yol::kBackupAvi);
  uint32_t t = 12345;
  for (const auto* clip : {&cif, &d1})
    for (const auto& u : *clip) ASSERT_TRUE(file.Add(u.data(), u.size(), t += 3000));
  ASSERT_TRUE(file.Finish());
  EXPECT_EQ(file.Status(), yol::kBackupDone);
  ASSERT_EQ(file.Files().size(), 2u);
  EXPECT_EQ(file.Files()[0], (dir_ / "CH03_20260310_080000.avi").string());
  EXPECT_EQ(file.Files()[1], (dir_ / "CH03_20260310_080000_2.avi").string());
  EXPECT_EQ(Probe(file.Files()[0]), "352,288,30/1,60");
  EXPECT_EQ(Probe(file.Files()[1]), "720,576,30/1,40");
  // The recorded time each file holds: its pictures at the stream's rate.
  const std::vector<yol::BackupFileLength> lengths = file.FileLengths();
  ASSERT_EQ(lengths.size(), 2u);
  EXPECT_EQ(lengths[0].path, file.Files()[0]);
  EXPECT_EQ(lengths[0].ms, 2000);
  EXPECT_EQ(lengths[1].ms, 1333);
}

TEST_F(BackupFileTest, ARangeWithoutAKeyUnitWritesNoFileAndIsNoSuccess) {
  const auto cif = Units("cif.h264", 60);
  ASSERT_EQ(cif.size(), 60u);
  ASSERT_TRUE(HasSps(cif[0]));
  // The pictures after the first key unit, up to the next one.
  std::vector<std::vector<uint8_t>> inter;
  for (size_t i = 1; i < cif.size() && !HasSps(cif[i]); ++i) inter.push_back(cif[i]);
  ASSERT_GT(inter.size(), 5u);
  struct Case {
    const char* name;
    const std::vector<std::vector<uint8_t>>* units;
    int format;
  } cases[] = {
      {"nothing at all", nullptr, yol::kBackupAvi},
      {"pictures without a key unit, AVI", &inter, yol::kBackupAvi},
      {"pictures without a key unit, NSF", &inter, yol::kBackupNsf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    yol::BackupFile file(dir_.string(), 0, 1773129600, c.format);
    uint32_t t = 0;
    if (c.units) {
      for (const auto& u : *c.units) ASSERT_TRUE(file.Add(u.data(), u.size(), t += 3000));
    }
    EXPECT_FALSE(file.Finish());
    EXPECT_EQ(file.Status(), yol::kBackupNoPictures);
    EXPECT_TRUE(file.Files().empty());
    EXPECT_TRUE(file.FileLengths().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CH01_20260310_080000.avi"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CH01_20260310_080000.nsf"));
  }
}

}  // namespace
