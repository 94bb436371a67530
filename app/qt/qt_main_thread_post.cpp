#include "app/qt/qt_main_thread_post.h"

#include <QMetaObject>
#include <QObject>

namespace pelnor {

QtMainThreadPost::QtMainThreadPost() : context_(std::make_unique<QObject>()) {}

// Deleting the context drops the events still queued for it.
QtMainThreadPost::~QtMainThreadPost() = default;

void QtMainThreadPost::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

}  // namespace pelnor
