// The bot's driver runs its real client and Qt timers here, which need an
// application object on the thread that runs the tests.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "icq/net/detail/main_thread.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  icq::detail::PrepareMainThreadHandOver();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
