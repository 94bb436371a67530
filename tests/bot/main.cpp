// The bot driver's tests run the real client and Qt timers, which need an
// application object; the hand-over is set up here so that socket-free tests
// count as the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "icq/platform/main_thread.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  icq::detail::PrepareMainThreadHandOver();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
