// The files of one channel's backup: access units as received (Annex-B H.264, no
// decoding) written by libavformat, AVI with the stream copied or NSF (the Annex-B stream
// itself).
//
// Names: "CH%02d_%04d%02d%02d_%02d%02d%02d" of the channel (from 1) and the range's start
// on the wall clock (WallClockOf), with ".avi" or ".nsf", in the folder given; an existing
// file is never overwritten: the name then gets "_2", "_3"... The folder's missing levels
// are created, nothing is written outside it.
//
// The AVI time base is the stream's picture rate, taken from the RTP time stamps of the
// first pictures; each picture is one step of it, so that gaps in the recording leave no
// empty time in the file. An AVI header holds one picture size: a size change closes the
// file and the next one starts with the new size.
//
// Not thread-safe: one writer thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yol {

enum BackupFormat : int { kBackupAvi = 0, kBackupNsf = 2 };

constexpr bool IsBackupFormat(int f) { return f == kBackupAvi || f == kBackupNsf; }

// BackupChannelDone's status values.
enum BackupStatus : int {
  kBackupDone = 0,
  kBackupFailed = -1,      // a file could not be created or written (full disk, size limit)
  kBackupBusy = -4,        // the device refused the range as busy
  kBackupConnectionLost = -5,
  kBackupNoPictures = -6,  // the range gave no key unit to begin a file with: no file
};

// The file name of a channel's backup without folder and without a "_n" suffix.
std::string BackupFileStem(int channel, int64_t start);

// The wall-clock time of a time t of the device's clock, which runs on standard time all
// year: an hour later while daylight saving is in effect, from its begin (the wall clock
// as clocks go forward) to its end (daylight time as clocks go back; both 0: none). A
// backup's files are named by the wall clock, the time the operator chose.
int64_t WallClockOf(int64_t t, int64_t dstBegin, int64_t dstEnd);

// A file of a backup and the recorded time it holds: its pictures at the stream's rate.
struct BackupFileLength {
  std::string path;
  int64_t ms = 0;
};

class BackupFile {
 public:
  BackupFile(std::string folder, int channel, int64_t start, int format);
  ~BackupFile();
  BackupFile(const BackupFile&) = delete;
  BackupFile& operator=(const BackupFile&) = delete;

  // Takes one access unit with its RTP time stamp (90 kHz). Units before the first one
  // with an SPS are skipped. false once a file could not be created or written; the
  // writer then stops (Status() is negative).
  bool Add(const uint8_t* unit, size_t length, uint32_t rtpTime);
  // Writes what is held and closes the file: false when that failed, or when no file was
  // written at all (Status() is then kBackupNoPictures).
  bool Finish();
  int Status() const { return m_status; }
  // The files written, in order.
  const std::vector<std::string>& Files() const { return m_files; }
  // The same with the recorded time each holds.
  std::vector<BackupFileLength> FileLengths() const;
  int64_t Pictures() const { return m_pictures; }

 private:
  struct Av;
  bool Open(int width, int height);
  bool WriteUnit(const uint8_t* unit, size_t length, bool key);
  bool Close();
  bool Fail(const char* what);
  bool FlushHeld();

  std::string m_folder;
  int m_channel;
  int64_t m_start;
  int m_format;
  int m_status = kBackupDone;
  int m_fps = 0;            // 0 until taken from the first time stamps
  int m_width = 0;          // the open file's picture size
  int m_height = 0;
  int64_t m_pictures = 0;   // pictures written, all files
  std::vector<std::string> m_files;
  std::vector<int64_t> m_filePictureCounts;  // pictures written, per file of m_files
  // Units held until the picture rate is known.
  struct Held {
    std::vector<uint8_t> bytes;
    uint32_t rtpTime;
  };
  std::vector<Held> m_held;
  size_t m_heldBytes = 0;
  std::unique_ptr<Av> m_av;
};

}  // namespace yol
