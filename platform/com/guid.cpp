/*
 * Converts GUIDs to and from their 38-character braced text, as UTF-16 for the COM-style functions
 * and as UTF-8 for the registry code. Format and Parse work on fixed offsets. The public functions
 * check lengths and pointers first, so Parse only ever reads positions 0 through 37.
 */
#include "platform/com/guid.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Fills out[0..37] with the braced text form.
void Format(const GUID& g, char* out) {
  // Format writes 38 characters and no terminator. StringFromGUID2 adds the NUL itself, and
  // GuidToString sizes its string to exactly 38.
  int pos = 0;
  auto put = [&](uint64_t value, int digits) {
    // Digits come out high nibble first: Data2 0x1A2B with 4 digits gives "1A2B".
    for (int i = digits - 1; i >= 0; --i) out[pos++] = kHex[(value >> (4 * i)) & 0xF];
  };
  out[pos++] = '{';
  put(g.Data1, 8);
  out[pos++] = '-';
  put(g.Data2, 4);
  out[pos++] = '-';
  put(g.Data3, 4);
  out[pos++] = '-';
  // The first two bytes of Data4 form the fourth group and the last six form the fifth, so the
  // groups have 8, 4, 4, 4 and 12 digits.
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out[pos++] = '-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out[pos++] = '}';
}

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// Parses the 38 characters given by at(i); at() is only asked for i < 38.
template <class At>
bool Parse(At at, GUID* out) {
  static constexpr int kDashes[] = {9, 14, 19, 24};
  if (at(0) != '{' || at(37) != '}') return false;
  for (int d : kDashes) {
    if (at(d) != '-') return false;
  }
  uint8_t bytes[16];
  int n = 0;
  // The loop walks the 32 hex digits in pairs and skips the dash positions; i advances by two for
  // each byte.
  for (int i = 1; i < 37 && n < 16; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) continue;
    const int hi = HexValue(at(i));
    const int lo = HexValue(at(i + 1));
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  if (n != 16) return false;
  GUID g;
  // Bytes are assembled big-endian, the order Format prints them in: text starting "{01020304-"
  // gives Data1 0x01020304.
  g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *out = g;
  return true;
}

}  // namespace

int StringFromGUID2(REFGUID guid, OLECHAR* buf, int cch) {
  // The buffer needs room for 38 characters and the NUL; with cch 38, nothing is written and 0 is
  // returned.
  if (buf == nullptr || cch < kGuidStringLength + 1) return 0;
  char text[kGuidStringLength];
  Format(guid, text);
  for (int i = 0; i < kGuidStringLength; ++i) buf[i] = static_cast<OLECHAR>(text[i]);
  buf[kGuidStringLength] = 0;
  return kGuidStringLength + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = IID_NULL;
  if (text == nullptr) return CO_E_CLASSSTRING;
  // Stop at the first NUL: never look past the caller's terminator.
  int length = 0;
  while (length <= kGuidStringLength && text[length] != 0) ++length;
  if (length != kGuidStringLength) return CO_E_CLASSSTRING;
  return Parse([text](int i) { return static_cast<char32_t>(text[i]); }, clsid) ? S_OK : CO_E_CLASSSTRING;
}

std::string GuidToString(const GUID& guid) {
  std::string out(kGuidStringLength, '\0');
  Format(guid, out.data());
  return out;
}

bool GuidFromString(std::string_view text, GUID* guid) {
  if (guid == nullptr || text.size() != static_cast<size_t>(kGuidStringLength)) return false;
  // The cast through unsigned char keeps bytes above 0x7F from becoming negative; HexValue rejects
  // them either way.
  return Parse([text](int i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); }, guid);
}
