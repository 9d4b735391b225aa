#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::utils::json {

// One field-by-field writer with two renderings: compact JSON text in the
// order the members are written, or a JSON value (keys in ascending byte
// order). A double that is not finite is written as null in both.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view name) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void number(double value) = 0;
  virtual void string(std::string_view value) = 0;
  // A whole JSON value, written member by member.
  void value(const nlohmann::json& value);
};

// Appends compact JSON text (no white space) to a buffer.
class TextWriter final : public Writer {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}
  void begin_object() override;
  void key(std::string_view name) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void number(double value) override;
  void string(std::string_view value) override;

 private:
  void separate();

  std::string& out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

// Builds a JSON value.
class ValueWriter final : public Writer {
 public:
  void begin_object() override;
  void key(std::string_view name) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void number(double value) override;
  void string(std::string_view value) override;

  nlohmann::json take() { return std::move(root_); }

 private:
  nlohmann::json& place(nlohmann::json value);

  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;
  std::string key_;
};

// Appends `text` as a JSON string: quotation mark, backslash and the control
// characters escaped, everything else (non-ASCII included) as UTF-8.
void append_quoted(std::string& out, std::string_view text);

// Values of the built-in kinds. Records and enumerations provide their own
// `write_json(Writer&, const T&)` beside their type, found by argument lookup.
void write_json(Writer& w, bool value);
void write_json(Writer& w, double value);
void write_json(Writer& w, std::int64_t value);
void write_json(Writer& w, std::int32_t value);
void write_json(Writer& w, std::uint64_t value);
void write_json(Writer& w, std::uint32_t value);
void write_json(Writer& w, std::uint8_t value);
void write_json(Writer& w, const std::string& value);
void write_json(Writer& w, const nlohmann::json& value);
template <class T>
void write_json(Writer& w, const std::optional<T>& value);
template <class T>
void write_json(Writer& w, const std::vector<T>& values);

template <class T>
void write_json(Writer& w, const std::optional<T>& value) {
  if (value) {
    write_json(w, *value);
  } else {
    w.null();
  }
}

template <class T>
void write_json(Writer& w, const std::vector<T>& values) {
  w.begin_array();
  for (const auto& v : values) write_json(w, v);
  w.end_array();
}

}  // namespace quorvel::utils::json
