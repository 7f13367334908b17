// A SYSTEMTIME of a date and a time of day, as the operator's controls give it.
#pragma once

#include <cstdint>

#include "client/core/util/systemtime.h"

namespace testing_support {

inline SYSTEMTIME Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(m);
  st.wDay = static_cast<uint16_t>(d);
  st.wHour = static_cast<uint16_t>(hh);
  st.wMinute = static_cast<uint16_t>(mm);
  st.wSecond = static_cast<uint16_t>(ss);
  return st;
}

}  // namespace testing_support
