/*
 * Every BSTR here is one malloc block holding a 4-byte byte-length prefix, the characters and a
 * two-byte NUL; the BSTR handed out points just past the prefix, so SysFreeString and the length
 * readers step back by kPrefix to reach it. Each allocator ends in Allocate, which enforces
 * kMaxBstrBytes, and the UTF-8 helpers convert through UTF-16.
 */
#include "platform/com/com.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/text.h"

namespace {

// The byte length lives in the 4 bytes before the characters.
constexpr size_t kPrefix = sizeof(uint32_t);

BSTR Allocate(const void* source, uint64_t bytes) {
  // The cap keeps the byte count within the 32-bit prefix stored below.
  if (bytes > kMaxBstrBytes) return nullptr;
  // Prefix, the characters, and a whole OLECHAR NUL even after an odd byte count.
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const auto length = static_cast<uint32_t>(bytes);
  std::memcpy(block, &length, kPrefix);
  unsigned char* chars = block + kPrefix;
  if (source != nullptr) {
    if (bytes > 0) std::memcpy(chars, source, bytes);
  } else {
    // A null source gives a zero-filled block of the requested size.
    std::memset(chars, 0, bytes);
  }
  std::memset(chars + bytes, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(chars);
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (text == nullptr) return nullptr;
  uint64_t length = 0;
  while (text[length] != 0) {
    ++length;
    // Checked while counting, so a text longer than the cap gives nullptr before anything is
    // allocated.
    if (length * sizeof(OLECHAR) > kMaxBstrBytes) return nullptr;
  }
  return Allocate(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Widened first: a length of 0xFFFFFFFF becomes 0x1FFFFFFFE bytes instead of wrapping in UINT,
  // and Allocate then rejects it.
  return Allocate(text, uint64_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* source, UINT bytes) { return Allocate(source, bytes); }

int SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (target == nullptr) return 0;
  // Copy first: text may point into the string being replaced.
  BSTR copy = SysAllocString(text);
  // A null text legitimately gives a null copy; only a failed copy of a real text leaves *target
  // as it was.
  if (text != nullptr && copy == nullptr) return 0;
  SysFreeString(*target);
  *target = copy;
  return 1;
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  // Steps back over the prefix to the pointer malloc returned.
  std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const unsigned char*>(text) - kPrefix, kPrefix);
  return length;
}

// An odd byte count rounds down: 5 bytes give 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR SysAllocStringUtf8(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  // Checked before the UINT cast, so an oversized conversion cannot be truncated into a shorter
  // string.
  if (wide.size() > kMaxBstrBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
  if (text == nullptr) return std::string();
  return Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}
