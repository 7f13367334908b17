// libsha1.so: the account login's password hash, loaded by the client at run time from
// the program's folder. HashString writes the SHA-1 of text as 40 lower-case hexadecimal
// digits, NUL-terminated UTF-16, into out (outBytes bytes, zeroed by the caller). Returns
// 1, or 0 when an argument is missing or out cannot hold the digits and the NUL.
#include <QCryptographicHash>

#include <cstddef>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int HashString(const char* text, char16_t* out, size_t outBytes) {
  constexpr size_t kDigits = 40;
  if (text == nullptr || out == nullptr || outBytes < (kDigits + 1) * sizeof(char16_t)) return 0;
  const QByteArray hex = QCryptographicHash::hash(QByteArray(text, static_cast<qsizetype>(std::strlen(text))),
                                                  QCryptographicHash::Sha1)
                             .toHex();
  for (size_t i = 0; i < kDigits; ++i) out[i] = static_cast<char16_t>(hex[static_cast<qsizetype>(i)]);
  out[kDigits] = 0;
  return 1;
}
