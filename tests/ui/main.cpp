// The GUI tests need one QApplication for the whole run; they draw offscreen.
#include <QApplication>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELNOR_UNDER_TSAN
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(PELNOR_UNDER_TSAN)
// Qt is not built with the thread sanitizer, so the locks of its own worker threads
// (the raster engine fills large areas in parallel) are invisible to it; report
// only accesses made by our instrumented code.
extern "C" const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
