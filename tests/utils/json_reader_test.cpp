/*
 * Checks that one declared form drives both ways into and out of a record: JSON text, and an
 * nlohmann value already in memory. Sample and Colour are tied to their static forms by small free
 * overloads, so the tests can call the generic from_text, from_value, to_text and to_value. Errors
 * are compared as whole strings, which makes the wording and the position part of the contract.
 * Errors from text end in a line and column, while errors from a value have none, because a parsed
 * value no longer knows where it stood. The closing tests take string quoting and number text on
 * their own.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "utils/json/convert.hpp"
#include "utils/json/number_text.hpp"
#include "utils/json/record.hpp"

namespace quorvel::utils::json {
namespace {

// The initialisers here differ from the defaults in sample_form (small is 0 here and 7 there), so
// a test can tell which of the two filled an absent field.
struct Sample {
  std::string name;
  std::uint64_t count = 0;
  std::optional<std::string> note;
  std::uint32_t small = 0;
  std::int64_t when = 0;
  double ratio = 0.0;
  bool flag = false;
  std::vector<double> list;
  // Compares member by member, so a Sample whose ratio is NaN is not even equal to itself. The NaN
  // test therefore compares text.
  bool operator==(const Sample&) const = default;
};

// The order of the entries carries meaning: it is the order of the elements in the array form, the
// order of the keys in written text, and it decides which missing field is named first. Moving an
// entry changes the expected strings below.
const auto& sample_form() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for the callers.
  static const auto form = record<Sample>("Sample",                             //
                                          required("name", &Sample::name),      //
                                          required("count", &Sample::count),    //
                                          optional("note", &Sample::note),      //
                                          defaulted("small", &Sample::small, 7u),
                                          defaulted("when", &Sample::when, std::int64_t{-5}),
                                          defaulted("ratio", &Sample::ratio, 0.5),
                                          defaulted("flag", &Sample::flag, true),
                                          defaulted("list", &Sample::list, std::vector<double>{}));
  return form;
}

// These overloads stand in Sample's own namespace, where argument-dependent lookup can find them,
// so generic code can read or write a Sample without naming its form.
runtime::Status read_json(Reader& r, Sample& s) { return sample_form().read(r, s); }
void write_json(Writer& w, const Sample& s) { sample_form().write(w, s); }

enum class Colour { Red, Green };
// The order of the pairs shows in the error text, "expected `red` or `green`". Names match by
// exact case, so "Red" is unknown.
const EnumForm<Colour, 2> kColours({{{"red", Colour::Red}, {"green", Colour::Green}}});
runtime::Status read_json(Reader& r, Colour& c) { return kColours.read(r, c); }

// Folds a result into one string so that a table can hold success and failure in the same column.
// The parsed Sample is dropped, so "ok" says nothing about its fields.
std::string text_outcome(std::string_view text) {
  auto r = from_text<Sample>(text);
  return r.ok() ? "ok" : r.error();
}

// The input must be well-formed JSON, since nlohmann's parse throws otherwise. That parse also
// sorts the keys and keeps the later of two equal ones, which is why some cases differ from the
// text route.
std::string value_outcome(std::string_view text) {
  auto r = from_value<Sample>(nlohmann::json::parse(text));
  return r.ok() ? "ok" : r.error();
}

// Runs each input down both routes. The column is usually that of the last character read: in
// {"name":"a","count":-1} the number fills columns 21 and 22, and 22 is reported. A missing field
// is noticed at the closing brace.
TEST(JsonReader, ErrorTextsFromTextAndFromValue) {
  struct Case {
    const char* input;
    const char* from_text;
    const char* from_value;
  };
  // Some rows hang on a limit. 18446744073709551615 fits u64, but one more no longer fits an
  // integer and is reported as a floating point number. A map where a sequence is expected is
  // refused before its brace is read, hence column 29 for a brace in column 30. In array form the
  // defaulted fields may be left off the end, but the optional note may not: ["a",1,null] passes
  // and ["a",1] fails with length 2. A ninth element is trailing characters to the text route and
  // a wrong length to the value route.
  const Case cases[] = {
      {R"({"name":"a","count":1})", "ok", "ok"},
      {R"({})", "missing field `name` at line 1 column 2", "missing field `name`"},
      {R"({"count":1})", "missing field `name` at line 1 column 11", "missing field `name`"},
      {R"({"name":"a"})", "missing field `count` at line 1 column 12", "missing field `count`"},
      {R"({"Name":"a","count":1})", "missing field `name` at line 1 column 22", "missing field `name`"},
      {R"({"name":"a","count":1,"name":"b"})", "duplicate field `name` at line 1 column 28", "ok"},
      {R"({"name":null,"count":1})", "invalid type: null, expected a string at line 1 column 12",
       "invalid type: null, expected a string"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 22",
       "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","count":3.0})", "invalid type: floating point `3.0`, expected u64 at line 1 column 23",
       "invalid type: floating point `3.0`, expected u64"},
      {R"({"name":"a","count":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 23",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"name":"a","count":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 23",
       "invalid type: string \"1\", expected u64"},
      {R"({"name":"a","count":18446744073709551615})", "ok", "ok"},
      {R"({"name":"a","count":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 40",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"name":"a","count":1,"small":4294967295})", "ok", "ok"},
      {R"({"name":"a","count":1,"small":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 40",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","count":1,"when":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 48",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"a","count":1,"when":-9223372036854775808})", "ok", "ok"},
      {R"({"name":"a","count":1,"when":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 32",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"name":"a","count":1,"ratio":true})", "invalid type: boolean `true`, expected f64 at line 1 column 34",
       "invalid type: boolean `true`, expected f64"},
      {R"({"name":"a","count":1,"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 30",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"name":"a","count":1,"list":null})", "invalid type: null, expected a sequence at line 1 column 33",
       "invalid type: null, expected a sequence"},
      {R"({"name":"a","count":1,"list":{}})", "invalid type: map, expected a sequence at line 1 column 29",
       "invalid type: map, expected a sequence"},
      {R"({"name":"a","count":1,"list":[1,"x"]})", "invalid type: string \"x\", expected f64 at line 1 column 35",
       "invalid type: string \"x\", expected f64"},
      {R"({"name":"a","count":1,"note":7})", "invalid type: integer `7`, expected a string at line 1 column 30",
       "invalid type: integer `7`, expected a string"},
      {R"({"zzz":{"deep":[1,{"x":null}]},"name":"a","count":1})", "ok", "ok"},
      // Of two wrong values, text order and key order differ.
      {R"({"name":1,"count":"x"})", "invalid type: integer `1`, expected a string at line 1 column 9",
       "invalid type: string \"x\", expected u64"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6",
       "invalid type: string \"text\", expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample at line 1 column 4",
       "invalid type: null, expected struct Sample"},
      {R"(12)", "invalid type: integer `12`, expected struct Sample at line 1 column 2",
       "invalid type: integer `12`, expected struct Sample"},
      {R"(false)", "invalid type: boolean `false`, expected struct Sample at line 1 column 5",
       "invalid type: boolean `false`, expected struct Sample"},
      // Array form.
      {R"(["a",1,null])", "ok", "ok"},
      {R"(["a",1,"n",1,2,3.5,false,[]])", "ok", "ok"},
      {R"([])", "invalid length 0, expected struct Sample with 8 elements at line 1 column 2",
       "invalid length 0, expected struct Sample with 8 elements"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 8 elements at line 1 column 7",
       "invalid length 2, expected struct Sample with 8 elements"},
      {R"(["a",1,null,1,2,3.5,false,[],9])", "trailing characters at line 1 column 30",
       "invalid length 9, expected fewer elements in array"},
      {"[\"a\",1,null,1,2,3.5,false,[] , 9]", "trailing characters at line 1 column 32",
       "invalid length 9, expected fewer elements in array"},
      // Multi-line positions.
      {"{\n  \"name\": \"a\",\n  \"count\": true\n}", "invalid type: boolean `true`, expected u64 at line 3 column 15",
       "invalid type: boolean `true`, expected u64"},
  };
  for (const auto& c : cases) {
    // The input is added to the message because the failing line is the same for the whole table.
    EXPECT_EQ(text_outcome(c.input), c.from_text) << c.input;
    EXPECT_EQ(value_outcome(c.input), c.from_value) << c.input;
  }
}

// Takes the text route alone, because value_outcome would throw on these inputs before the reader
// saw them.
TEST(JsonReader, SyntaxErrorsOfText) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"name")", "EOF while parsing an object at line 1 column 7"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a" "count":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({name:1})", "key must be a string at line 1 column 2"},
      {R"({"name":"a",count:1})", "key must be a string at line 1 column 13"},
      {R"({"name":x})", "expected value at line 1 column 9"},
      {R"({"name":tru})", "expected ident at line 1 column 12"},
      {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
      {"{\"name\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {R"({"name":"\q"})", "invalid escape at line 1 column 11"},
      {R"({"name":"\ud800"})", "unexpected end of hex escape at line 1 column 16"},
      {"{\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 10"},
      {R"({"name":"a","count":01})", "invalid number at line 1 column 22"},
      {R"({"name":"a","count":-})", "invalid number at line 1 column 22"},
      {R"({"name":"a","count":1.})", "invalid number at line 1 column 23"},
      {R"({"name":"a","count":1e400})", "number out of range at line 1 column 25"},
      {R"(["a",1,)", "EOF while parsing a value at line 1 column 7"},
      {R"(["a",1,])", "trailing comma at line 1 column 8"},
      {R"(["a" 1])", "expected `,` or `]` at line 1 column 6"},
      {R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {R"({"name":"a","count":1} x)", "trailing characters at line 1 column 24"},
      {R"({"name":"a","count":1}{})", "trailing characters at line 1 column 23"},
      // A value skipped under an unknown key must still be well formed.
      {R"({"other":[1,2,,],"name":"a","count":1})", "expected value at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_outcome(c.input), c.error) << c.input;
}

TEST(JsonReader, RecursionLimitOfText) {
  // The 200 brackets sit under a key that Sample does not declare, so they are skipped instead of
  // being built into a value.
  const std::string deep = R"({"zzz":)" + std::string(200, '[') + std::string(200, ']') + R"(,"name":"a","count":1})";
  EXPECT_EQ(text_outcome(deep), "ok") << "skipped values are not limited";
  // Here the nesting is built into a value, and 127 levels are the most that pass.
  auto nested = from_text<nlohmann::json>(std::string(127, '[') + std::string(127, ']'));
  EXPECT_TRUE(nested.ok());
  auto too_deep = from_text<nlohmann::json>(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(too_deep.ok());
  // Column 128 is the 128th opening bracket, so the reader stops on the way in and never gets to
  // the closing ones.
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, FieldsAbsentFromObjectAndArray) {
  // The keys come in the reverse of the declared order, which an object allows.
  auto object = from_text<Sample>(R"({"count":2,"name":"n"})");
  ASSERT_TRUE(object.ok()) << object.error();
  // The values 7, -5, 0.5 and true come from the form, not from the initialisers in Sample, and
  // the absent note becomes nullopt.
  EXPECT_EQ(*object, (Sample{"n", 2, std::nullopt, 7, -5, 0.5, true, {}}));

  // Elements are matched by position, so the fourth one, 1, goes to small, and the four fields
  // after it take their defaults.
  auto array = from_text<Sample>(R"(["n",2,"x",1])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (Sample{"n", 2, "x", 1, -5, 0.5, true, {}}));

  // An explicit null is accepted for the optional note, and whole numbers are accepted for
  // doubles: ratio 1 is read as 1.0. The line break inside the literal is plain JSON white space.
  auto full = from_value<Sample>(nlohmann::json::parse(R"({"name":"n","count":2,"note":null,"small":3,"when":-1,
      "ratio":1,"flag":false,"list":[1,2.5]})"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(*full, (Sample{"n", 2, std::nullopt, 3, -1, 1.0, false, {1.0, 2.5}}));
}

TEST(JsonReader, IntegersOfValuesBuiltInCode) {
  // Values built in code hold small integers as signed numbers.
  auto built = from_value<Sample>(nlohmann::json{{"name", "a"}, {"count", 5}, {"small", 6}});
  // The parser would mark 5 as unsigned, but an int from code is stored as signed. The reader has
  // to judge the number by its value and not by that mark.
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(built->count, 5u);
  EXPECT_EQ(built->small, 6u);
  auto negative = from_value<Sample>(nlohmann::json{{"name", "a"}, {"count", 1}, {"small", -6}});
  ASSERT_FALSE(negative.ok());
  // The value -6 is an integer, so the complaint is about its range and not its type.
  EXPECT_EQ(negative.error(), "invalid value: integer `-6`, expected u32");
}

TEST(JsonReader, AnyValueKeepsNumberKinds) {
  auto v = from_text<nlohmann::json>(R"( {"b":[1,-2,3.0,"s",true,null],"a":{},"b":{"x":1}} )");
  ASSERT_TRUE(v.ok()) << v.error();
  // The second "b" replaces the first entirely, an object in place of an array, with no merging
  // and no duplicate error. A declared record read from text refuses the same situation.
  EXPECT_EQ(to_text(*v), R"({"a":{},"b":{"x":1}})") << "the later of two equal keys is kept";
  auto kinds = from_text<nlohmann::json>(R"([1,-2,3.0,"s",true,null])");
  ASSERT_TRUE(kinds.ok());
  // This is the stricter check of the first two, as nlohmann's is_number_integer is true for
  // unsigned numbers as well.
  EXPECT_TRUE((*kinds)[0].is_number_unsigned());
  EXPECT_TRUE((*kinds)[1].is_number_integer());
  EXPECT_TRUE((*kinds)[2].is_number_float());
  // The 3.0 must not come back as 3, or a second reading would see an integer.
  EXPECT_EQ(to_text(*kinds), R"([1,-2,3.0,"s",true,null])");
}

TEST(JsonReader, EnumerationForms) {
  struct Case {
    const char* input;
    const char* outcome;
  };
  // A variant is written either as a plain string or as a map with that single key and null under
  // it. No key and two keys give the same message, and any payload other than null, such as 1, is
  // refused.
  const Case cases[] = {
      {R"("red")", "ok"},
      {R"({"green":null})", "ok"},
      {R"("Red")", "unknown variant `Red`, expected `red` or `green`"},
      {R"({"Red":null})", "unknown variant `Red`, expected `red` or `green`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"red":null,"green":null})", "invalid value: map, expected map with a single key"},
      {R"({"red":1})", "invalid type: integer `1`, expected unit"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
      {R"(["red"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = from_value<Colour>(nlohmann::json::parse(c.input));
    EXPECT_EQ(r.ok() ? "ok" : r.error(), c.outcome) << c.input;
  }
  // The table checks for success alone, so the map form's choice of variant is checked here.
  auto green = from_value<Colour>(nlohmann::json::parse(R"({"green":null})"));
  ASSERT_TRUE(green.ok());
  EXPECT_EQ(*green, Colour::Green);
}

TEST(JsonWriter, TextInDeclarationOrderValueInKeyOrder) {
  // The name mixes a quote, a newline, a control character and a letter outside ASCII. The first
  // three are escaped and the last is written as it is. The list has numbers on both sides of the
  // switch to exponents.
  const Sample s{"n\"\n\x01é", 2, std::nullopt, 3, -1, 1.0, false, {0.1, 5e-6, 1e21, 1e16, 123456.789}};
  EXPECT_EQ(to_text(s),
            R"({"name":"n\"\n\u0001é","count":2,"note":null,"small":3,"when":-1,"ratio":1.0,"flag":false,)"
            R"("list":[0.1,5e-6,1e21,1e16,123456.789]})");
  // nlohmann keeps object keys sorted, so going through a value loses the declared order: count
  // now comes first and name fourth.
  EXPECT_EQ(to_text(to_value(s)),
            R"({"count":2,"flag":false,"list":[0.1,5e-6,1e21,1e16,123456.789],"name":"n\"\n\u0001é",)"
            R"("note":null,"ratio":1.0,"small":3,"when":-1})");
}

// JSON has no spelling for NaN or infinity, so both output routes write null.
TEST(JsonWriter, NonFiniteNumbersBecomeNull) {
  Sample s{"n", 1, "x", 0, 0, std::nan(""), true, {INFINITY, -INFINITY}};
  EXPECT_EQ(to_text(s), R"({"name":"n","count":1,"note":"x","small":0,"when":0,"ratio":null,"flag":true,"list":[null,null]})");
  const nlohmann::json v = to_value(s);
  EXPECT_TRUE(v["ratio"].is_null());
  // Such a record cannot be read back, because a double does not accept null. The null elements of
  // list and the null ratio lead to the same message, so the text does not show which was met
  // first.
  auto back = from_value<Sample>(v);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error(), "invalid type: null, expected f64");
}

TEST(JsonWriter, QuotedTextsEscapeOnlyWhatJsonNeeds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"", R"("\"")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f and é 🚀 月", "\"\x7f and é 🚀 月\""},
      {"ends with \"", R"("ends with \"")"},
      {"\"starts, mid\\dle, and ends\n", R"("\"starts, mid\\dle, and ends\n")"},
      {"</script>", R"("</script>")"},
  };
  for (const auto& [text, quoted] : cases) {
    // Starting from a filled string shows that the quoted text is appended and what was there
    // before is kept.
    std::string out = "prefix";
    append_quoted(out, text);
    EXPECT_EQ(out, "prefix" + quoted) << quoted;
  }
}

TEST(NumberText, ShortestFormKeepsTheFraction) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation reaches up to 1e15, written with ".0" to mark it as a floating point number,
  // and 1e16 takes an exponent. On the small side 0.00005 is still plain and 0.000005 becomes
  // 5e-6. NaN and the infinities get names here, unlike in JSON output.
  const Case cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},  {1.0, "1.0"},       {50.0, "50.0"},
      {0.1, "0.1"},       {-2.5, "-2.5"},  {0.00005, "0.00005"}, {0.000005, "5e-6"},
      {1e15, "1000000000000000.0"},        {1e16, "1e16"},     {1.5e16, "1.5e16"},
      {1e21, "1e21"},     {1.5e-7, "1.5e-7"}, {123456789.125, "123456789.125"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {std::nan(""), "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace quorvel::utils::json
