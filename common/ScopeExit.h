#pragma once
// Runs an action when the scope ends, however it ends: the one way cleanup is said once
// instead of in a handler and again after it.
#include <utility>

template <typename Action> class TScopeExit {
  public:
    explicit TScopeExit(Action action) : action_(std::move(action)) {}
    ~TScopeExit() { action_(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

  private:
    Action action_;
};
