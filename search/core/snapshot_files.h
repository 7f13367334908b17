// Where the search program keeps its pictures: the storage folder setting, the per-site
// folders under it, the snapshot's file name, and the private temporary file that the
// playback control writes a snapshot into.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "client/core/util/systemtime.h"

namespace search {

// The storage folder: the setting [Storage] Folder of the suite's settings file, or
// ~/Storage when it is not set.
QString StorageFolder();

// The site name as one folder name: separators and NUL become "_", and a name made only
// of dots ("." or "..") becomes as many "_". An empty name stays empty.
QString SiteFolderComponent(const QString& site);

// <storage folder>/<kind>/<site> ("Capture" or "Backup"), without a final separator.
QString SiteStorageFolder(const QString& kind, const QString& site);

// "%04d_%02d%02d_%02d%02d%02d" of the picture's time; with the repeated-hour flag a "'"
// follows the hour ("2024_0302_01'3015").
QString CaptureFileName(const SYSTEMTIME& time, bool repeatedHour);

// The temporary file a snapshot goes through: one per process and purpose, in a folder of
// this process only (mode 0700) that goes with the object. Other search programs and the
// main client each have their own.
class PrivateSnapshotFile {
 public:
  explicit PrivateSnapshotFile(const QString& name);
  // The file's path; "" when the private folder cannot be made.
  QString Path();
  // Makes the written file readable by its owner only (mode 0600); false when it is
  // missing.
  bool Seal();
  // Removes the file (the folder stays for the next picture).
  void Remove();

 private:
  QString m_name;
  std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace search
