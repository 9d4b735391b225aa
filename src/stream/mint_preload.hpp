#pragma once

#include "runtime/task.hpp"
#include "stream/stream_services.hpp"

namespace quorvel::stream {

// Fills an empty metadata mint set with the mints of the metadata table and
// of every stored trade; a failed query adds nothing. A set that holds any
// mint is left as it is. The set stays locked throughout.
runtime::Task<void> preload_metadata_mints(stream::metadata::MintSet& metadata_mints, TokenRowStore& tokens);

}  // namespace quorvel::stream
