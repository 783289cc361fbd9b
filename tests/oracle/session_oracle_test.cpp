// The editing session against the rule models, on seeded random input: the
// store order (bytes unsigned) and its token count, and the validation of
// typed patterns and at-tokens.  A mismatch names the seed and the case.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "oracle_support.h"
#include "rule_gen.h"
#include "rule_model.h"
#include "session/session.h"
#include "support/rng.h"

namespace rm = rule_model;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// A pattern the store may hold: a validated-looking pattern, or a near copy
// of another (one token more or less, a byte raised above 127, the same
// pattern again).
std::string store_pattern(Rng &r, const rule_gen::KeyPool &keys, const std::string &other) {
  if (!other.empty() && r.below(2)) {
    std::string p = other;
    switch (r.below(5)) {
      case 0: return p;
      case 1: return p + " " + rule_gen::pick(r, rule_gen::word_tokens());
      case 2: return p.substr(0, p.rfind(' ') == std::string::npos ? p.size() : p.rfind(' '));
      case 3: {
        char &c = p[static_cast<std::size_t>(r.below(static_cast<int>(p.size())))];
        if (c != ' ' && c != static_cast<char>(0x80)) c ^= static_cast<char>(0x80);
        return p;
      }
      default: return p + rule_gen::pick(r, {"\x82", "e", "s"});
    }
  }
  return rule_gen::any_rule(r, keys, false).pattern;
}

TEST(SessionOracle, StoreOrderMatchesModel) {
  const std::uint64_t seed = 0x5EED0201;
  Rng r(seed);
  for (int i = 0; i < 20000; i++) {
    rule_gen::KeyPool keys(r);
    rm::Rule a = rule_gen::any_rule(r, keys, false);
    rm::Rule b = a;
    b.pattern = store_pattern(r, keys, a.pattern);
    if (r.below(2)) b.cls = static_cast<char>(r.below(3) ? '0' : 'L');
    if (r.below(2)) b.flags ^= rm::kHidden;
    std::string pa = a.pattern, pb = b.pattern;
    RuleEntry ea, eb;
    ea.pattern = pa.data();
    eb.pattern = pb.data();
    ea.advice = eb.advice = const_cast<char *>("");
    ea.cls = a.cls;
    eb.cls = b.cls;
    ea.flags = a.flags;
    eb.flags = b.flags;
    ASSERT_EQ(sign(rules_compare(ea, eb)), sign(rm::store_order(a, b)))
        << "seed " << seed << " case " << i << ": " << oracle::shown(pa) << " (class " << a.cls << ", flags "
        << int(a.flags) << ") against " << oracle::shown(pb) << " (class " << b.cls << ", flags " << int(b.flags) << ")";
    std::size_t cut = pa.find(' ');
    std::string rest = cut == std::string::npos ? "" : pa.substr(cut);
    ASSERT_EQ(rules_token_count(rest.c_str()), rm::token_count(rest)) << "seed " << seed << " case " << i << ": "
                                                                       << oracle::shown(rest);
  }
}

TEST(SessionOracle, ValidatePatternMatchesModel) {
  const std::uint64_t seed = 0x5EED0202;
  Rng r(seed);
  int valid = 0;
  for (int i = 0; i < 20000; i++) {
    std::string typed = rule_gen::typed_pattern(r);
    std::string model = typed;
    bool want = rm::validate_pattern(model);
    std::array<char, kEditBufSize> buf{};
    std::memcpy(buf.data(), typed.data(), typed.size());
    int got = validate_pattern(buf.data(), -1);
    ASSERT_EQ(got, want ? 1 : 0) << "seed " << seed << " case " << i << ": " << oracle::shown(typed);
    if (want) {
      valid++;
      ASSERT_EQ(oracle::shown(buf.data()), oracle::shown(model)) << "seed " << seed << " case " << i << ": "
                                                                 << oracle::shown(typed);
    }
  }
  // The generator must reach both outcomes in quantity.
  EXPECT_GT(valid, 4000);
  EXPECT_LT(valid, 16000);
}

TEST(SessionOracle, AtTokenSyntaxMatchesModel) {
  const std::uint64_t seed = 0x5EED0203;
  Rng r(seed);
  int valid = 0;
  for (int i = 0; i < 20000; i++) {
    std::string t = rule_gen::at_token(r);
    bool want = rm::check_at_token(t);
    valid += want;
    ASSERT_EQ(check_at_token(t.c_str()), want ? 1 : 0) << "seed " << seed << " case " << i << ": " << oracle::shown(t);
  }
  EXPECT_GT(valid, 4000);
  EXPECT_LT(valid, 16000);
}

}  // namespace
