#include "stream/frame_sieve.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "stream/stream_message.hpp"

namespace quorvel::stream {
namespace {

using nlohmann::json;

// The top-level texts a verdict needs, read by the JSON library's event
// parser, which stops as soon as the verdict is known.
class TopLevelTexts final : public nlohmann::json_sax<json> {
 public:
  FrameUse verdict() const { return verdict_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && field_) *field_ = std::move(value);
    field_ = nullptr;
    return depth_ != 1 || !decided();
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return depth_ > 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) field_ = field_of(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    verdict_ = FrameUse::Read;
    return false;
  }

  // Once the whole object is walked: the kind as the reader takes it.
  void finish() {
    const bool from_event = !action_ && !tx_type_;
    const std::optional<std::string>& kind = action_ ? action_ : tx_type_ ? tx_type_ : event_;
    if (kind && !is_read_kind(*kind, from_event)) {
      verdict_ = FrameUse::UnusedKind;
    } else if (kind && !own_venue()) {
      verdict_ = FrameUse::OtherVenue;
    }
  }

 private:
  bool scalar() {
    field_ = nullptr;
    return true;
  }
  bool open() {
    ++depth_;
    field_ = nullptr;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::optional<std::string>* field_of(const std::string& name) {
    if (name == "action") return &action_;
    if (name == "txType") return &tx_type_;
    if (name == "event") return &event_;
    if (name == "pool") return &pool_;
    if (name == "poolCreatedBy") return &pool_created_by_;
    return nullptr;
  }
  bool own_venue() const {
    std::optional<std::string_view> created_by;
    if (pool_created_by_) created_by = *pool_created_by_;
    return is_own_venue(pool_ ? std::optional<std::string_view>(*pool_) : std::nullopt, created_by);
  }
  // The walk ends as soon as the verdict is sure: a transfer at its kind, a
  // trade at its pool; what follows is not looked at. "action" comes before
  // every other kind. A "txType" may yet be outdone by a later "action", so it
  // decides only where that would change nothing: a frame to read is parsed
  // again whole, and one of another venue is dropped whatever its kind.
  bool decided() {
    if (action_ && !is_read_kind(*action_, false)) {
      verdict_ = FrameUse::UnusedKind;
      return true;
    }
    const std::optional<std::string>& kind = action_ ? action_ : tx_type_;
    if (!kind || !is_read_kind(*kind, false) || !pool_) return false;
    if (*pool_ == "pump-amm" && !pool_created_by_) return false;
    verdict_ = own_venue() ? FrameUse::Read : FrameUse::OtherVenue;
    return true;
  }

  int depth_ = 0;
  std::optional<std::string>* field_ = nullptr;
  std::optional<std::string> action_, tx_type_, event_, pool_, pool_created_by_;
  FrameUse verdict_ = FrameUse::Read;
};

}  // namespace

bool is_read_kind(std::string_view kind, bool from_event) {
  if (from_event) return equals_ignoring_ascii_case(kind, "create");
  for (std::string_view read : {"create", "buy", "sell", "migrate"}) {
    if (equals_ignoring_ascii_case(kind, read)) return true;
  }
  return false;
}

bool is_own_venue(std::optional<std::string_view> pool, std::optional<std::string_view> pool_created_by) {
  if (!pool || *pool == "pump") return true;
  return *pool == "pump-amm" && (!pool_created_by || *pool_created_by == "pump");
}

FrameUse sift_frame(std::string_view text) {
  TopLevelTexts texts;
  if (json::sax_parse(text.begin(), text.end(), &texts)) texts.finish();
  return texts.verdict();
}

}  // namespace quorvel::stream
