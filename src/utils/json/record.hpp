#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "utils/json/reader.hpp"
#include "utils/json/writer.hpp"

namespace quorvel::utils::json {

// What a reader does when a field is missing: from an object (key absent)
// or from the array form (the array ends before the field).
enum class Absent {
  Required,  // both forms fail
  None,      // object: the fallback (none); array: the element must be there
  Fallback,  // both forms take the fallback
};

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
  Absent absent;
  T fallback;
  bool omit_none = false;  // writing leaves the key out while the member holds none
};

template <class R, class T>
Field<R, T> required(std::string_view key, T R::*member) {
  return {key, member, Absent::Required, T{}};
}

// An optional member that an object may leave out.
template <class R, class T>
Field<R, std::optional<T>> optional(std::string_view key, std::optional<T> R::*member) {
  return {key, member, Absent::None, std::nullopt};
}

// An optional member that an object may leave out and that is written only
// when it holds a value.
template <class R, class T>
Field<R, std::optional<T>> omitted(std::string_view key, std::optional<T> R::*member) {
  return {key, member, Absent::None, std::nullopt, true};
}

template <class R, class T, class V>
Field<R, T> defaulted(std::string_view key, T R::*member, V fallback) {
  return {key, member, Absent::Fallback, T(std::move(fallback))};
}

// A record's JSON forms, declared once as its fields in declaration order.
// Reading takes an object by key (exact keys, unknown keys skipped, a key
// given twice refused) or an array by position; writing gives an object
// with every field in declaration order (an omitted one only when set). In
// the record's .cpp:
//
//   const auto& form() {
//     static const auto f = json::record<Step>("Step",
//         json::required("id", &Step::id),
//         json::optional("price", &Step::price),          // std::optional member
//         json::defaulted("status", &Step::status, "pending"),
//         json::omitted("note", &Step::note));            // written only when set
//     return f;
//   }
//   Status read_json(json::Reader& r, Step& s) { return form().read(r, s); }
//   void write_json(json::Writer& w, const Step& s) { form().write(w, s); }
//
// and then json::from_value<Step>, json::from_text<Step>, json::to_value and
// json::append_text / json::to_text (convert.hpp) serve the record, its
// lists and its optionals, and records that hold it.
template <class R, class... F>
class RecordForm {
 public:
  RecordForm(std::string_view name, F... fields)
      : expecting_(fmt::format("struct {}", name)),
        expecting_length_(fmt::format("struct {} with {} elements", name, sizeof...(F))),
        fields_(std::move(fields)...) {}

  runtime::Status read(Reader& r, R& out) const {
    switch (r.peek().kind) {
      case Token::Kind::BeginObject: return read_object(r, out, Indexes{});
      case Token::Kind::BeginArray: return read_array(r, out, Indexes{});
      default: return r.unexpected(expecting_);
    }
  }

  void write(Writer& w, const R& in) const {
    w.begin_object();
    std::apply([&](const auto&... f) { (write_field(w, in, f), ...); }, fields_);
    w.end_object();
  }

 private:
  using Indexes = std::index_sequence_for<F...>;
  using Seen = std::array<bool, sizeof...(F)>;

  template <class Fd>
  static void write_field(Writer& w, const R& in, const Fd& f) {
    const auto& value = in.*(f.member);
    if constexpr (requires { value.has_value(); }) {
      if (f.omit_none && !value.has_value()) return;
    }
    w.key(f.key);
    write_json(w, value);
  }

  template <std::size_t... I>
  runtime::Status read_object(Reader& r, R& out, std::index_sequence<I...>) const {
    if (runtime::Status s = r.enter(); !s.ok()) return s;
    Seen seen{};
    while (r.peek().kind != Token::Kind::EndObject) {
      if (r.peek().kind != Token::Kind::Key) return r.unexpected("");
      const std::string_view key = r.peek().text;
      r.next();
      runtime::Status status;
      const bool known = ((key == std::get<I>(fields_).key && (status = read_member<I>(r, out, seen), true)) || ...);
      if (!known) status = r.skip_value();
      if (!status.ok()) return status;
    }
    r.leave();
    runtime::Status status;
    ((status = settle<I>(r, out, seen[I])).ok() && ...);
    return status;
  }

  template <std::size_t I>
  runtime::Status read_member(Reader& r, R& out, Seen& seen) const {
    const auto& f = std::get<I>(fields_);
    if (seen[I]) return r.error(fmt::format("duplicate field `{}`", f.key));
    seen[I] = true;
    return read_json(r, out.*(f.member));
  }

  template <std::size_t I>
  runtime::Status settle(Reader& r, R& out, bool seen) const {
    const auto& f = std::get<I>(fields_);
    if (seen) return {};
    if (f.absent == Absent::Required) return r.error(fmt::format("missing field `{}`", f.key));
    out.*(f.member) = f.fallback;
    return {};
  }

  template <std::size_t... I>
  runtime::Status read_array(Reader& r, R& out, std::index_sequence<I...>) const {
    const std::size_t size = r.peek().size;
    if (runtime::Status s = r.enter(); !s.ok()) return s;
    runtime::Status status;
    ((status = read_position<I>(r, out)).ok() && ...);
    if (!status.ok()) return status;
    return r.end_of_fields(size);
  }

  template <std::size_t I>
  runtime::Status read_position(Reader& r, R& out) const {
    const auto& f = std::get<I>(fields_);
    if (r.peek().kind != Token::Kind::EndArray) return read_json(r, out.*(f.member));
    if (f.absent == Absent::Fallback) {
      out.*(f.member) = f.fallback;
      return {};
    }
    r.leave();
    return r.invalid_length(I, expecting_length_);
  }

  std::string expecting_;         // "struct Name"
  std::string expecting_length_;  // "struct Name with N elements"
  std::tuple<F...> fields_;
};

template <class R, class... F>
RecordForm<R, F...> record(std::string_view name, F... fields) {
  return RecordForm<R, F...>(name, std::move(fields)...);
}

// An enumeration written as its name. Read from the name, or from an object
// with that name as its only key and null as its value.
template <class E, std::size_t N>
class EnumForm {
 public:
  explicit EnumForm(std::array<std::pair<std::string_view, E>, N> names) : names_(names) {
    if constexpr (N == 1) {
      expected_ = fmt::format("`{}`", names_[0].first);
    } else if constexpr (N == 2) {
      expected_ = fmt::format("`{}` or `{}`", names_[0].first, names_[1].first);
    } else {
      expected_ = "one of ";
      for (std::size_t i = 0; i < N; ++i) expected_ += fmt::format("{}`{}`", i ? ", " : "", names_[i].first);
    }
  }

  std::string_view name(E value) const {
    for (const auto& [n, v] : names_) {
      if (v == value) return n;
    }
    return {};
  }

  void write(Writer& w, E value) const { w.string(name(value)); }

  runtime::Status read(Reader& r, E& out) const {
    const Token& t = r.peek();
    if (t.kind == Token::Kind::String) {
      const std::string_view text = t.text;
      r.next();
      return variant(r, text, out);
    }
    if (t.kind != Token::Kind::BeginObject) return r.unexpected("string or map");
    if (t.size != Token::kUnknownSize && t.size != 1) return single_key(r);
    if (runtime::Status s = r.enter(); !s.ok()) return s;
    if (r.peek().kind == Token::Kind::EndObject) return single_key(r);
    if (r.peek().kind != Token::Kind::Key) return r.unexpected("");
    const std::string_view text = r.peek().text;
    r.next();
    if (runtime::Status s = variant(r, text, out); !s.ok()) return s;
    if (r.peek().kind != Token::Kind::Null) return r.unexpected("unit");
    r.next();
    if (r.peek().kind != Token::Kind::EndObject) return single_key(r);
    r.leave();
    return {};
  }

 private:
  runtime::Status variant(Reader& r, std::string_view text, E& out) const {
    for (const auto& [n, v] : names_) {
      if (n == text) {
        out = v;
        return {};
      }
    }
    return r.error(fmt::format("unknown variant `{}`, expected {}", text, expected_));
  }

  static runtime::Status single_key(Reader& r) { return r.error("invalid value: map, expected map with a single key"); }

  std::array<std::pair<std::string_view, E>, N> names_;
  std::string expected_;
};

}  // namespace quorvel::utils::json
