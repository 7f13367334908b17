// VARIANT values of each type for the tests, made as a caller makes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/com.h"

namespace com_test {

// VariantInit leaves the variant empty with no value; only the type tag is then set, and each
// maker below fills the one union member matching that tag.
inline VARIANT Make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
inline VARIANT I1(int8_t x) { VARIANT v = Make(VT_I1); v.cVal = x; return v; }
inline VARIANT I2(int16_t x) { VARIANT v = Make(VT_I2); v.iVal = x; return v; }
inline VARIANT I4(LONG x) { VARIANT v = Make(VT_I4); v.lVal = x; return v; }
inline VARIANT I8(LONGLONG x) { VARIANT v = Make(VT_I8); v.llVal = x; return v; }
inline VARIANT UI1(uint8_t x) { VARIANT v = Make(VT_UI1); v.bVal = x; return v; }
inline VARIANT UI4(ULONG x) { VARIANT v = Make(VT_UI4); v.ulVal = x; return v; }
inline VARIANT UI8(uint64_t x) { VARIANT v = Make(VT_UI8); v.ullVal = x; return v; }
inline VARIANT R4(float x) { VARIANT v = Make(VT_R4); v.fltVal = x; return v; }
inline VARIANT R8(double x) { VARIANT v = Make(VT_R8); v.dblVal = x; return v; }
// VT_BOOL holds VARIANT_TRUE (-1) or VARIANT_FALSE (0), not 1, so the bool is mapped explicitly.
inline VARIANT Bool(bool x) { VARIANT v = Make(VT_BOOL); v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return v; }
// VariantClear on this variant frees the string.
inline VARIANT Str(std::string_view utf8) { VARIANT v = Make(VT_BSTR); v.bstrVal = SysAllocStringUtf8(utf8); return v; }
// The tag is VT_BYREF combined with the pointed-to type, e.g. VT_BYREF | VT_I4 for a LONG*; target
// is not owned and must outlive the variant.
inline VARIANT Ref(VARTYPE vt, void* target) { VARIANT v = Make(static_cast<VARTYPE>(VT_BYREF | vt)); v.byref = target; return v; }

}  // namespace com_test
