/*
 * Holds the registered notifier module in one process-wide cell; a cell not yet set reads as null,
 * just like a withdrawn module.
 */
#include "notifications/notifier_module.hpp"

#include "utils/cells.hpp"

namespace quorvel::notifications {
namespace {

constinit utils::SharedCell<std::shared_ptr<const NotifierModule>> NOTIFIER_MODULE;

}  // namespace

std::shared_ptr<const NotifierModule> get_notifier_module() { return NOTIFIER_MODULE.get().value_or(nullptr); }

void set_notifier_module(std::shared_ptr<const NotifierModule> module) { NOTIFIER_MODULE.set(std::move(module)); }

}  // namespace quorvel::notifications
