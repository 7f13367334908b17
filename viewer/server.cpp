// The library's server exports: class object, unload check, and registration in the
// machine or the user registry.
#include <string>

#include "platform/com/control_server.h"
#include "viewer/guids.h"
#include "viewer/vms_ctrl.h"

namespace {

const ControlClassInfo kClass{CLSID_vms_ctrl,
                              APPID_vms_library,
                              LIBID_vms_libraryLib,
                              IID_Ivms_ctrl,
                              DIID__Ivms_ctrlEvents,
                              kVmsProgId,
                              kVmsProgIdVersion,
                              "vms_ctrl Class",
                              "vms_library",
                              "vms_library 1.0 type library",
                              "Ivms_ctrl",
                              "_Ivms_ctrlEvents"};

}  // namespace

VMS_CONTROL_SERVER_EXPORTS(vms::Cvms_ctrl, CLSID_vms_ctrl, kClass)
