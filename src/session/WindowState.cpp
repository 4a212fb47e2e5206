// SPDX-License-Identifier: MIT
#include "session/WindowState.h"

#include <algorithm>
#include <utility>

namespace tovela {

void WindowRequests::Push(const WindowRequest& request) {
  // Dropping any waiting request of the same kind before appending moves the newest one to the
  // back, so a replaced request loses its old place in the order.
  std::erase_if(pending_, [&](const WindowRequest& r) { return r.kind == request.kind; });
  pending_.push_back(request);
}

// Swaps in an empty vector, so requests pushed while the caller handles the returned batch wait
// for the next Take.
std::vector<WindowRequest> WindowRequests::Take() { return std::exchange(pending_, {}); }

const WindowRequest* WindowRequests::Find(WindowRequest::Kind kind) const {
  const auto it =
      std::find_if(pending_.begin(), pending_.end(), [&](const auto& r) { return r.kind == kind; });
  // The pointer stays valid only until the next Push or Take changes the vector.
  return it == pending_.end() ? nullptr : &*it;
}

}  // namespace tovela
