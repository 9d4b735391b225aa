#include "backtesting/traded_tokens.hpp"

#include <numeric>
#include <utility>

#include "utils/json/reader.hpp"
#include "utils/json/writer.hpp"

namespace quorvel::backtesting {

TradedTokens::TradedTokens(std::initializer_list<std::string> mints) : TradedTokens(std::vector<std::string>(mints)) {}

TradedTokens::TradedTokens(std::vector<std::string> mints) : places_(mints.size()) {
  std::iota(places_.begin(), places_.end(), 0u);
  table_ = std::make_shared<const Table>(std::move(mints));
}

TradedTokens::TradedTokens(std::shared_ptr<const Table> table, std::vector<std::uint32_t> places)
    : table_(std::move(table)), places_(std::move(places)) {}

std::vector<std::string> TradedTokens::texts() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

bool TradedTokens::operator==(const TradedTokens& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

runtime::Status read_json(utils::json::Reader& r, TradedTokens& out) {
  std::vector<std::string> mints;
  if (runtime::Status s = utils::json::read_json(r, mints); !s.ok()) return s;
  out = TradedTokens(std::move(mints));
  return {};
}

void write_json(utils::json::Writer& w, const TradedTokens& tokens) {
  w.begin_array();
  for (std::size_t i = 0; i < tokens.size(); ++i) w.string(tokens[i]);
  w.end_array();
}

}  // namespace quorvel::backtesting
