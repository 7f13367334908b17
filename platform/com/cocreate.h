// Creating objects of in-process servers found through the registry.
#pragma once

#include "platform/com/com.h"

// The exports an in-process server library provides.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
using PFN_DllInstall = HRESULT (*)(int bInstall, LPCOLESTR cmdLine);

// Counts calls per thread: S_OK for a thread's first, S_FALSE after. Nothing else.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Reads the default value of <progId>\CLSID. CO_E_CLASSSTRING when there is none or it is
// not a CLSID; E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// Loads the library named by the default value of CLSID\{clsid}\InprocServer32 (once per
// path: it stays loaded until CoFreeUnusedLibraries) and asks its DllGetClassObject.
// REGDB_E_CLASSNOTREG when the class is not registered or ctx lacks CLSCTX_INPROC_SERVER,
// CO_E_DLLNOTFOUND when the library does not load, CO_E_ERRORINDLL when it lacks the export.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, void* reserved, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID riid, void** ppv);
// Unloads every loaded server library whose DllCanUnloadNow returns S_OK.
void CoFreeUnusedLibraries();
