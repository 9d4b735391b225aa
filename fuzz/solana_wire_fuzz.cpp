// The Solana wire codecs and the RPC answer reader. The first byte picks
// the reader, the rest is its input. What decodes must encode to the same
// bytes: every reader takes only the canonical form and nothing after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "solana/base58.hpp"
#include "solana/base64.hpp"
#include "solana/short_vec.hpp"
#include "solana/transaction.hpp"
#include "utils/json/convert.hpp"

using namespace quorvel;
using solana::ByteView;

namespace {

std::string_view as_text(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The four-iterator form also compares lengths, so a matching prefix is not enough and two empty
// views are equal.
bool same(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Tests both directions on one input. Taken as text it may be refused, but if it decodes it must
// encode back exactly; taken as raw bytes it must survive the round trip whatever it holds, even
// when empty.
void base58(ByteView input) {
  if (auto decoded = solana::base58_decode(as_text(input)); decoded.ok()) {
    fuzz::check(solana::base58_encode(*decoded) == as_text(input), "Base58 text encodes back the same");
  }
  auto again = solana::base58_decode(solana::base58_encode(input));
  fuzz::check(again.ok() && same(*again, input), "Base58 bytes decode back the same");
}

void base64(ByteView input) {
  if (auto decoded = solana::base64_decode(as_text(input)); decoded.ok()) {
    fuzz::check(solana::base64_encode(*decoded) == as_text(input), "Base64 text encodes back the same");
  }
  auto again = solana::base64_decode(solana::base64_encode(input));
  fuzz::check(again.ok() && same(*again, input), "Base64 bytes decode back the same");
}

// Bytes after the length are allowed here, so only the first `decoded->length` bytes are compared.
// For 80 01 the value is 128 and both bytes must come back; if 85 00 were read as 5, the writer
// would give the single byte 05 and the comparison would fail.
void short_vec(ByteView input) {
  auto decoded = solana::decode_short_vec(input);
  if (!decoded.ok()) return;
  solana::Bytes written;
  fuzz::check(solana::append_short_vec(written, decoded->value).ok(), "a read length can be written");
  fuzz::check(same(written, input.first(decoded->length)), "a length is read from its minimal form only");
}

void transaction(ByteView input) {
  auto read = solana::deserialize_transaction(input);
  if (!read.ok()) return;
  auto written = solana::serialize_transaction(*read);
  fuzz::check(written.ok() && same(*written, input), "a read transaction writes back the same bytes");
}

// The message check comes before the encoding, so a decoded message that breaks its rules is
// reported as such and not as a failed write.
void message(ByteView input) {
  auto read = solana::deserialize_message(input);
  if (!read.ok()) return;
  fuzz::check(solana::check_message(*read).ok(), "a read message passes the message check");
  auto written = solana::serialize_message(*read);
  fuzz::check(written.ok() && same(*written, input), "a read message writes back the same bytes");
}

// Compares two readings of the same text. With exceptions turned off, a bad text gives a discarded
// value that can be tested instead of a throw. Texts the first reader refuses are not compared.
void rpc_answer(ByteView input) {
  auto read = utils::json::from_text<nlohmann::json>(as_text(input));
  if (!read.ok()) return;
  const nlohmann::json parsed = nlohmann::json::parse(as_text(input), nullptr, false);
  fuzz::check(!parsed.is_discarded(), "an RPC answer is one JSON value and nothing after it");
  fuzz::check(*read == parsed, "an RPC answer reads as the JSON it is");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The selector byte must exist before it is read, and `size - 1` would wrap round for an empty
  // input.
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  // The remainder sends every byte value to a reader: 9 goes to case 3, the transaction. A further
  // reader needs both a new case and a larger divisor, or it is not reached.
  switch (data[0] % 6) {
    case 0: base58(input); break;
    case 1: base64(input); break;
    case 2: short_vec(input); break;
    case 3: transaction(input); break;
    case 4: message(input); break;
    case 5: rpc_answer(input); break;
  }
  return 0;
}
