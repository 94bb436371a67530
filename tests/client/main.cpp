// The client's timer and the sockets of the end-to-end tests need a Qt
// application object whose thread runs the tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "app_exit.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], pelnor::testing::kClientOutlivesAppFlag) == 0) {
    return pelnor::testing::ClientOutlivesApp(argc, argv);
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
