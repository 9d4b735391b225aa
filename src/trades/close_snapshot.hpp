#pragma once

#include <string_view>

#include "runtime/task.hpp"

namespace quorvel::trades {

// Has the balance manager, once there is one, recalculate the snapshot of the
// current mode after a close; its outcome does not matter to the close.
runtime::Task<void> recalculate_snapshot_after_close(std::string_view tag);

}  // namespace quorvel::trades
