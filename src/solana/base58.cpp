#include "solana/base58.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "utils/log_text.hpp"
#include "utils/text.hpp"

namespace quorvel::solana {
namespace {

constexpr std::array<std::int8_t, 256> digit_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    table[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr std::array<std::int8_t, 256> kDigits = digit_table();

runtime::Error invalid_character(std::string_view text, std::size_t index) {
  char32_t code = 0;
  const std::size_t length = std::max<std::size_t>(1, utils::decode_utf8(text.substr(index), code));
  return runtime::make_error(fmt::format("provided string contained invalid character '{}' at byte {}",
                                utils::printable(text.substr(index, length)), index));
}

}  // namespace

std::string base58_encode(ByteView bytes) {
  const std::size_t zeros = static_cast<std::size_t>(
      std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }) - bytes.begin());
  // log(256) / log(58) is about 1.366: digits of the value, least significant last.
  std::vector<std::uint8_t> digits((bytes.size() - zeros) * 138 / 100 + 1, 0);
  std::size_t used = 0;
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    std::size_t j = 0;
    for (auto it = digits.rbegin(); (carry != 0 || j < used) && it != digits.rend(); ++it, ++j) {
      carry += 256U * *it;
      *it = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    used = j;
  }
  std::string out(zeros, '1');
  for (auto it = digits.end() - static_cast<std::ptrdiff_t>(used); it != digits.end(); ++it) {
    out.push_back(kBase58Alphabet[*it]);
  }
  return out;
}

runtime::Result<Bytes> base58_decode(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kDigits[static_cast<unsigned char>(text[i])] < 0) return invalid_character(text, i);
  }
  const std::size_t zeros = static_cast<std::size_t>(
      std::find_if(text.begin(), text.end(), [](char c) { return c != '1'; }) - text.begin());
  // log(58) / log(256) is about 0.733. The value is built in place after the
  // zero bytes, so that no other buffer ever holds it.
  const std::size_t room = (text.size() - zeros) * 733 / 1000 + 1;
  Bytes out(zeros + room, 0);
  const auto value = std::span(out).subspan(zeros);
  std::size_t used = 0;
  for (std::size_t i = zeros; i < text.size(); ++i) {
    unsigned carry = static_cast<unsigned>(kDigits[static_cast<unsigned char>(text[i])]);
    std::size_t j = 0;
    for (auto it = value.rbegin(); (carry != 0 || j < used) && it != value.rend(); ++it, ++j) {
      carry += 58U * *it;
      *it = static_cast<std::uint8_t>(carry % 256);
      carry /= 256;
    }
    used = j;
  }
  const std::size_t unused = room - used;
  std::memmove(value.data(), value.data() + unused, used);
  std::memset(value.data() + used, 0, unused);
  out.resize(zeros + used);
  return out;
}

}  // namespace quorvel::solana
