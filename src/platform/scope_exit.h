// Runs an action when the scope that holds it ends, by whatever way out: a return, a break or an
// exception passing through. The action must not throw.
#pragma once

#include <utility>

namespace kestrawin {

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

}  // namespace kestrawin
