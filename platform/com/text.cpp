/*
 * Converts text between UTF-8, UTF-16 and one process-wide code page. UTF-8 and UTF-16 are
 * converted by hand, with each ill-formed part becoming U+FFFD. The code-page functions go through
 * iconv using UTF-16 in the host's own byte order, so the bytes match a std::u16string in memory.
 * The selected page is a name under a mutex that each conversion copies once at its start, so
 * SetAnsiCodePage can run alongside conversions. An empty name sends the code-page functions to
 * the UTF-8 converters.
 */
#include "platform/com/text.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/mutex.h"

namespace {

// Written by both decoders in place of each ill-formed part.
constexpr char16_t kReplacement = 0xFFFD;
// Longer names are refused. strnlen scans at most one character past this, so an unterminated or
// huge argument is never read to its end.
constexpr size_t kMaxCodePageName = 64;

// Emits one to four bytes by range. The caller passes a value below 0x110000. Surrogate values
// would be encoded as given, so Utf16ToUtf8 replaces lone ones first. Example U+00E9:
// 0xC0|(0xE9>>6)=0xC3, 0x80|(0xE9&0x3F)=0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Example U+1F600: after subtracting 0x10000 it is 0xF600, and 0xF600>>10=0x3D gives 0xD83D.
// 0xF600&0x3FF=0x200 gives 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The code page in use; an empty name means UTF-8.
Mutex g_codePageMutex;
std::string g_codePage GUARDED_BY(g_codePageMutex);

// The copy lets the lock be released at once and keeps the name fixed for the whole conversion.
std::string CurrentCodePage() {
  MutexLock lock(g_codePageMutex);
  return g_codePage;
}

// Drops '-' and '_' and lower-cases ASCII, so "UTF-8", "utf_8" and "Utf8" all match, and so does
// the empty name.
bool IsUtf8Name(std::string_view name) {
  if (name.empty()) return true;
  std::string lower;
  for (char c : name) {
    if (c != '-' && c != '_') lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return lower == "utf8";
}

// Naming the byte order explicitly makes iconv's UTF-16 bytes match the char16_t layout of this
// host.
const char* HostUtf16Name() {
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// Runs iconv over the whole input. Whenever the input holds something the converter
// rejects, skip(position, bytesLeft) input bytes are passed over and `replacement` is
// appended instead.
template <class Skip>
std::string RunIconv(iconv_t cd, const char* in, size_t inSize, Skip skip, std::string_view replacement) {
  std::string out;
  char buffer[4096];
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = inSize;
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    // iconv advances inPtr and inLeft past what it consumed. Whatever it produced is kept before
    // the error is looked at.
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, sizeof(buffer) - outLeft);
    // Any result other than -1 means the remaining input was converted.
    if (rc != static_cast<size_t>(-1)) break;
    // The buffer filled up. The next pass starts with an empty buffer at the current input
    // position.
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut short by the end of the input.
    size_t count = skip(inPtr, inLeft);
    // A zero would loop forever and an oversized count would run past the input. Either one skips
    // the rest of the input.
    if (count == 0 || count > inLeft) count = inLeft;
    inPtr += count;
    inLeft -= count;
    out.append(replacement);
    // Returns the converter to its initial shift state, so conversion resumes cleanly after the
    // skipped bytes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state back to the initial one.
  char* outPtr = buffer;
  size_t outLeft = sizeof(buffer);
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, sizeof(buffer) - outLeft);
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // An upper bound on the size: each input byte yields at most one UTF-16 unit, since a four-byte
  // sequence yields two.
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    // Only the second byte gets narrower limits. The later continuation bytes are always 0x80 to
    // 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 would only start overlong forms, so they fall to the else branch. That branch
    // also takes stray continuation bytes and 0xF5 and above, one U+FFFD per byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;  // no overlong forms
      if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    // j ends one past the last byte accepted, or at the byte that failed.
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(utf8[j]);
      const unsigned char min = k == 0 ? lo : 0x80;
      const unsigned char max = k == 0 ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    // Example "E2 82 41": E2 and 82 are accepted, 41 fails, and one U+FFFD is written before 'A'
    // is decoded. "E0 80" gives two U+FFFD, since 80 fails for E0 and is then read as a lead byte.
    // A sequence cut off by the end gives one U+FFFD and stops.
    if (!ok) {
      // The bytes accepted so far form one maximal subpart; resume at the offending byte.
      out.push_back(kReplacement);
      i = j;
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // A lower bound: each unit becomes at least one byte.
  out.reserve(utf16.size());
  const size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // Example D83D DE00: (0x3D<<10)+0x200+0x10000 = 0x1F600.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// Null, empty or any UTF-8 spelling stores an empty name and returns true.
bool SetAnsiCodePage(const char* iconvName) {
  std::string name;
  bool ok = true;
  if (iconvName != nullptr) {
    const size_t length = strnlen(iconvName, kMaxCodePageName + 1);
    // Too long: name stays empty, so UTF-8 is selected and false is returned.
    if (length > kMaxCodePageName) {
      ok = false;
    } else if (!IsUtf8Name(std::string_view(iconvName, length))) {
      name.assign(iconvName, length);
      // Both directions must open, so a name iconv supports only one way is refused. The
      // descriptors are only a test and are closed at once.
      iconv_t to = iconv_open(name.c_str(), HostUtf16Name());
      iconv_t from = iconv_open(HostUtf16Name(), name.c_str());
      if (to == reinterpret_cast<iconv_t>(-1) || from == reinterpret_cast<iconv_t>(-1)) {
        ok = false;
        name.clear();
      }
      if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
      if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
    }
  }
  // Written on every path, so a failed call still leaves UTF-8 in force rather than the previous
  // page.
  MutexLock lock(g_codePageMutex);
  g_codePage = std::move(name);
  return ok;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  const std::string codePage = CurrentCodePage();
  if (codePage.empty()) return Utf16ToUtf8(text);
  // Each conversion has its own descriptor: an iconv_t is not safe to share.
  iconv_t cd = iconv_open(codePage.c_str(), HostUtf16Name());
  // If no descriptor can be opened, the text falls back to UTF-8 and no error is reported.
  if (cd == reinterpret_cast<iconv_t>(-1)) return Utf16ToUtf8(text);
  // A character the code page lacks is one '?', also when it takes a surrogate pair.
  auto skip = [](const char* p, size_t left) -> size_t {
    if (left >= 2 * sizeof(char16_t)) {
      char16_t unit[2];
      std::memcpy(unit, p, sizeof(unit));
      if (unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) return sizeof(unit);
    }
    return sizeof(char16_t);
  };
  // Sizes passed to iconv are in bytes, two per unit.
  std::string out = RunIconv(cd, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t), skip, "?");
  iconv_close(cd);
  return out;
}

std::u16string AnsiToUtf16(std::string_view text) {
  const std::string codePage = CurrentCodePage();
  if (codePage.empty()) return Utf8ToUtf16(text);
  iconv_t cd = iconv_open(HostUtf16Name(), codePage.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return Utf8ToUtf16(text);
  const char16_t replacement = kReplacement;
  const std::string bytes =
      RunIconv(cd, text.data(), text.size(), [](const char*, size_t) -> size_t { return 1; },
               std::string_view(reinterpret_cast<const char*>(&replacement), sizeof(replacement)));
  iconv_close(cd);
  // The bytes are host-order UTF-16, so half their count is the unit count.
  std::u16string out(bytes.size() / sizeof(char16_t), u'\0');
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(char16_t));
  return out;
}
