// The bot's driver runs its real client and Qt timers here, which need an
// application object on the thread that runs the tests. Started with
// kSaveBrainFlag, the executable is instead the child that the file tests kill
// in the middle of a save.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

#include "brain_save_child.h"
#include "icq/platform/main_thread.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], pelnor::testing::kSaveBrainFlag) == 0) {
    return pelnor::testing::SaveBrainChild(argc, argv);
  }
  QCoreApplication app(argc, argv);
  icq::detail::PrepareMainThreadHandOver();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
