/*
 * Tells whether a text is new, checking and recording it under one lock.
 */
#include "stream/stream_statistics.hpp"

namespace quorvel::stream {

bool TextsTold::first_time(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (told_.contains(text)) return false;
  told_.insert_or_assign(text, true);
  return true;
}

}  // namespace quorvel::stream
