// The socket layer hands its events to the thread that runs a Qt event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "app_teardown.h"
#include "fresh_process.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], pelnor::testing::kAppTeardownFlag) == 0) {
    return pelnor::testing::DestroyAppWithWorkers(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], pelnor::testing::kStartWithoutDescriptorsFlag) == 0) {
    return pelnor::testing::StartWithoutDescriptors(argc, argv);
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
