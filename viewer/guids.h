// Fixed identifiers of the control library. They never change.
#pragma once

#include "platform/com/com.h"

// vms_ctrl class {C87420A3-502B-4DA7-AB5F-6377E814AECF}
inline constexpr CLSID CLSID_vms_ctrl = {
    0xC87420A3, 0x502B, 0x4DA7, {0xAB, 0x5F, 0x63, 0x77, 0xE8, 0x14, 0xAE, 0xCF}};
// Ivms_ctrl {1CC99E6F-E11A-4D8D-826C-E94CD85008D0}
inline constexpr IID IID_Ivms_ctrl = {
    0x1CC99E6F, 0xE11A, 0x4D8D, {0x82, 0x6C, 0xE9, 0x4C, 0xD8, 0x50, 0x08, 0xD0}};
// _Ivms_ctrlEvents {E66DAECD-7481-4198-9E6E-0369EA90D0C1}
inline constexpr IID DIID__Ivms_ctrlEvents = {
    0xE66DAECD, 0x7481, 0x4198, {0x9E, 0x6E, 0x03, 0x69, 0xEA, 0x90, 0xD0, 0xC1}};
// vms_libraryLib 1.0 {DDCF6DD9-8DB7-47C4-B826-AE22D9C101F8}
inline constexpr GUID LIBID_vms_libraryLib = {
    0xDDCF6DD9, 0x8DB7, 0x47C4, {0xB8, 0x26, 0xAE, 0x22, 0xD9, 0xC1, 0x01, 0xF8}};
// AppID {61D3C5B6-0147-4A77-91C3-5D75F207D9D9}
inline constexpr GUID APPID_vms_library = {
    0x61D3C5B6, 0x0147, 0x4A77, {0x91, 0xC3, 0x5D, 0x75, 0xF2, 0x07, 0xD9, 0xD9}};

inline constexpr char16_t kVmsProgId[] = u"vms_library.vms_ctrl";
inline constexpr char16_t kVmsProgIdVersion[] = u"vms_library.vms_ctrl.1";

// DISPIDs of the events interface.
enum : DISPID {
  DISPID_VMS_CTRL_EVENT = 1,
  DISPID_VMS_CTRL_CLICK = 2,
  DISPID_VMS_CTRL_DBLCLICK = 3,
};
