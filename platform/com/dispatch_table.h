// Builds IDispatch::Invoke and IDispatch::GetIDsOfNames of an object from a table of its
// methods:
//
//   HRESULT Control::Add(LONG a, LONG b, LONG* sum);
//   static const DispatchTable<Control> kTable{
//       DispatchTable<Control>::Method(1, u"Add", &Control::Add)};
//   ... Invoke(...) { return kTable.Invoke(this, id, flags, params, result, argErr); }
//
// Parameters may be LONG, LONGLONG, BSTR (borrowed for the call: the method must not free
// it) or VARIANT* (the raw argument, for a method that inspects it itself). A last
// parameter of type LONG* or BSTR* is the [out, retval] value, returned as VT_I4 or
// VT_BSTR.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/com.h"

namespace com_detail {

// The argument a VT_BYREF|VT_VARIANT refers to, else the argument itself; nullptr when
// the reference is null or refers to another reference to a VARIANT.
inline const VARIANT* FollowVariantRef(const VARIANT* v) {
  // Anything that is not a reference to a VARIANT is used as it stands, including other VT_BYREF
  // types, which the coercers deal with.
  if (v->vt != (VT_BYREF | VT_VARIANT)) return v;
  const VARIANT* inner = v->pvarVal;
  // Only one level of indirection is followed. A reference to a reference gives nullptr, which
  // every caller turns into DISP_E_TYPEMISMATCH.
  if (inner == nullptr || inner->vt == (VT_BYREF | VT_VARIANT)) return nullptr;
  return inner;
}

// An integer parameter takes every integer type, VT_BOOL and VT_R8, or a reference to one.
inline HRESULT CoerceInteger(const VARIANT* arg, VARTYPE to, VARIANT* out) {
  const VARIANT* v = FollowVariantRef(arg);
  if (v == nullptr) return DISP_E_TYPEMISMATCH;
  // VT_BYREF is masked off so that a VT_BYREF|VT_I4 argument passes this check; VariantChangeType
  // then converts from the referenced value.
  switch (static_cast<VARTYPE>(v->vt & ~VT_BYREF)) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    // Strings, dates and other types are refused rather than converted, so passing "12" for a LONG
    // gives DISP_E_TYPEMISMATCH.
    case VT_BOOL: case VT_R8:
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // out starts as VT_EMPTY. A value outside the target range, such as 3e10 for VT_I4, fails with
  // the conversion's own error, which is returned unchanged.
  VariantInit(out);
  return VariantChangeType(out, v, 0, to);
}

// Any parameter type without a specialisation below is unsupported, and MethodShape turns that
// into a compile-time error.
template <class P>
struct DispArg {
  static constexpr bool kSupported = false;
  static constexpr bool kRetval = false;
};

template <>
struct DispArg<LONG> {
  static constexpr bool kSupported = true;
  static constexpr bool kRetval = false;
  LONG value = 0;
  HRESULT Load(VARIANT* arg) {
    VARIANT v;
    const HRESULT hr = CoerceInteger(arg, VT_I4, &v);
    // v is read only after a successful conversion, so value stays 0 on failure. An integer result
    // holds no resources to clear.
    if (SUCCEEDED(hr)) value = v.lVal;
    return hr;
  }
  LONG Get() { return value; }
};

template <>
struct DispArg<LONGLONG> {
  static constexpr bool kSupported = true;
  static constexpr bool kRetval = false;
  LONGLONG value = 0;
  HRESULT Load(VARIANT* arg) {
    VARIANT v;
    const HRESULT hr = CoerceInteger(arg, VT_I8, &v);
    if (SUCCEEDED(hr)) value = v.llVal;
    return hr;
  }
  LONGLONG Get() { return value; }
};

template <>
struct DispArg<BSTR> {
  static constexpr bool kSupported = true;
  static constexpr bool kRetval = false;
  BSTR value = nullptr;
  bool owned = false;  // made from an argument of another type
  DispArg() = default;
  DispArg(const DispArg&) = delete;
  DispArg& operator=(const DispArg&) = delete;
  // Only a string this object made is freed; a borrowed BSTR still belongs to the caller's
  // VARIANT.
  ~DispArg() {
    if (owned) SysFreeString(value);
  }
  HRESULT Load(VARIANT* arg) {
    const VARIANT* v = FollowVariantRef(arg);
    if (v == nullptr) return DISP_E_TYPEMISMATCH;
    // Unlike the integer case, the switch includes VT_BYREF, so a by-reference string is read
    // through its pointer without conversion.
    switch (v->vt) {
      case VT_BSTR:
        value = v->bstrVal;
        return S_OK;
      case VT_BYREF | VT_BSTR:
        if (v->pbstrVal == nullptr) return DISP_E_TYPEMISMATCH;
        value = *v->pbstrVal;
        return S_OK;
      // A missing or null argument reaches the method as a null BSTR.
      case VT_EMPTY:
      case VT_NULL:
        value = nullptr;
        return S_OK;
      default: {
        VARIANT text;
        VariantInit(&text);
        // Numbers, booleans and other types are converted into a new string that this object owns.
        // The destructor frees it once the call has returned.
        const HRESULT hr = VariantChangeType(&text, v, 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        value = text.bstrVal;
        owned = true;
        return S_OK;
      }
    }
  }
  BSTR Get() { return value; }
};

template <>
struct DispArg<VARIANT*> {
  static constexpr bool kSupported = true;
  static constexpr bool kRetval = false;
  VARIANT* value = nullptr;
  HRESULT Load(VARIANT* arg) {
    // The VARIANT is passed as the caller sent it, references included, and is never rejected.
    value = arg;
    return S_OK;
  }
  VARIANT* Get() { return value; }
};

template <>
struct DispArg<LONG*> {
  static constexpr bool kSupported = true;
  static constexpr bool kRetval = true;
  LONG value = 0;
  // The method writes into value, which this holder keeps; Store copies it into the result
  // afterwards.
  LONG* Get() { return &value; }
  void Store(HRESULT hr, VARIANT* result) {
    // After a failed call, result stays VT_EMPTY, as Invoke set it.
    if (result == nullptr || FAILED(hr)) return;
    result->vt = VT_I4;
    result->lVal = value;
  }
};

template <>
struct DispArg<BSTR*> {
  static constexpr bool kSupported = true;
  static constexpr bool kRetval = true;
  BSTR value = nullptr;
  DispArg() = default;
  DispArg(const DispArg&) = delete;
  DispArg& operator=(const DispArg&) = delete;
  ~DispArg() { SysFreeString(value); }  // unless handed to the caller
  BSTR* Get() { return &value; }
  // Ownership of the string moves to the caller's VARIANT, and value is cleared so the destructor
  // does not free it. After a failure, the destructor frees whatever the method left in value.
  void Store(HRESULT hr, VARIANT* result) {
    if (result == nullptr || FAILED(hr)) return;
    result->vt = VT_BSTR;
    result->bstrVal = value;
    value = nullptr;
  }
};

template <class... P>
struct MethodShape {
  static constexpr size_t kCount = sizeof...(P);
  // The trailing false keeps the array non-empty for a method with no parameters, where kCount is
  // 0, because a zero-length array is not allowed.
  static constexpr bool kRetvalFlags[kCount + 1] = {DispArg<P>::kRetval..., false};
  // For (LONG, BSTR*), kCount is 2 and kRetvalFlags is {false, true, false}, so kHasRetval is true
  // and kInputs is 1.
  static constexpr bool kHasRetval = kCount > 0 && kRetvalFlags[kCount - 1];
  static constexpr size_t kInputs = kHasRetval ? kCount - 1 : kCount;
  // A retval type before the last position is refused: (LONG*, LONG) has kInputs 2 and flag 0 set,
  // so kValid is false.
  static constexpr bool RetvalOnlyLast() {
    for (size_t i = 0; i < kInputs; ++i) {
      if (kRetvalFlags[i]) return false;
    }
    return true;
  }
  static constexpr bool kValid = (DispArg<P>::kSupported && ...) && RetvalOnlyLast();
};

// Only ASCII letters fold, so any other character must match exactly.
inline char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Compares a caller's NUL-terminated name with a table name; stops at the first difference.
inline bool NameEquals(const OLECHAR* name, const char16_t* tableName) {
  size_t i = 0;
  for (; tableName[i] != 0; ++i) {
    // Testing name[i] for 0 first keeps the loop from reading past the end of a shorter caller
    // name.
    if (name[i] == 0 || AsciiLower(name[i]) != AsciiLower(tableName[i])) return false;
  }
  // The caller's name must end where the table name ends, so "Adder" does not match "Add".
  return name[i] == 0;
}

}  // namespace com_detail

template <class T>
class DispatchTable {
  using AnyMethod = HRESULT (T::*)();

 public:
  // Each row keeps its member pointer as raw bytes, so methods of different signatures share one
  // Entry type; call is the instantiation that knows the real signature.
  struct Entry {
    DISPID id = 0;
    const char16_t* name = nullptr;
    UINT paramCount = 0;  // without the retval
    HRESULT (*call)(const Entry&, T*, DISPPARAMS*, VARIANT*, UINT*) = nullptr;
    alignas(AnyMethod) unsigned char method[sizeof(AnyMethod)] = {};
  };

  template <class... P>
  static Entry Method(DISPID id, const char16_t* name, HRESULT (T::*fn)(P...)) {
    using Shape = com_detail::MethodShape<P...>;
    static_assert(Shape::kValid,
                  "parameters must be LONG, LONGLONG, BSTR or VARIANT*, optionally followed by a LONG* or "
                  "BSTR* retval");
    // Call copies the bytes back into a pointer of the same signature, which needs every member
    // function pointer of T to be this one size.
    static_assert(sizeof(fn) == sizeof(Entry::method), "member function pointers differ in size");
    Entry e;
    e.id = id;
    e.name = name;
    e.paramCount = static_cast<UINT>(Shape::kInputs);
    // Call<P...> is the only reader of method, so the stored bytes are always reinterpreted with
    // the type they came from.
    e.call = &Call<P...>;
    std::memcpy(e.method, &fn, sizeof(fn));
    return e;
  }

  DispatchTable(std::initializer_list<Entry> entries) : entries_(entries) {}

  HRESULT Invoke(T* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argErr) const {
    // result is emptied before any check, so every error return leaves it VT_EMPTY.
    if (result != nullptr) VariantInit(result);
    const Entry* e = Find(id);
    // A call without the DISPATCH_METHOD bit, such as a plain property get, gives
    // DISP_E_MEMBERNOTFOUND even when the id exists.
    if (e == nullptr || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (self == nullptr) return E_POINTER;
    const UINT count = params != nullptr ? params->cArgs : 0;
    const UINT named = params != nullptr ? params->cNamedArgs : 0;
    if (named > 0) return DISP_E_NONAMEDARGS;
    // Counts must match exactly, with no optional parameters, and the retval is not counted:
    // Add(a, b, &sum) takes cArgs 2.
    if (count != e->paramCount) return DISP_E_BADPARAMCOUNT;
    // With a non-zero count, rgvarg is indexed, so a null array is refused here.
    if (count > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
    return e->call(*e, self, params, result, argErr);
  }

  // names[0] is the member; further names (its parameters) are never known here.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    // Zero names succeed without reading names or ids.
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      // Every id starts as DISPID_UNKNOWN. For the names ("Add", "a"), ids become {1,
      // DISPID_UNKNOWN} and the result is DISP_E_UNKNOWNNAME, while ids[0] is still valid.
      ids[i] = DISPID_UNKNOWN;
      if (i == 0 && names[0] != nullptr) {
        // The search is linear, and the first entry with a matching name wins.
        for (const Entry& e : entries_) {
          if (e.name != nullptr && com_detail::NameEquals(names[0], e.name)) {
            ids[0] = e.id;
            break;
          }
        }
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  size_t size() const { return entries_.size(); }

  // With duplicate ids, the first entry in table order is the one called.
  const Entry* Find(DISPID id) const {
    for (const Entry& e : entries_) {
      if (e.id == id) return &e;
    }
    return nullptr;
  }

 private:
  template <class... P>
  static HRESULT Call(const Entry& e, T* self, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
    HRESULT (T::*fn)(P...);
    // This reverses the memcpy in Method, which restores the pointer with its real signature.
    std::memcpy(&fn, e.method, sizeof(fn));
    return CallWith<P...>(fn, self, params, result, argErr, std::index_sequence_for<P...>{});
  }

  template <class... P, size_t... I>
  static HRESULT CallWith(HRESULT (T::*fn)(P...), T* self, [[maybe_unused]] DISPPARAMS* params,
                          [[maybe_unused]] VARIANT* result, [[maybe_unused]] UINT* argErr,
                          std::index_sequence<I...>) {
    using Shape = com_detail::MethodShape<P...>;
    // There is one holder per parameter, retval included. All of them are destroyed when CallWith
    // returns, which frees converted strings and any unreturned retval string.
    std::tuple<com_detail::DispArg<P>...> args;
    HRESULT hr = S_OK;
    // Arguments arrive last one first: parameter I is rgvarg[cArgs - 1 - I].
    const bool loaded = (LoadArg<I, Shape::kInputs>(std::get<I>(args), params, argErr, &hr) && ...);
    // The method is not called when an argument fails to load; hr then holds that argument's
    // error.
    if (!loaded) return hr;
    hr = (self->*fn)(std::get<I>(args).Get()...);
    // Store writes the retval only when the method succeeded.
    if constexpr (Shape::kHasRetval) std::get<Shape::kCount - 1>(args).Store(hr, result);
    return hr;
  }

  template <size_t I, size_t Inputs, class Arg>
  static bool LoadArg(Arg& arg, DISPPARAMS* params, UINT* argErr, HRESULT* hr) {
    // The retval parameter sits at index kInputs and takes nothing from rgvarg.
    if constexpr (I >= Inputs) {
      return true;
    } else {
      // Inputs equals paramCount, which Invoke has matched to cArgs, so index stays inside rgvarg.
      const UINT index = static_cast<UINT>(Inputs - 1 - I);
      *hr = arg.Load(&params->rgvarg[index]);
      if (FAILED(*hr)) {
        if (argErr != nullptr) *argErr = index;
        return false;
      }
      return true;
    }
  }

  std::vector<Entry> entries_;
};
