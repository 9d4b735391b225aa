#pragma once

#include <memory>

#include "notifications/notifier_module.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"

namespace quorvel::notifications::telegram {

// The notifier that trade notices go out with; empty until settings are
// installed. Readers copy the handle out, except the test command, which
// sends under the read lock.
runtime::AsyncRwLock<NotifierHandle>& telegram_notifier_cell();

runtime::Task<NotifierHandle> get_global_telegram_notifier();
runtime::Task<void> set_global_telegram_notifier(NotifierHandle notifier);

// Installs a notifier made from the saved settings, waiting for the cell
// without a bound. Always succeeds: missing settings show in its line only.
runtime::Task<runtime::Status> init_telegram_from_saved_config();

// The module as the trade-closed notification reaches it.
std::shared_ptr<const NotifierModule> telegram_notifier_module();

}  // namespace quorvel::notifications::telegram
