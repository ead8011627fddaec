/*
 * Checks scalar resolution, number parsing, the quoting test and base64 by running tables of texts
 * through the functions and comparing with the expected results. The tables pair accepted texts
 * with near misses, so a rule that grows too wide or too narrow fails on a neighbouring row.
 * EXPECT macros let a loop go on after a failure, and most print the text at fault. One test ties
 * two functions together: it walks short texts exhaustively to show that what ResolvePlain takes
 * for a non-text, ReadsAsNonText reports as well, so a new form in the first needs its match in
 * the second. The tests share no state and can run in any order.
 */
#include "lorvex/yaml_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace lorvex::yaml {
namespace {

// Many rows come in pairs around a limit. 18446744073709551615 (2^64-1) is still an integer and
// the next number falls to the float rule, while 0x10000000000000000 (2^64) ends as a text,
// because the float syntax has no hexadecimal form.
TEST(ResolvePlainTest, Table) {
  const struct {
    std::string_view text;
    Tag tag;
  } kCases[] = {
      {"", Tag::kNull},
      {"~", Tag::kNull},
      {"null", Tag::kNull},
      {"Null", Tag::kNull},
      {"NULL", Tag::kNull},
      {"nULL", Tag::kStr},
      {"~~", Tag::kStr},
      {"true", Tag::kBool},
      {"True", Tag::kBool},
      {"TRUE", Tag::kBool},
      {"false", Tag::kBool},
      {"False", Tag::kBool},
      {"FALSE", Tag::kBool},
      {"tRUE", Tag::kStr},
      {"yes", Tag::kStr},
      {"no", Tag::kStr},
      {"on", Tag::kStr},
      {"off", Tag::kStr},
      {"y", Tag::kStr},
      {"0", Tag::kInt},
      {"123", Tag::kInt},
      {"-17", Tag::kInt},
      {"+17", Tag::kInt},
      {"1_000", Tag::kInt},
      {"0x1F", Tag::kInt},
      {"-0x1F", Tag::kInt},
      {"0x_1F", Tag::kInt},
      {"0o17", Tag::kInt},
      {"0755", Tag::kInt},
      {"0b1011", Tag::kInt},
      {"-0b1", Tag::kInt},
      {"9223372036854775807", Tag::kInt},
      {"-9223372036854775808", Tag::kInt},
      {"+9223372036854775808", Tag::kFloat},  // a "+" asks for a signed value
      {"-9223372036854775809", Tag::kFloat},
      {"18446744073709551615", Tag::kInt},
      {"18446744073709551616", Tag::kFloat},  // too big for an integer
      {"0x10000000000000000", Tag::kStr},
      {"_1", Tag::kStr},
      {"1_", Tag::kStr},
      {"1__0", Tag::kStr},
      {"0_", Tag::kStr},
      {"0x", Tag::kStr},
      {"0x_", Tag::kStr},
      {"0b2", Tag::kStr},
      {"0o8", Tag::kStr},
      {"09", Tag::kFloat},  // no octal, but a decimal number
      {"1.5", Tag::kFloat},
      {"1.", Tag::kFloat},
      {".5", Tag::kFloat},
      {"-1.5e3", Tag::kFloat},
      {"1e3", Tag::kFloat},
      {"1E+3", Tag::kFloat},
      {"1e", Tag::kStr},
      {".", Tag::kStr},
      {"1.2.3", Tag::kStr},
      {"1_0.5", Tag::kStr},
      {"1.5_", Tag::kStr},
      {"1_e5", Tag::kStr},
      {".inf", Tag::kFloat},
      {"-.Inf", Tag::kFloat},
      {"+.INF", Tag::kFloat},
      {".nan", Tag::kFloat},
      {".NaN", Tag::kFloat},
      {".NAN", Tag::kFloat},
      {"-.nan", Tag::kStr},
      {".iNF", Tag::kStr},
      {".Nan", Tag::kStr},
      {"2022-03-05", Tag::kTimestamp},
      {"2022-3-5", Tag::kTimestamp},
      {"2022-3-5 10:00:00", Tag::kTimestamp},
      {"2022-03-05T09:07:03Z", Tag::kTimestamp},
      {"2022-03-05t09:07:03.5+01:00", Tag::kTimestamp},
      {"2022-03-05 9:07:03 -5", Tag::kTimestamp},
      {"2022-03-05T09", Tag::kStr},
      {"2022-03-05T09:07", Tag::kStr},
      {"2022-03-05 9:7:3", Tag::kStr},
      {"22-03-05", Tag::kStr},
      {"2022-003-05", Tag::kStr},
      {"1:30", Tag::kStr},
      {"+", Tag::kStr},
      {"-", Tag::kStr},
      {"<<", Tag::kStr},
      {"hello", Tag::kStr},
      {"0 9 * * 1", Tag::kStr},
      {"72h", Tag::kStr},
  };
  for (const auto& c : kCases) {
    // Comparing names instead of enum values makes a failure show which tag came out and which was
    // expected.
    EXPECT_STREQ(TagName(ResolvePlain(c.text)), TagName(c.tag)) << "text: " << c.text;
  }
}

// The accepted rows reach both ends of int64_t in several bases; 0o followed by 21 sevens is 63
// one-bits, hence kMax.
TEST(ParseIntTest, ReadsEveryBaseAndItsLimits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    const char* text;
    int64_t value;
  } kCases[] = {
      {"0", 0},
      {"-0", 0},
      {"00", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"1_000_000", 1000000},
      {"0x1F", 31},
      {"0xff", 255},
      {"-0x10", -16},
      {"0x_ff", 255},
      {"0o17", 15},
      {"017", 15},
      {"0_17", 15},
      {"0b1010", 10},
      {"-0b1", -1},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"0x7fffffffffffffff", kMax},
      {"-0x8000000000000000", kMin},
      {"0o777777777777777777777", kMax},
  };
  for (const auto& c : kCases) {
    // No row expects 7, so a ParseInt that returned true without storing a result would fail the
    // comparison below.
    int64_t value = 7;
    EXPECT_TRUE(ParseInt(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // Being an integer to ResolvePlain is not enough here: 18446744073709551615 resolves as kInt but
  // exceeds int64_t, so ParseInt must refuse it. Others, such as "08" and "1e3", are numbers only
  // by the float rule, and blanks around the digits are not trimmed.
  for (const char* text : {"",
                           "+",
                           "-",
                           "_1",
                           "1__0_",
                           "+_1",
                           "0x",
                           "0x_",
                           "0b2",
                           "08",
                           "0o8",
                           "0xg",
                           "1.0",
                           "1e3",
                           " 1",
                           "1 ",
                           "--1",
                           "+-1",
                           "9223372036854775808",
                           "-9223372036854775809",
                           "0x8000000000000000",
                           "18446744073709551615",
                           "18446744073709551616",
                           "abc",
                           "0x1p3"}) {
    int64_t value = 7;
    EXPECT_FALSE(ParseInt(text, &value)) << text;
    // A refused text must leave the caller's variable untouched, which is stricter than just
    // returning false.
    EXPECT_EQ(value, 7) << text;
  }
}

TEST(ParseFloatTest, ReadsWhatResolvesAsFloat) {
  const struct {
    const char* text;
    double value;
  } kCases[] = {
      {"1.5", 1.5},        {"-1.5", -1.5},
      {"+.5", 0.5},        {"1.", 1.0},
      {"1e3", 1000.0},     {"-2.5E-1", -0.25},
      {"09", 9.0},         {"18446744073709551616", 18446744073709551616.0},
      {".inf", INFINITY},  {"-.Inf", -INFINITY},
      {"+.INF", INFINITY},
  };
  for (const auto& c : kCases) {
    double value = 7;
    EXPECT_TRUE(ParseFloat(c.text, &value)) << c.text;
    // Exact comparison works because the finite values in the table, such as -0.25 and 2^64, have
    // exact binary representations, and an infinity equals itself.
    EXPECT_EQ(value, c.value) << c.text;
  }
  // NaN compares unequal to everything, itself included, so it cannot be a table row and needs
  // isnan. Starting from 0 shows that the call stored the result.
  double nan = 0;
  EXPECT_TRUE(ParseFloat(".NaN", &nan));
  EXPECT_TRUE(std::isnan(nan));
  // "inf", "nan" and "0x1p3" are forms that the C library's strtod accepts but YAML does not, so
  // they guard against handing the text straight to such a function. "1e999" has valid float
  // syntax and fails only on range.
  for (const char* text : {"", ".", "1e", "1_0.5", "1.5_", "--1", "+-1", "inf", "nan", ".Nan",
                           "0x1p3", " 1.5", "1.5 ", "1e999", "-1e999"}) {
    double value = 7;
    EXPECT_FALSE(ParseFloat(text, &value)) << text;
    EXPECT_EQ(value, 7) << text;
  }
}

TEST(ReadsAsNonTextTest, TheResolutionAndDeliberatelyMore) {
  const struct {
    std::string_view text;
    bool non_text;
  } kCases[] = {
      // What this reader resolves to something other than a text.
      {"", true},
      {"~", true},
      {"Null", true},
      {"TRUE", true},
      {"false", true},
      {"123", true},
      {"-1_000", true},
      {"0x_1F", true},
      {"017", true},
      {"09", true},
      {"1646467623", true},
      {"1.5", true},
      {".5", true},
      {"+1e3", true},
      {".NaN", true},
      {"-.Inf", true},
      {"2022-03-05", true},
      {"2022-3-5 10:00:00", true},
      {"2022-03-05 09:07:03.5 +01:00", true},
      // What YAML 1.1 readers resolve besides, quoted on purpose.
      {"yes", true},
      {"Y", true},
      {"n", true},
      {"NO", true},
      {"on", true},
      {"Off", true},
      {".Nan", true},
      {"1:30", true},
      {"-12:30:45.5", true},
      {"<<", true},
      // Integers beyond 64 bits, which this reader takes for texts.
      {"0x10000000000000000", true},
      {"-0b11111111111111111111111111111111111111111111111111111111111111111", true},
      // "_" only between digits: texts to both rules.
      {"1_", false},
      {"0x_", false},
      {"1.5_", false},
      {"0_", false},
      {"1_000_", false},
      {"0b_", false},
      {"0o1_", false},
      {"-1_", false},
      {"1_e5", false},
      {"1_000:30", false},
      {"1_0.5", false},
      // Near misses.
      {"yess", false},
      {"nil", false},
      {"1:60", false},
      {"0x", false},
      {"1e", false},
      {".", false},
      {"-", false},
      {"2022-03-05T09", false},
      {"2022-03-05 9:7:3", false},
      {"72h", false},
      {"0 9 * * 1", false},
      {"buy milk", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ReadsAsNonText(c.text), c.non_text) << "text: " << c.text;
  }
}

// Every text that the reader takes for something other than a text is
// quoted, over every text of up to five characters from the characters that
// numbers, words and dates are made of.
TEST(ReadsAsNonTextTest, CoversTheResolution) {
  // These 16 characters give 1,118,481 texts of length 0 to 5. A timestamp needs at least eight
  // characters, as in "2022-3-5", so this walk never reaches one and the table above has to cover
  // them.
  constexpr std::string_view kAlphabet = "019xbo_.e+-:TnN~";
  std::string text;
  int checked = 0;
  // A lambda cannot name itself, so it receives itself as `self` to recurse.
  auto check = [&](auto&& self, size_t length) -> void {
    // The check runs one way only. The reverse does not hold, since "n" resolves to kStr and is
    // still quoted.
    if (ResolvePlain(text) != Tag::kStr) {
      EXPECT_TRUE(ReadsAsNonText(text)) << "text: " << text;
      ++checked;
    }
    // Stopping comes after the check, so texts of full length are tested too.
    if (length == 5) return;
    for (char c : kAlphabet) {
      // All levels share one buffer; the push and the pop must stay paired, or `text` would no
      // longer have `length` characters and later siblings would start from a wrong prefix.
      text.push_back(c);
      self(self, length + 1);
      text.pop_back();
    }
  };
  check(check, 0);
  // Guards against an empty pass: if ResolvePlain returned kStr for everything, no expectation in
  // the walk would run.
  EXPECT_GT(checked, 1000);
}

TEST(Base64Test, BothWays) {
  // RFC 4648, section 10.
  const struct {
    std::string_view bytes;
    std::string_view text;
  } kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xef", "/+8="},
  };
  // In the last row the bits of FF EF split into 63, 62 and 60, giving "/", "+" and "8", so the
  // two symbols at the end of the alphabet are exercised along with bytes above 0x7F.
  for (const auto& c : kCases) {
    EXPECT_EQ(EncodeBase64(c.bytes), c.text) << c.bytes;
    std::string decoded;
    EXPECT_TRUE(DecodeBase64(c.text, &decoded)) << c.text;
    EXPECT_EQ(decoded, c.bytes) << c.text;
  }
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  // The step of 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and on to 222
  // cycle through all three padding cases.
  for (size_t n = 0; n <= every_byte.size(); n += 37) {
    // Takes the last n bytes, for n = 37 the values 219 to 255. With n = 0 the start equals the
    // size, which substr allows and answers with an empty string.
    const std::string bytes = every_byte.substr(every_byte.size() - n);
    std::string decoded;
    EXPECT_TRUE(DecodeBase64(EncodeBase64(bytes), &decoded)) << n;
    EXPECT_EQ(decoded, bytes) << n;
  }
}

// The malformed rows cover missing padding, too much of it, data after it, a foreign character and
// a lone character, whose 6 bits cannot fill a byte.
TEST(Base64Test, DecodingSkipsBlanksAndRejectsMalformedText) {
  const struct {
    std::string_view text;
    bool ok;
    std::string_view bytes;
  } kCases[] = {
      {"aGk=", true, "hi"},
      {"aGVs\nbG8=\n", true, "hello"},
      {" aG Vs\r\n bG8= ", true, "hello"},
      {"aGk", false, ""},
      {"aA=", false, ""},
      {"a===", false, ""},
      {"aA==aA==", false, ""},
      {"aGk*", false, ""},
      {"a", false, ""},
      {"====", false, ""},
  };
  for (const auto& c : kCases) {
    std::string out;
    EXPECT_EQ(DecodeBase64(c.text, &out), c.ok) << c.text;
    // After a failure the output has no defined content, so the bytes are compared only for
    // accepted rows.
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace lorvex::yaml
