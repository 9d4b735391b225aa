/*
 * A cursor over a borrowed view whose offset moves only when a read succeeds, so an error can name
 * the place where the failed read began.
 */
#include "solana/byte_reader.hpp"

#include <fmt/format.h>

#include "solana/short_vec.hpp"

namespace quorvel::solana {

runtime::Result<std::uint8_t> ByteReader::byte() {
  if (remaining() == 0) return runtime::make_error(fmt::format("unexpected end of data at offset {}", offset_));
  return data_[offset_++];
}

runtime::Result<ByteView> ByteReader::take(std::size_t count) {
  if (count > remaining()) {
    return runtime::make_error(
        fmt::format("unexpected end of data: {} bytes needed at offset {}, {} left", count, offset_, remaining()));
  }
  // Points into the caller's buffer without copying, so it is valid no longer than that buffer.
  const ByteView part = data_.subspan(offset_, count);
  offset_ += count;
  return part;
}

runtime::Result<std::uint16_t> ByteReader::short_vec() {
  runtime::Result<ShortVecValue> read = decode_short_vec(data_.subspan(offset_));
  if (!read.ok()) return runtime::make_error(fmt::format("{} at offset {}", read.error(), offset_));
  // Advances by the one to three bytes of the encoding, not by the value.
  offset_ += read->length;
  return read->value;
}

}  // namespace quorvel::solana
