// Feeds any text to the search program's reader of its command line (the items after the
// language), as another program or a user may pass it. What is accepted must be within
// the bounds the program relies on.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "search/core/search_logic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString rest = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  search::SiteItems items;
  if (search::ParseCommandRest(rest, &items) != search::CommandLineResult::kAccepted) return 0;
  if (items.port < 1 || items.port > 65535) __builtin_trap();
  if (items.playTime < 0 || items.address.size() > search::kMaxFieldChars ||
      items.password.size() > search::kMaxFieldChars)
    __builtin_trap();
  return 0;
}
