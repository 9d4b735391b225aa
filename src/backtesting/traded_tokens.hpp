#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::backtesting {

// The mints one backtest traded, in the order they were visited: places in
// a table of mint texts that every result over the same history shares, so
// a grid of thousands of results holds four bytes a traded token rather
// than a copy of its mint. Written and read as a JSON list of texts.
class TradedTokens {
 public:
  using Table = std::vector<std::string>;

  TradedTokens() = default;
  TradedTokens(std::initializer_list<std::string> mints);
  explicit TradedTokens(std::vector<std::string> mints);
  TradedTokens(std::shared_ptr<const Table> table, std::vector<std::uint32_t> places);

  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  const std::string& operator[](std::size_t i) const { return (*table_)[places_[i]]; }
  std::vector<std::string> texts() const;

  // Equal when the texts are, whatever their tables.
  bool operator==(const TradedTokens& other) const;

 private:
  std::shared_ptr<const Table> table_;
  std::vector<std::uint32_t> places_;
};

runtime::Status read_json(utils::json::Reader& r, TradedTokens& out);
void write_json(utils::json::Writer& w, const TradedTokens& tokens);

}  // namespace quorvel::backtesting
