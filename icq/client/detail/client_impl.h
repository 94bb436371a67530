#pragma once
// Shared by the client's source files only.

#include <memory>
#include <utility>

#include "icq/client/icq_client.h"

namespace icq {

template <class Event, class... Args>
bool TICQClient::Raise(const Event& event, Args&&... args) {
  if (!event) return true;
  const std::weak_ptr<bool> alive = FAlive;
  // A copy: the handler may reassign its own slot or destroy the client.
  const Event handler = event;
  handler(this, std::forward<Args>(args)...);
  return !alive.expired();
}

}  // namespace icq
