// Snapshots of the display as BMP files: the time stamp texts, the folder chain, the
// writer, and the capture that the control runs on its window thread.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace vms {

class CVmsDisplay;

struct SnapshotTime {
  int year, month, day, hour, minute, second;
};

// Unix seconds to a calendar time, with no time-zone change.
SnapshotTime TimeToSystemTime(int64_t seconds);

// The time stamp of a snapshot: t (plus one hour when dlsFlag is 1) in one of the six
// formats (empty for any other); with dlsFlag 2 an apostrophe follows the hour.
std::string SnapshotTimeText(int32_t t, int dlsFlag, int format);

// Creates every folder along a path: at each '\' or '/' that does not follow ':', the text
// before it (errors are ignored). The last component is not created.
void CreateDirectories(const std::string& path);

// A 32-bit bottom-up BI_RGB bitmap file of the image: file header, information header,
// pixel rows.
std::vector<uint8_t> EncodeBmp(const QImage& image);

// The control's WM_USER+202 handler, in two steps. First the file: the default folder is
// made, then capturePath's folders and capturePath itself is the file; an empty path asks
// the operator (only where a dialog can be shown; dialogParent: the control's widget or
// null). False when there is no file to write.
bool SnapshotFile(const std::u16string& capturePath, int32_t t, void* dialogParent, std::string* file);
// Then the picture, written as a BMP. t and dlsFlag give the time stamp, none when both
// are 0. False when nothing was written.
bool WriteSnapshot(CVmsDisplay& display, const std::string& file, int32_t t, int dlsFlag, int timeFormat);

}  // namespace vms
