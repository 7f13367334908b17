// A small container of the viewer control for the command line: creates the control by
// its ProgID through the COM layer, prints every event it fires, and drives it through
// dispatch only, as the clients do.
//
//   vms-probe [--connect HOST:PORT --user U --password W [--type T] [--live]] [--seconds S]
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ax/axhost.h"
#include "platform/com/cocreate.h"
#include "platform/com/text.h"
#include "platform/win/window.h"
#include "viewer/guids.h"

namespace {

struct Options {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  int type = 0;
  int mode = 0;
  double seconds = 0;
};

void Usage() {
  std::fprintf(stderr,
               "usage: vms-probe [--connect HOST:PORT --user U --password W [--type T] [--live]] [--seconds S]\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--connect") {
      if (!value(&v)) return false;
      const std::string hp = v;
      const size_t colon = hp.rfind(':');
      if (colon == std::string::npos || colon == 0) return false;
      o->host = hp.substr(0, colon);
      char* end = nullptr;
      const long port = std::strtol(hp.c_str() + colon + 1, &end, 10);
      if (*end || port <= 0 || port > 65535) return false;
      o->port = static_cast<int>(port);
    } else if (a == "--user") {
      if (!value(&v)) return false;
      o->user = v;
    } else if (a == "--password") {
      if (!value(&v)) return false;
      o->password = v;
    } else if (a == "--type") {
      if (!value(&v)) return false;
      o->type = std::atoi(v);
    } else if (a == "--live") {
      o->mode = 1;
    } else if (a == "--seconds") {
      if (!value(&v)) return false;
      o->seconds = std::atof(v);
      if (o->seconds < 0 || o->seconds > 86400) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The container's own window: the control's window is its child.
class ContainerWindow : public Window {
 public:
  ~ContainerWindow() override {
    if (Handle()) Destroy();
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, &opt)) {
    Usage();
    return 2;
  }
  QCoreApplication app(argc, argv);
  CoInitialize(nullptr);

  ContainerWindow container;
  const RECT rc{0, 0, 940, 520};
  if (!container.Create(nullptr, rc)) {
    std::fprintf(stderr, "vms-probe: cannot create the container window\n");
    return 1;
  }
  IDispatch* control = nullptr;
  HWND controlWnd = nullptr;
  HRESULT hr = AxCreateControl(kVmsProgId, container.Handle(), nullptr, rc, &control, &controlWnd);
  if (FAILED(hr)) {
    std::fprintf(stderr, "vms-probe: cannot create %s: 0x%08X (is the control registered?)\n",
                 Utf16ToUtf8(kVmsProgId).c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("control created: %s\n", Utf16ToUtf8(kVmsProgId).c_str());
  std::fflush(stdout);

  auto* sink = new AxEventSink(DIID__Ivms_ctrlEvents, [](DISPID id, const std::vector<LONG>& a) {
    if (id == DISPID_VMS_CTRL_EVENT && a.size() == 6) {
      std::printf("event code=%d site=%d p1=%d p2=%d p3=%d p4=%d\n", a[0], a[1], a[2], a[3], a[4], a[5]);
      if (a[0] == 1) std::printf("status site=%d code=%d\n", a[1], a[5]);
    } else if ((id == DISPID_VMS_CTRL_CLICK || id == DISPID_VMS_CTRL_DBLCLICK) && a.size() == 2) {
      std::printf("%s x=%d y=%d\n", id == DISPID_VMS_CTRL_CLICK ? "click" : "dblclick", a[0], a[1]);
    }
    std::fflush(stdout);
  });
  hr = sink->Advise(control);
  if (FAILED(hr)) std::fprintf(stderr, "vms-probe: cannot subscribe to events: 0x%08X\n", static_cast<unsigned>(hr));

  if (!opt.host.empty()) {
    BSTR addr = SysAllocStringUtf8(opt.host);
    BSTR user = SysAllocStringUtf8(opt.user);
    BSTR pwd = SysAllocStringUtf8(opt.password);
    VARIANT r;
    AxCall(control, 1, {AxLong(0), AxBstr(addr), AxLong(opt.port), AxBstr(user), AxBstr(pwd), AxLong(opt.type),
                        AxLong(opt.mode)},
           &r);
    SysFreeString(addr);
    SysFreeString(user);
    SysFreeString(pwd);
    VariantClear(&r);
  }

  QTimer::singleShot(static_cast<int>(opt.seconds * 1000), &app, &QCoreApplication::quit);
  app.exec();

  sink->Unadvise();
  sink->Release();
  AxDestroyControl(control);
  container.Destroy();
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::printf("control destroyed\n");
  return 0;
}
