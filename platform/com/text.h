// Conversions between UTF-8, UTF-16 and the device-side "ANSI" code page.
#pragma once

#include <string>
#include <string_view>

// Ill-formed input (bad or truncated sequences, overlong forms, surrogates encoded in
// UTF-8, unpaired surrogates in UTF-16) becomes U+FFFD: one per maximal ill-formed subpart.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Selects the code page of text exchanged with devices by its iconv name ("CP1252", "GBK").
// Null or empty selects UTF-8, the default. An unknown name selects UTF-8 and returns false.
// Safe to call while other threads convert.
bool SetAnsiCodePage(const char* iconvName);
// Characters the code page cannot represent become '?'.
std::string Utf16ToAnsi(std::u16string_view text);
// Byte sequences that are not valid in the code page become U+FFFD.
std::u16string AnsiToUtf16(std::string_view text);
