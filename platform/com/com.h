// Core of the component object layer: interfaces, BSTR strings and VARIANT values.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/types.h"

struct IUnknown;
struct IDispatch;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    LONGLONG llVal;
    int16_t iVal;
    uint8_t bVal;
    int8_t cVal;
    uint16_t uiVal;
    ULONG ulVal;
    uint64_t ullVal;
    int intVal;
    unsigned uintVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    LONG* plVal;
    LONGLONG* pllVal;
    int16_t* piVal;
    uint8_t* pbVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    void* byref;
  };
};

struct DISPPARAMS {
  VARIANT* rgvarg;            // arguments, last one first
  DISPID* rgdispidNamedArgs;  // DISPIDs of the named arguments
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  HRESULT scode;
};

struct IConnectionPoint;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IDispatch : public IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, void** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT cNames, LCID lcid, DISPID* dispIds) = 0;
  virtual HRESULT Invoke(DISPID dispId, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};

struct IClassFactory : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct IConnectionPointContainer : public IUnknown {
  virtual HRESULT EnumConnectionPoints(void** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

struct IConnectionPoint : public IUnknown {
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(void** ppEnum) = 0;

 protected:
  ~IConnectionPoint() = default;
};

// ---- BSTR: UTF-16 text with its byte length stored in the 4 bytes before the first
// character and a NUL after the last; it may hold NULs of its own.

// Largest byte length a BSTR may have; longer requests give nullptr.
inline constexpr UINT kMaxBstrBytes = 0x7FFFFFF0u;

BSTR SysAllocString(LPCOLESTR text);  // nullptr in -> nullptr
// Copies `length` characters; a null text gives a zero-filled string of that length.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Copies `bytes` bytes (an odd count is kept); a null source gives zero bytes.
BSTR SysAllocStringByteLen(const char* source, UINT bytes);
// Replaces *target with a copy of text (which may point into *target). FALSE when target
// is null or memory runs out, *target then unchanged; TRUE otherwise.
int SysReAllocString(BSTR* target, LPCOLESTR text);
void SysFreeString(BSTR text);  // nullptr is fine
UINT SysStringLen(BSTR text);     // characters; 0 for nullptr
UINT SysStringByteLen(BSTR text);  // bytes; 0 for nullptr

BSTR SysAllocStringUtf8(std::string_view utf8);
std::string BstrToUtf8(BSTR text);  // the whole length, embedded NULs included

// ---- VARIANT

void VariantInit(VARIANT* v);
// Frees an owned BSTR, releases an owned interface, leaves what a VT_BYREF value points to
// alone; then sets VT_EMPTY. DISP_E_BADVARTYPE (v untouched) for a type it cannot free.
HRESULT VariantClear(VARIANT* v);
// Clears dst, then copies src into it: BSTRs are duplicated, interfaces AddRef'd, VT_BYREF
// pointers copied as they are.
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts src (dereferencing a VT_BYREF form) to `vt` into dst; dst may be src. Handles
// the integer types, VT_BOOL, VT_R4, VT_R8 and VT_BSTR (decimal text). Reals round half to
// even. VT_BOOL true becomes -1 (all bits set for an unsigned type), false 0; as text
// "-1"/"0"; text "True"/"False" (any case) is read as well as numbers.
// Out of range: DISP_E_OVERFLOW; anything else it cannot do: DISP_E_TYPEMISMATCH. dst is
// left as it was on failure. `flags` are accepted and ignored.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, WORD flags, VARTYPE vt);
