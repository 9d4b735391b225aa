#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::wallet {

// Text that must not outlive its use, such as a private key: kept in memory
// from libsodium's guarded allocator (locked, fenced by guard pages) and
// overwritten with zeros whenever it is replaced, cleared or dropped. Each
// copy has a region of its own.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  SecretText(const SecretText& other);
  SecretText& operator=(const SecretText& other);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText();

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Wipes the old text, its whole region, before the new one goes in.
  void assign(std::string_view text);
  // Wipes the text and leaves it empty; the region is kept for reuse.
  void clear();

 private:
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quorvel::wallet
