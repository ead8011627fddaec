#include "lorvex/lower_case.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace lorvex {
namespace {

TEST(LowerCase, SimpleMappingAndReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"Buy MILK", "buy milk"},
      {"ÄÖÜ ΣΑΣ", "äöü σασ"},  // simple mapping: no final sigma
      {"İ", "i"},              // U+0130: the simple mapping, not the full "i" + combining dot
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", "\xef\xbf\xbd"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(LowerCase(in), want) << in;
}

}  // namespace
}  // namespace lorvex
