// Base58, Base64 and compact-u16 against published vectors and their
// refusals; the random byte strings are compared with bs58 and Node in
// crosscheck_test.cpp.
#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "solana/base58.hpp"
#include "solana/base64.hpp"
#include "solana/hex.hpp"
#include "solana/short_vec.hpp"

namespace quorvel::solana {
namespace {

using test::from_hex;
using test::to_hex;

struct TextVector {
  const char* hex;
  const char* text;
};

struct Refusal {
  const char* text;
  const char* error;
};

void expect_vectors(std::span<const TextVector> vectors, std::string (*encode)(ByteView),
                    runtime::Result<Bytes> (*decode)(std::string_view)) {
  for (const TextVector& v : vectors) {
    EXPECT_EQ(encode(from_hex(v.hex)), v.text) << v.hex;
    runtime::Result<Bytes> decoded = decode(v.text);
    ASSERT_TRUE(decoded.ok()) << v.text << ": " << decoded.error();
    EXPECT_EQ(to_hex(*decoded), v.hex) << v.text;
  }
}

void expect_refusals(std::span<const Refusal> refusals, runtime::Result<Bytes> (*decode)(std::string_view)) {
  for (const Refusal& r : refusals) {
    runtime::Result<Bytes> decoded = decode(r.text);
    ASSERT_FALSE(decoded.ok()) << r.text;
    EXPECT_EQ(decoded.error(), r.error) << r.text;
  }
}

// The Bitcoin Base58 vectors (bs58's test set) and the leading zeros.
const TextVector kBase58Vectors[] = {
    {"", ""},
    {"00", "1"},
    {"0000", "11"},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    {"0000287fb4cd", "11233QC4"},
    {"ff", "5Q"},
};

TEST(Base58, PublishedVectorsEncodeAndDecode) { expect_vectors(kBase58Vectors, base58_encode, base58_decode); }

TEST(Base58, CharactersOutsideTheAlphabetFail) {
  const Refusal refusals[] = {
      {"0", "provided string contained invalid character '0' at byte 0"},
      {"3EO7m", "provided string contained invalid character 'O' at byte 2"},
      {"3EIm", "provided string contained invalid character 'I' at byte 2"},
      {"3El", "provided string contained invalid character 'l' at byte 2"},
      {" 3EFU7m", "provided string contained invalid character ' ' at byte 0"},
      {"3EFU7m\n", "provided string contained invalid character '\\n' at byte 6"},
      {"3EF+", "provided string contained invalid character '+' at byte 3"},
      {"3E\xc3\xa9", "provided string contained invalid character '\xc3\xa9' at byte 2"},
      {"3E\xff", "provided string contained invalid character '\\x{ff}' at byte 2"},
  };
  expect_refusals(refusals, base58_decode);
  EXPECT_FALSE(base58_decode(std::string("3E\0F", 4)).ok());
}

// RFC 4648 section 10, and bytes that use the last two symbols.
const TextVector kBase64Vectors[] = {
    {"", ""},
    {"66", "Zg=="},
    {"666f", "Zm8="},
    {"666f6f", "Zm9v"},
    {"666f6f62", "Zm9vYg=="},
    {"666f6f6261", "Zm9vYmE="},
    {"666f6f626172", "Zm9vYmFy"},
    {"fbff", "+/8="},
    {"00", "AA=="},
};

TEST(Base64, PublishedVectorsEncodeAndDecode) { expect_vectors(kBase64Vectors, base64_encode, base64_decode); }

TEST(Base64, OnlyTheCanonicalPaddedFormDecodes) {
  const Refusal refusals[] = {
      {"Zg", "invalid length 2: not a multiple of 4"},
      {"Zm8", "invalid length 3: not a multiple of 4"},
      {"Zg=", "invalid length 3: not a multiple of 4"},
      {"Zh==", "invalid padding or non-zero trailing bits"},
      {"Zm9=", "invalid padding or non-zero trailing bits"},
      {"Zg===", "invalid length 5: not a multiple of 4"},
      {"Zm9v====", "invalid padding or non-zero trailing bits"},
      {"Z===", "invalid padding or non-zero trailing bits"},
      {"Zg==Zg==", "invalid padding or non-zero trailing bits"},
      {"Zm=v", "invalid padding or non-zero trailing bits"},
      {" Zm9v", "invalid character ' ' at offset 0"},
      {"Zm9v ", "invalid character ' ' at offset 4"},
      {"Zm\n9v", "invalid character '\\n' at offset 2"},
      {"-_8=", "invalid character '-' at offset 0"},
      {"_w==", "invalid character '_' at offset 0"},
      {"AAECAwQFB\xe7" "cICQ==", "invalid character '\\x{e7}' at offset 9"},
      {"Zg=\xff", "invalid character '\\x{ff}' at offset 3"},
  };
  expect_refusals(refusals, base64_decode);
}

struct ShortVecVector {
  std::size_t value;
  const char* hex;
};

const ShortVecVector kShortVecVectors[] = {
    {0, "00"},       {1, "01"},         {127, "7f"},       {128, "8001"},     {255, "ff01"},
    {256, "8002"},   {16383, "ff7f"},   {16384, "808001"}, {32767, "ffff01"}, {65535, "ffff03"},
};

TEST(ShortVec, ValuesTakeOneToThreeBytesBothWays) {
  for (const ShortVecVector& v : kShortVecVectors) {
    Bytes out;
    ASSERT_TRUE(append_short_vec(out, v.value).ok());
    EXPECT_EQ(to_hex(out), v.hex) << v.value;
    const Bytes in = from_hex(std::string(v.hex) + "aa");  // a byte after the value stays unread
    runtime::Result<ShortVecValue> read = decode_short_vec(in);
    ASSERT_TRUE(read.ok()) << v.hex << ": " << read.error();
    EXPECT_EQ(read->value, v.value);
    EXPECT_EQ(read->length, in.size() - 1);
  }
}

TEST(ShortVec, NonMinimalLongAndOversizedFormsAreRefused) {
  struct Case {
    const char* hex;
    const char* error;
  } cases[] = {
      {"", "compact-u16 cut short"},
      {"80", "compact-u16 cut short"},
      {"ff80", "compact-u16 cut short"},
      {"8000", "compact-u16 not in its shortest form"},
      {"ff8000", "compact-u16 not in its shortest form"},
      {"ffff04", "compact-u16 above 65535"},
      {"ffff7f", "compact-u16 above 65535"},
      {"80808001", "compact-u16 longer than three bytes"},
  };
  for (const Case& c : cases) {
    runtime::Result<ShortVecValue> read = decode_short_vec(from_hex(c.hex));
    ASSERT_FALSE(read.ok()) << c.hex;
    EXPECT_EQ(read.error(), c.error) << c.hex;
  }
  Bytes out;
  runtime::Status s = append_short_vec(out, 65536);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "length 65536 does not fit a compact-u16");
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace quorvel::solana
