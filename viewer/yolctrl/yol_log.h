// The playback control's log: "vms.yolctrl". Warnings (a backup that failed or wrote no
// file, the engine's events that cannot be followed) are on by default; logins, losses,
// captions, layouts and each backup's files are written at info level
// (`vms.yolctrl.info=true`). Credentials are never written.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcYol)
