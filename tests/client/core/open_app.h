// The client's application object as the tests open it: on a scratch folder's databases,
// with the test workbook, its bus and databases opened as start-up opens them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/core/app/yolpro_app.h"
#include "tests/client/core/test_support.h"

namespace client_test {

// Fails the current test when the bus or the settings database cannot be opened; callers
// wrap it in ASSERT_NO_FATAL_FAILURE.
inline void OpenTestApp(const DataDir& data, std::unique_ptr<client::CYolProApp>* app) {
  client::AppOptions options;
  options.programDir = data.Path();
  options.workbook = QStringLiteral(VMS_TEST_WORKBOOK);
  *app = std::make_unique<client::CYolProApp>(options);
  ASSERT_TRUE((*app)->InitLoopbackSockets());
  (*app)->OpenDatabases();
  ASSERT_TRUE((*app)->GroupInfoSet().session.IsOpen());
}

}  // namespace client_test
