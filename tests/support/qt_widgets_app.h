// A Qt widgets application object on the test's main thread, made once for the whole
// program (nothing when one exists already).
#pragma once

#include <QApplication>
#include <QCoreApplication>

namespace testing_support {

inline void WidgetsApp() {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

}  // namespace testing_support
