/*
 * Keeps the lock as a function-local static, created once on first use.
 */
#include "app/initialization_lock.hpp"

namespace quorvel::app {

runtime::AsyncMutex<>& app_initialization_lock() {
  static runtime::AsyncMutex<> lock;
  return lock;
}

}  // namespace quorvel::app
