/*
 * Implements VariantInit, VariantClear, VariantCopy and VariantChangeType for scalar VARIANTs. A
 * conversion first uses Read to turn the source into a Scalar tagged by kind, following at most
 * one VT_BYREF|VT_VARIANT level. Convert then picks a helper by target type: ToWide and
 * StoreInteger for integers, then ToReal, ToBool or ToText. Text is parsed as a decimal number
 * whenever a numeric or boolean target needs it. The result is built in a temporary before dst is
 * cleared, so src and dst may be the same VARIANT.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/com/com.h"

namespace {

using Wide = __int128;  // holds every int64_t and uint64_t value exactly

enum class Kind { Empty, Null, Integer, Real, Bool, Text, Other };

// One scalar value read out of a VARIANT.
struct Scalar {
  // Other stands for interface pointers and error codes, which only convert to their own type.
  Kind kind = Kind::Other;
  VARTYPE vt = VT_EMPTY;  // its type, VT_BYREF removed
  Wide integer = 0;
  double real = 0;
  bool single = false;  // the real came from a VT_R4
  bool boolean = false;
  // Points into the source VARIANT, so a Scalar must not outlive it.
  BSTR text = nullptr;  // borrowed
};

template <class X>
X LoadAs(const void* p) {
  // Copying through memcpy reads a by-reference target without assuming alignment or breaking
  // aliasing rules.
  X value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// Reads src, following a VT_BYREF pointer and one VT_BYREF|VT_VARIANT level.
HRESULT Read(const VARIANT* src, Scalar* out, bool allowVariantRef = true) {
  const bool byref = (src->vt & VT_BYREF) != 0;
  const VARTYPE base = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  // Arrays are refused whether held directly or by reference.
  if (base & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  if (byref && src->byref == nullptr) return DISP_E_TYPEMISMATCH;
  if (byref && base == VT_VARIANT) {
    if (!allowVariantRef) return DISP_E_TYPEMISMATCH;
    // The false here refuses a second VT_BYREF|VT_VARIANT level, so chains and cycles of variant
    // references are never followed.
    return Read(src->pvarVal, out, false);
  }
  if (byref && (base == VT_EMPTY || base == VT_NULL)) return DISP_E_TYPEMISMATCH;
  // The union members share one address, so by value the first sizeof(X) bytes of llVal are the
  // active member.
  const void* p = byref ? src->byref : static_cast<const void*>(&src->llVal);
  out->vt = base;
  switch (base) {
    case VT_EMPTY: out->kind = Kind::Empty; return S_OK;
    case VT_NULL: out->kind = Kind::Null; return S_OK;
    case VT_I1: out->kind = Kind::Integer; out->integer = LoadAs<int8_t>(p); return S_OK;
    case VT_I2: out->kind = Kind::Integer; out->integer = LoadAs<int16_t>(p); return S_OK;
    case VT_I4: out->kind = Kind::Integer; out->integer = LoadAs<int32_t>(p); return S_OK;
    case VT_INT: out->kind = Kind::Integer; out->integer = LoadAs<int>(p); return S_OK;
    case VT_I8: out->kind = Kind::Integer; out->integer = LoadAs<int64_t>(p); return S_OK;
    case VT_UI1: out->kind = Kind::Integer; out->integer = LoadAs<uint8_t>(p); return S_OK;
    case VT_UI2: out->kind = Kind::Integer; out->integer = LoadAs<uint16_t>(p); return S_OK;
    case VT_UI4: out->kind = Kind::Integer; out->integer = LoadAs<uint32_t>(p); return S_OK;
    case VT_UINT: out->kind = Kind::Integer; out->integer = LoadAs<unsigned>(p); return S_OK;
    case VT_UI8: out->kind = Kind::Integer; out->integer = LoadAs<uint64_t>(p); return S_OK;
    case VT_R4: out->kind = Kind::Real; out->real = LoadAs<float>(p); out->single = true; return S_OK;
    case VT_R8: out->kind = Kind::Real; out->real = LoadAs<double>(p); return S_OK;
    // Any nonzero VARIANT_BOOL reads as true, not just VARIANT_TRUE.
    case VT_BOOL: out->kind = Kind::Bool; out->boolean = LoadAs<VARIANT_BOOL>(p) != 0; return S_OK;
    case VT_BSTR: out->kind = Kind::Text; out->text = LoadAs<BSTR>(p); return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_ERROR: out->kind = Kind::Other; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Longest text read as a number; anything longer is not one.
constexpr size_t kMaxNumberText = 400;

// Reads decimal text ("-12", "3.5", "1e3", surrounding blanks allowed) as an integer or a
// real. DISP_E_TYPEMISMATCH for anything else, DISP_E_OVERFLOW for a real out of range.
HRESULT ParseNumber(BSTR text, Scalar* out) {
  const UINT length = SysStringLen(text);
  // The text must fit the stack buffer below.
  if (length > kMaxNumberText) return DISP_E_TYPEMISMATCH;
  char ascii[kMaxNumberText + 1];
  size_t n = 0;
  for (UINT i = 0; i < length; ++i) {
    // Non-ASCII and embedded NUL make the text no number.
    if (text[i] >= 0x80 || text[i] == 0) return DISP_E_TYPEMISMATCH;
    ascii[n++] = static_cast<char>(text[i]);
  }
  size_t begin = 0, end = n;
  while (begin < end && IsSpace(ascii[begin])) ++begin;
  while (end > begin && IsSpace(ascii[end - 1])) --end;
  bool negative = false;
  size_t digits = begin;
  // The sign is taken here because std::from_chars rejects a leading '+'. The magnitude is then
  // parsed unsigned.
  if (digits < end && (ascii[digits] == '+' || ascii[digits] == '-')) {
    negative = ascii[digits] == '-';
    ++digits;
  }
  // A digit or '.' must follow. This refuses "inf", "nan" and "e5", which the floating-point parse
  // would otherwise treat differently, and refuses a second sign.
  if (digits >= end || !((ascii[digits] >= '0' && ascii[digits] <= '9') || ascii[digits] == '.')) {
    return DISP_E_TYPEMISMATCH;
  }
  uint64_t magnitude = 0;
  // Succeeds only when the whole rest is digits fitting uint64_t. "99999999999999999999" overflows
  // here and goes on to be read as the real 1e20.
  const auto [intEnd, intErr] = std::from_chars(ascii + digits, ascii + end, magnitude);
  if (intErr == std::errc() && intEnd == ascii + end) {
    out->kind = Kind::Integer;
    // A negated magnitude may lie below the int64_t range. StoreInteger then reports it as
    // DISP_E_OVERFLOW.
    out->integer = negative ? -static_cast<Wide>(magnitude) : static_cast<Wide>(magnitude);
    return S_OK;
  }
  double real = 0;
  const auto [realEnd, realErr] = std::from_chars(ascii + digits, ascii + end, real);
  // Trailing text such as "3.5x" or "0x10" leaves characters unread.
  if (realEnd != ascii + end) return DISP_E_TYPEMISMATCH;
  if (realErr == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (realErr != std::errc()) return DISP_E_TYPEMISMATCH;
  out->kind = Kind::Real;
  out->real = negative ? -real : real;
  return S_OK;
}

// Only the text's ASCII capitals are lowered, so word must be given in lower case.
bool EqualsIgnoringCase(BSTR text, const char* word) {
  const UINT length = SysStringLen(text);
  if (length != std::strlen(word)) return false;
  for (UINT i = 0; i < length; ++i) {
    char16_t c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// The 128-bit result lets StoreInteger range-check any source against any target. True becomes -1
// for signed targets and the target's maximum for unsigned ones, so VT_UI1 gets 255.
HRESULT ToWide(const Scalar& s, Wide* out, bool unsignedTarget, Wide unsignedMax) {
  switch (s.kind) {
    case Kind::Empty: *out = 0; return S_OK;
    case Kind::Integer: *out = s.integer; return S_OK;
    case Kind::Bool: *out = s.boolean ? (unsignedTarget ? unsignedMax : -1) : 0; return S_OK;
    case Kind::Real: {
      if (!std::isfinite(s.real)) return DISP_E_OVERFLOW;
      // The default rounding mode rounds halves to even, so 2.5 gives 2 and 3.5 gives 4.
      const double r = std::nearbyint(s.real);
      // Bounds are -2^63 and 2^64. Negative values cast through int64_t and others through
      // uint64_t, both exact for an integral value in range.
      if (r < -9223372036854775808.0 || r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
      *out = r < 0 ? static_cast<Wide>(static_cast<int64_t>(r)) : static_cast<Wide>(static_cast<uint64_t>(r));
      return S_OK;
    }
    case Kind::Text: {
      Scalar parsed;
      const HRESULT hr = ParseNumber(s.text, &parsed);
      if (FAILED(hr)) return hr;
      // Text is parsed and converted again, so "true" is a mismatch for integer targets.
      return ToWide(parsed, out, unsignedTarget, unsignedMax);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

template <class X>
HRESULT StoreInteger(const Scalar& s, X* field) {
  constexpr Wide lo = std::numeric_limits<X>::min();
  constexpr Wide hi = std::numeric_limits<X>::max();
  Wide value = 0;
  const HRESULT hr = ToWide(s, &value, !std::numeric_limits<X>::is_signed, hi);
  if (FAILED(hr)) return hr;
  // Example VT_UI1: 300 and -1 overflow, and true (255) fits.
  if (value < lo || value > hi) return DISP_E_OVERFLOW;
  *field = static_cast<X>(value);
  return S_OK;
}

HRESULT ToReal(const Scalar& s, double* out) {
  switch (s.kind) {
    case Kind::Empty: *out = 0; return S_OK;
    // Magnitudes above 2^53 may round to the nearest double.
    case Kind::Integer: *out = static_cast<double>(s.integer); return S_OK;
    case Kind::Real: *out = s.real; return S_OK;
    case Kind::Bool: *out = s.boolean ? -1.0 : 0.0; return S_OK;
    case Kind::Text: {
      Scalar parsed;
      const HRESULT hr = ParseNumber(s.text, &parsed);
      if (FAILED(hr)) return hr;
      return ToReal(parsed, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToBool(const Scalar& s, bool* out) {
  switch (s.kind) {
    case Kind::Empty: *out = false; return S_OK;
    case Kind::Integer: *out = s.integer != 0; return S_OK;
    // NaN compares unequal to zero and so reads as true.
    case Kind::Real: *out = s.real != 0; return S_OK;
    case Kind::Bool: *out = s.boolean; return S_OK;
    case Kind::Text: {
      // "true" and "false" in any ASCII case come first. Any other text must parse as a number,
      // where zero is false.
      if (EqualsIgnoringCase(s.text, "true")) {
        *out = true;
        return S_OK;
      }
      if (EqualsIgnoringCase(s.text, "false")) {
        *out = false;
        return S_OK;
      }
      Scalar parsed;
      const HRESULT hr = ParseNumber(s.text, &parsed);
      if (FAILED(hr)) return hr;
      return ToBool(parsed, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

BSTR AsciiToBstr(const char* text, size_t length) {
  OLECHAR wide[64];
  // 64 matches the buffer in ToText. Longer text yields null, which ToText reports as
  // E_OUTOFMEMORY.
  if (length > sizeof(wide) / sizeof(wide[0])) return nullptr;
  for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return SysAllocStringLen(wide, static_cast<UINT>(length));
}

HRESULT ToText(const Scalar& s, BSTR* out) {
  char buffer[64];
  std::to_chars_result r{buffer, std::errc()};
  switch (s.kind) {
    // An empty value becomes an allocated empty string, not null.
    case Kind::Empty: *out = SysAllocStringLen(nullptr, 0); return *out ? S_OK : E_OUTOFMEMORY;
    case Kind::Text:
      *out = SysAllocStringByteLen(reinterpret_cast<const char*>(s.text), SysStringByteLen(s.text));
      // A null source string yields a null result that still counts as success.
      return (*out || s.text == nullptr) ? S_OK : E_OUTOFMEMORY;
    case Kind::Integer:
      // Non-negative values go through uint64_t, so values above the int64_t maximum print in
      // full.
      if (s.integer < 0) {
        r = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<int64_t>(s.integer));
      } else {
        r = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<uint64_t>(s.integer));
      }
      break;
    case Kind::Real:
      if (s.single) {
        // Printing as float gives the shortest text that reads back as the same float, so 0.1f
        // prints "0.1".
        r = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<float>(s.real));
      } else {
        r = std::to_chars(buffer, buffer + sizeof(buffer), s.real);
      }
      break;
    // True prints as "-1", matching VARIANT_TRUE.
    case Kind::Bool: r = std::to_chars(buffer, buffer + sizeof(buffer), s.boolean ? -1 : 0); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (r.ec != std::errc()) return DISP_E_TYPEMISMATCH;
  *out = AsciiToBstr(buffer, static_cast<size_t>(r.ptr - buffer));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Convert(const Scalar& s, VARTYPE vt, VARIANT* out) {
  // out starts zeroed, and vt is set only on success, so a failed conversion leaves out with no
  // owned data.
  VariantInit(out);
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = StoreInteger(s, &out->cVal); break;
    case VT_I2: hr = StoreInteger(s, &out->iVal); break;
    case VT_I4: hr = StoreInteger(s, &out->lVal); break;
    case VT_INT: hr = StoreInteger(s, &out->intVal); break;
    case VT_I8: hr = StoreInteger(s, &out->llVal); break;
    case VT_UI1: hr = StoreInteger(s, &out->bVal); break;
    case VT_UI2: hr = StoreInteger(s, &out->uiVal); break;
    case VT_UI4: hr = StoreInteger(s, &out->ulVal); break;
    case VT_UINT: hr = StoreInteger(s, &out->uintVal); break;
    case VT_UI8: hr = StoreInteger(s, &out->ullVal); break;
    case VT_R8: hr = ToReal(s, &out->dblVal); break;
    case VT_R4: {
      double real = 0;
      hr = ToReal(s, &real);
      // Only finite values beyond float's range are refused. Infinities and NaN are stored as they
      // are.
      if (SUCCEEDED(hr) && std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
        hr = DISP_E_OVERFLOW;
      }
      out->fltVal = static_cast<float>(real);
      break;
    }
    case VT_BOOL: {
      bool value = false;
      hr = ToBool(s, &value);
      out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: hr = ToText(s, &out->bstrVal); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

// The by-value types this file handles. VT_VARIANT by value and all arrays are excluded.
bool IsPlainType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// A VT_BYREF value only refers to its target, so any target type is accepted.
bool IsKnownReference(VARTYPE vt) {
  if (!(vt & VT_BYREF)) return false;
  // VT_ARRAY is stripped too, so a reference to an array of plain types also counts as known.
  const VARTYPE base = static_cast<VARTYPE>(vt & ~(VT_BYREF | VT_ARRAY));
  return base == VT_VARIANT || IsPlainType(base);
}

}  // namespace

void VariantInit(VARIANT* v) {
  // Zeroes every byte of the VARIANT, and a null pointer is ignored.
  if (v != nullptr) std::memset(static_cast<void*>(v), 0, sizeof(*v));
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  // A reference does not own its target, so only the VARIANT itself is zeroed.
  if (IsKnownReference(v->vt)) {
    VariantInit(v);
    return S_OK;
  }
  // An unknown type is left untouched and reported.
  if (!IsPlainType(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal != nullptr) {
    // IDispatch derives from IUnknown alone, so both members point at the same object.
    IUnknown* unknown = v->vt == VT_DISPATCH ? static_cast<IUnknown*>(v->pdispVal) : v->punkVal;
    // Zeroing before Release means code run by Release that looks at v sees it already empty.
    VariantInit(v);
    unknown->Release();
    return S_OK;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  // Copying onto itself would free the source's string in VariantClear before it is copied.
  if (dst == src) return S_OK;
  if (!IsPlainType(src->vt) && !IsKnownReference(src->vt)) return DISP_E_BADVARTYPE;
  // A shallow copy. References keep their pointer and own nothing.
  VARIANT copy = *src;
  // The string is duplicated before dst is cleared, so a failed allocation leaves dst as it was.
  if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  const HRESULT hr = VariantClear(dst);
  if (FAILED(hr)) {
    // A failed clear of dst discards the duplicated string.
    if (copy.vt == VT_BSTR) SysFreeString(copy.bstrVal);
    return hr;
  }
  // References are added only after dst is cleared, so a failure takes no reference.
  if (copy.vt == VT_DISPATCH && copy.pdispVal != nullptr) copy.pdispVal->AddRef();
  if (copy.vt == VT_UNKNOWN && copy.punkVal != nullptr) copy.punkVal->AddRef();
  *dst = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, WORD flags, VARTYPE vt) {
  (void)flags;
  if (dst == nullptr || src == nullptr) return E_INVALIDARG;
  // Same plain type, so the conversion is a copy, including for interfaces and VT_NULL.
  if (vt == src->vt && IsPlainType(vt)) return VariantCopy(dst, src);
  Scalar value;
  HRESULT hr = Read(src, &value);
  if (FAILED(hr)) return hr;
  VARIANT result;
  // The target VT_EMPTY or VT_NULL, or a null, interface or error source, allows only the identity
  // conversion. Example: VT_I4 to VT_EMPTY fails.
  if (value.kind == Kind::Null || value.kind == Kind::Other || vt == VT_EMPTY || vt == VT_NULL) {
    // Only the identity conversion exists for these, as a copy of the referenced value.
    if (vt != value.vt) return DISP_E_TYPEMISMATCH;
    // By reference even a matching type is refused. VT_BYREF|VT_DISPATCH to VT_DISPATCH fails.
    if (src->vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
    return VariantCopy(dst, src);
  }
  hr = Convert(value, vt, &result);
  if (FAILED(hr)) return hr;
  // src may be dst: the result owns its own copy of any text by now.
  hr = VariantClear(dst);
  if (FAILED(hr)) {
    // The converted result may own a string, which is freed when dst can't be cleared.
    VariantClear(&result);
    return hr;
  }
  *dst = result;
  return S_OK;
}
