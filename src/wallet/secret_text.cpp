/*
 * Keeps the text in a region that is replaced only when a longer text arrives; a shorter one
 * reuses it after a wipe. A null pointer always goes with zero size and capacity, so empty,
 * moved-from and released objects share one state that can be assigned to or destroyed again.
 */
#include "wallet/secret_text.hpp"

#include <sodium.h>

#include <cstring>
#include <new>
#include <utility>

#include "solana/sodium.hpp"

namespace quorvel::wallet {

SecretText::SecretText(std::string_view text) { assign(text); }

SecretText::SecretText(const SecretText& other) { assign(other.view()); }

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) assign(other.view());
  return *this;
}

SecretText::SecretText(SecretText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretText::~SecretText() { release(); }

// `text` must not point into this object's own region, since clear() zeroes it before the copy;
// copy assignment tests for itself for that reason.
void SecretText::assign(std::string_view text) {
  clear();
  if (text.size() > capacity_) {
    solana::ensure_sodium();
    auto* region = static_cast<char*>(sodium_malloc(text.size()));
    if (region == nullptr) throw std::bad_alloc();
    // The old region is freed only once the new one exists, so a failed allocation leaves an empty
    // but usable object.
    release();
    data_ = region;
    capacity_ = text.size();
  }
  if (!text.empty()) std::memcpy(data_, text.data(), text.size());
  size_ = text.size();
}

void SecretText::clear() {
  if (data_ != nullptr) sodium_memzero(data_, capacity_);
  size_ = 0;
}

// sodium_free wipes the region before it unmaps it.
void SecretText::release() {
  if (data_ != nullptr) sodium_free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace quorvel::wallet
