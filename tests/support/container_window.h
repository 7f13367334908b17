// The window a test hosts a control in, as a client program's dialog does; destroyed with
// the test.
#pragma once

#include "platform/win/window.h"

namespace testing_support {

class ContainerWindow : public Window {
 public:
  ~ContainerWindow() override {
    if (Handle()) Destroy();
  }
};

}  // namespace testing_support
