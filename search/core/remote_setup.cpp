/*
 * Holds two independent paths. RunOvikSetup loads the setup library from the program folder, looks
 * up its entry point, calls it once with fixed-size copies of the address and password, and
 * unloads it. PlanWebSetup decides from the user, device class and web port whether a setup page
 * should open and which URL. Opening the page is left to the caller.
 */
#include "search/core/remote_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <array>
#include <cstring>

#include "client/core/util/web_setup_url.h"
#include "search/core/connect_workers.h"

namespace search {
namespace {

// The buffer starts zeroed and at most 259 bytes are copied, so the last byte stays 0. Longer text
// is cut, possibly inside a multibyte character.
std::array<char, kOvikSetupFieldBytes> Field(const QString& text) {
  std::array<char, kOvikSetupFieldBytes> buffer{};
  const QByteArray bytes = text.toLocal8Bit();
  std::memcpy(buffer.data(), bytes.constData(),
              static_cast<size_t>(std::min<qsizetype>(bytes.size(), kOvikSetupFieldBytes - 1)));
  return buffer;
}

}  // namespace

bool RunOvikSetup(const QString& programDirectory, const QString& address, int port, const QString& password) {
  // Empty or relative folders are refused, so the library is never taken from the current folder.
  if (programDirectory.isEmpty() || !QDir::isAbsolutePath(programDirectory)) return false;
  const QString path = QDir(programDirectory).filePath(QString::fromLatin1(kOvikSetupLibrary));
  if (!QFileInfo(path).isFile()) return false;
  // A path with a "/" is opened as it is: dlopen does not search for it.
  void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    qCWarning(lcSearch, "%s cannot be loaded: %s", kOvikSetupLibrary, dlerror());
    return false;
  }
  auto run = reinterpret_cast<OvikSetupRunFn>(dlsym(library, kOvikSetupEntry));
  if (run == nullptr) {
    dlclose(library);
    return false;
  }
  const auto a = Field(address);
  const auto p = Field(password);
  run(a.data(), port, p.data(), 0);
  // The library is unloaded as soon as the call returns. The entry point's return value is unused.
  dlclose(library);
  return true;
}

WebSetupPlan PlanWebSetup(const QString& userId, int deviceClass, const QString& address,
                          const std::function<int()>& webPort) {
  if (userId.toLower() != QStringLiteral("admin")) return {WebSetupStep::kUnauthorized, QUrl()};
  // A class outside 1..3 returns the default plan, kNothing with an empty URL.
  if (deviceClass < 1 || deviceClass > 3) return {};
  int port = 0;
  if (deviceClass > 1) {
    // Class 1 uses port 0. A missing callback counts as port 0, so classes 2 and 3 then open
    // nothing.
    port = webPort ? webPort() : 0;
    if (port <= 0) return {};
  }
  const QUrl url = BuildWebSetupPage(deviceClass, address, port);
  if (url.isEmpty()) return {};
  return {WebSetupStep::kOpen, url};
}

}  // namespace search
