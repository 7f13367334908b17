// Remote Setup of a direct device: the outside setup tool "libOvikSetup.so", loaded only
// from the program's own folder (never from the current folder or the library search
// path) and released after the call. A missing library or entry point does nothing.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace search {

inline constexpr char kOvikSetupLibrary[] = "libOvikSetup.so";
inline constexpr char kOvikSetupEntry[] = "OvikSetupRun";
// The address and the password are handed over in buffers of this many bytes.
inline constexpr int kOvikSetupFieldBytes = 260;

// The entry point: address, port, password, language code (0).
using OvikSetupRunFn = int (*)(const char* address, int port, const char* password, unsigned char language);

// Loads programDirectory/libOvikSetup.so (programDirectory must be absolute) and calls
// OvikSetupRun(address, port, password, 0) with the texts in the local 8-bit encoding,
// each cut to 259 bytes. False when the library or its entry point is missing.
bool RunOvikSetup(const QString& programDirectory, const QString& address, int port, const QString& password);

// Web setup of a camera or recorder (device class 1, 2 or 3).
enum class WebSetupStep { kOpen, kUnauthorized, kNothing };
struct WebSetupPlan {
  WebSetupStep step = WebSetupStep::kNothing;
  QUrl url;
};
// Only the user "admin" (any letter case) may open the pages ("Unauthorized ID" for any
// other); classes 2 and 3 ask webPort() for the device's web port, and a port of 0 or less
// opens nothing; an address that is no plain host name or IP literal opens nothing.
WebSetupPlan PlanWebSetup(const QString& userId, int deviceClass, const QString& address,
                          const std::function<int()>& webPort);

}  // namespace search
