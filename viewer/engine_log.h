// The engine's log: "vms.engine". Warnings (each cause of a failed or refused connection,
// with its site and stream) are on by default; connection status changes are written at
// info level and debug lines are off unless the rules enable them. Requests' texts,
// credentials and bodies are never written.
#pragma once

#include <QLoggingCategory>

namespace vms {
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
}  // namespace vms
