// The playback control library's server exports: class object, unload check, and
// registration in the machine or the user registry.
#include <string>

#include "platform/com/control_server.h"
#include "viewer/yolctrl/yol_ctrl.h"

namespace {

// AppID {5C2E7A41-8D0B-4F6E-9A37-2B1D4C6E8F90}
constexpr GUID kAppId = {0x5C2E7A41, 0x8D0B, 0x4F6E, {0x9A, 0x37, 0x2B, 0x1D, 0x4C, 0x6E, 0x8F, 0x90}};

const ControlClassInfo kClass{yol::CLSID_YolCtrl,
                              kAppId,
                              yol::LIBID_YolCtrlLib,
                              IID_IDispatch,
                              yol::DIID__DYolCtrlEvents,
                              yol::kYolProgId,
                              yol::kYolProgIdVersion,
                              "YolCtrl Control",
                              "YolCtrl",
                              "YolCtrl 1.0 type library",
                              "_DYolCtrl",
                              "_DYolCtrlEvents"};

}  // namespace

VMS_CONTROL_SERVER_EXPORTS(yol::CYolCtrl, yol::CLSID_YolCtrl, kClass)
