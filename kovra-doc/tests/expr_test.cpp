/*
 * Exercises the expression language of value fields and parameters from tokens through parsing to
 * evaluated quantities, and the text helpers built on it. Two small wrappers parse and then
 * evaluate, one with fixed default units and one against an expected unit, sharing a resolver that
 * knows two names. Tables hold the cases: a row with an error text expects exactly that text, any
 * other row a value. The deeply nested cases are first run and only then checked, so that the same
 * work can also be done on a thread with a small stack.
 */
#include "kovra-doc/src/expr.hpp"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-core/src/angles.hpp"
#include "kovra-core/tests/timing.hpp"

namespace kovra::doc {
namespace {

using kovra::core::kPi;
// Angles are held in radians, so 30 deg is expected as 30 * kDeg, about 0.5236.
constexpr double kDeg = kPi / 180.0;

// Stands in for the document's parameters: a is a length of 3 mm and n a bare 2. The numbers after
// the value are the exponents of length and angle. The error for an unknown name reaches the
// caller unchanged, so "2*x" fails with exactly this text.
Result<Quantity> resolve_none(std::string_view name) {
  if (name == "a")
    return Quantity{3.0, 1, 0}; // 3 mm
  if (name == "n")
    return Quantity{2.0, 0, 0};
  return std::unexpected("neznám '" + std::string(name) + "'");
}

// Parses and evaluates with default units mm and deg.
Result<Quantity> ev(std::string_view text) {
  auto e = parse_expression(text);
  if (!e)
    return std::unexpected(e.error());
  return eval_expression(*e, resolve_none, Unit::mm, Unit::deg);
}

// The expected unit does two jobs: a bare result takes it, and a result of another dimension is
// refused. Values come back in mm or radians, so for cm the text "10" gives 100 and "10 mm" gives
// 10.
Result<Quantity> evu(std::string_view text, Unit u) {
  auto e = parse_expression(text);
  if (!e)
    return std::unexpected(e.error());
  return eval_expression_checked(*e, u, resolve_none);
}

// A row whose error is empty must evaluate. Length and angle are the exponents of the dimension:
// an area has 2 and 0, and "1 / a" has -1 and 0.
struct Case {
  std::string text;
  double value;      // ignored when error is set
  int length, angle; // dimension
  std::string error; // the exact error text
};

// Edge cases of the language: value with dimension, or the exact error text with its position.
const std::vector<Case> kCases = {
    {"", 0, 0, 0, "Prázdný výraz"},
    {"   ", 0, 0, 0, "Prázdný výraz"},
    {"1 +", 0, 0, 0, "Výraz je neúplný"},
    {"(1", 0, 0, 0, "Chybí ')' na pozici 3"},
    {"1 2", 0, 0, 0, "Nečekaný konec výrazu na pozici 3"},
    {"1,5", 0, 0, 0, "Nečekaný konec výrazu na pozici 2"},
    {"1)", 0, 0, 0, "Nečekaný konec výrazu na pozici 2"},
    {"2*x", 0, 0, 0, "neznám 'x'"},
    {"-2^2", -4, 0, 0, ""},
    {"2^3^2", 512, 0, 0, ""},
    {"2^-1", 0.5, 0, 0, ""},
    {"+-5", -5, 0, 0, ""},
    {"--5", 5, 0, 0, ""},
    {"5 mm^2", 25, 2, 0, ""},
    {"(5 mm)^0.5", 0, 0, 0, "Hodnotu s jednotkou lze umocnit jen na celé číslo"},
    {"(5 mm)^7", 0, 0, 0, "Hodnotu s jednotkou lze umocnit jen na celé číslo"},
    {"(5 mm)^-6", std::pow(5.0, -6), -6, 0, ""},
    {"2^(1 mm)", 0, 0, 0, "Mocnitel musí být číslo bez jednotky"},
    {"(2 mm)^3", 8, 3, 0, ""},
    {"(2 mm)^0", 1, 0, 0, ""},
    {"5mm", 5, 1, 0, ""},
    {"30°", 30 * kDeg, 0, 1, ""},
    {"30 st", 30 * kDeg, 0, 1, ""},
    {"30 deg", 30 * kDeg, 0, 1, ""},
    {"30 DEG", 0, 0, 0, "Chybí operátor před 'DEG' na pozici 4"},
    {"1.5e3", 1500, 0, 0, ""},
    {"2.5e-3", 0.0025, 0, 0, ""},
    {"1e", 0, 0, 0, "Chybí operátor před 'e' na pozici 2"},
    {"1.2.3", 0, 0, 0, "Špatné číslo '1.2.3' na pozici 1"},
    {"1..2", 0, 0, 0, "Špatné číslo '1..2' na pozici 1"},
    {"1.", 1, 0, 0, ""},
    {".5", 0.5, 0, 0, ""},
    {".", 0, 0, 0, "Neznámý znak '.' na pozici 1"},
    {"1 = 2", 0, 0, 0, "Neznámý znak '=' na pozici 3"},
    {"pi", kPi, 0, 0, ""},
    {"pi(2)", 0, 0, 0, "Nečekaný konec výrazu na pozici 3"},
    {"sin", 0, 0, 0, "neznám 'sin'"},
    {"foo(1)", 0, 0, 0, "Neznámá funkce 'foo' na pozici 1"},
    {"SIN(1)", 0, 0, 0, "Neznámá funkce 'SIN' na pozici 1"},
    {"sin()", 0, 0, 0, "Nečekaný znak ')' na pozici 5"},
    {"sin(1, 2)", 0, 0, 0, "Funkce 'sin' má mít jeden argument"},
    {"sin(1", 0, 0, 0, "Chybí ')' na pozici 6"},
    {"max(1 2)", 0, 0, 0, "Chybí ')' na pozici 7"},
    {"max(3)", 0, 0, 0, "Funkce 'max' má mít aspoň dva argumenty"},
    {"max(10 mm, 2 cm)", 20, 1, 0, ""},
    {"min(5, 10 mm)", 5, 1, 0, ""},
    {"min(3, 1, 2)", 1, 0, 0, ""},
    {"max(1 mm, 1 deg)", 0, 0, 0, "Nelze porovnat délka a úhel"},
    {"asin(2)", 0, 0, 0, "asin: argument mimo rozsah"},
    {"acos(-1)", kPi, 0, 1, ""},
    {"asin(1 mm)", 0, 0, 0, "asin: argument musí být bez jednotky"},
    {"sin(1 mm)", 0, 0, 0, "sin: očekávaná úhel, výraz má rozměr délka"},
    {"sin(30)", std::sin(30 * kDeg), 0, 0, ""},
    {"cos(pi rad)", -1, 0, 0, ""},
    {"sqrt(4 mm^2)", 4, 1, 0, ""},
    {"sqrt(2 mm)", 0, 0, 0, "sqrt: nelze odmocnit délka"},
    {"sqrt(-1)", 0, 0, 0, "sqrt: záporné číslo"},
    {"1/0", 0, 0, 0, "Dělení nulou"},
    {"1/(-0)", 0, 0, 0, "Dělení nulou"},
    {"mm mm", 0, 0, 0, "Jednotku 'mm' nelze připojit k hodnotě s rozměrem délka"},
    {"2 mm cm", 0, 0, 0, "Jednotku 'cm' nelze připojit k hodnotě s rozměrem délka"},
    {"(a + 2) cm", 0, 0, 0, "Jednotku 'cm' nelze připojit k hodnotě s rozměrem délka"},
    {"(n + 2) cm", 40, 1, 0, ""},
    {"mm", 1, 1, 0, ""},
    {"mm^2", 1, 2, 0, ""},
    {"ě + §", 0, 0, 0, "Neznámý znak 'ě' na pozici 1"},
    {"1 + č", 0, 0, 0, "Neznámý znak 'č' na pozici 5"},
    {"1 + ě + §", 0, 0, 0, "Neznámý znak 'ě' na pozici 5"},
    {"\u00a01 +\u3000 a * 2 ž", 0, 0, 0, "Neznámý znak 'ž' na pozici 13"},
    {"2 a", 0, 0, 0, "Chybí operátor před 'a' na pozici 3"},
    {"2pi", 0, 0, 0, "Chybí operátor před 'pi' na pozici 2"},
    {"a b", 0, 0, 0, "Chybí operátor před 'b' na pozici 3"},
    {"10 + 5 mm", 15, 1, 0, ""},
    {"2 + 3 mm^2", 0, 0, 0, "Nelze sečíst číslo bez jednotky a plocha"},
    {"1 mm - 1 deg", 0, 0, 0, "Nelze odečíst délka a úhel"},
    {"1 in", 25.4, 1, 0, ""},
    {"1 ft - 1 m", 304.8 - 1000, 1, 0, ""},
    {"a * a / a", 3, 1, 0, ""},
    {"1 / a", 1.0 / 3.0, -1, 0, ""},
    {"(1/mm)^2 * 1 deg", kDeg, -2, 1, ""},
    {"round(2.5)", 3, 0, 0, ""},
    {"round(-2.5)", -3, 0, 0, ""},
    {"floor(-2.5 mm)", -3, 1, 0, ""},
    {"ceil(2.1)", 3, 0, 0, ""},
    {"abs(-2 mm)", 2, 1, 0, ""},
    {"atan(1)", kPi / 4, 0, 1, ""},
    {"((mm^6)^6)^6", 0, 0, 0, std::string(kExponentOverflowText)},
    {"(mm^6)^6 * (mm^6)^6 * (mm^6)^6 * (mm^6)^6", 0, 0, 0, std::string(kExponentOverflowText)},
    {"(mm^6)^6 * (mm^6)^6 * (mm^6)^6 / (mm^6)^6", 1, 72, 0, ""},
    {"1e400", INFINITY, 0, 0, ""},
};

// Some rows show less obvious rules. A unit binds to its number before a power, so "5 mm^2" is (5
// mm)^2 = 25. Powers group from the right, so "2^3^2" is 2^9 = 512, and bind tighter than a sign,
// so "-2^2" is -4. Positions in error texts start at 1 and count characters, not bytes. Exponents
// are checked on the way: 36 * 3 = 108 passes and 36 * 4 = 144 is refused.
TEST(Expr, EdgeCaseTable) {
  for (const auto& c : kCases) {
    const auto r = ev(c.text);
    if (!c.error.empty()) {
      // Fatal, because the next line reads the error, which must not be done on a result that
      // holds a value.
      ASSERT_FALSE(r.has_value()) << "«" << c.text << "» gave " << r->value;
      EXPECT_EQ(r.error(), c.error) << "«" << c.text << "»";
    } else {
      ASSERT_TRUE(r.has_value()) << "«" << c.text << "»: " << r.error();
      // The difference of two infinities is not a number, so "1e400" is compared apart. Other
      // values get a tolerance that is absolute up to 1 and relative above it: 1500 may be off by
      // 1.5e-9.
      if (std::isinf(c.value))
        EXPECT_TRUE(std::isinf(r->value)) << c.text;
      else
        EXPECT_NEAR(r->value, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << "«" << c.text << "»";
      EXPECT_EQ(r->length_exp, c.length) << "«" << c.text << "»";
      EXPECT_EQ(r->angle_exp, c.angle) << "«" << c.text << "»";
    }
  }
}

// Reserves the full length first, as some texts repeat a part 100000 times. A negative n would
// turn into a huge size in the cast.
std::string repeat(std::string_view part, int n) {
  std::string s;
  s.reserve(part.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    s.append(part);
  return s;
}

// The position starts at 1 and is that of the first token past the 256 levels, not of the end of
// the text.
std::string too_deep_at(int pos) {
  return "Výraz je vnořený příliš hluboko (nejvýše 256 úrovní) na pozici " + std::to_string(pos);
}

// Texts from documents and value fields, deep enough to have overflowed a recursive parser or
// evaluator: each gives its value or the nesting error at the first token past 256 levels.
struct DeepCase {
  // Printed in failure messages in place of the text, which can run to over a hundred thousand
  // characters.
  std::string name;
  std::string text;
  double value;      // ignored when error is set
  std::string error; // the exact error text
};

// The error positions follow from the length of the repeated part. In "2^2^..." the 257th operator
// is character 2 * 257 = 514, and the 257th "abs(" starts at 4 * 256 + 1 = 1025. Parentheses,
// signs, powers and calls share one count: "-(" uses two levels, so 128 pairs fill it and
// character 257 fails. Chains of + or * add no level however long they are, and neither does a
// unary plus.
std::vector<DeepCase> deep_cases() {
  return {
      {"8000 parentheses", repeat("(", 8000) + "1" + repeat(")", 8000), 0, too_deep_at(257)},
      {"256 parentheses", repeat("(", 256) + "7" + repeat(")", 256), 7, ""},
      {"257 parentheses", repeat("(", 257) + "7" + repeat(")", 257), 0, too_deep_at(257)},
      {"unclosed parentheses", repeat("(", 100000), 0, too_deep_at(257)},
      {"10000 unary minuses", repeat("-", 10000) + "1", 0, too_deep_at(257)},
      {"256 unary minuses", repeat("-", 256) + "5", 5, ""},
      {"unary plus is no level", repeat("+", 10000) + "5", 5, ""},
      {"power chain", repeat("2^", 10000) + "1", 0, too_deep_at(514)},
      {"256 powers", "3^" + repeat("1^", 255) + "1", 3, ""},
      {"nested calls", repeat("abs(", 8000) + "1" + repeat(")", 8000), 0, too_deep_at(1025)},
      {"256 nested levels", repeat("abs(", 255) + "-4" + repeat(")", 255), 4, ""},
      {"nested call arguments", repeat("max(1,", 300) + "2" + repeat(")", 300), 0, too_deep_at(1537)},
      {"levels of every kind add up", repeat("-(", 200) + "1" + repeat(")", 200), 0, too_deep_at(257)},
      {"20000 summands", repeat("1+", 19999) + "1", 20000, ""},
      {"100000 summands", repeat("1+", 99999) + "1", 100000, ""},
      {"flat difference", "0" + repeat("-1", 20000), -20000, ""},
      {"flat product", repeat("1*", 50000) + "2 mm", 2, ""},
      {"flat quotient", "1" + repeat("/1", 50000), 1, ""},
      {"flat sum of parameters", repeat("n+", 19999) + "n", 40000, ""},
      {"flat sum within parentheses", repeat("(", 200) + repeat("1+", 19999) + "1" + repeat(")", 200), 20000,
       ""},
      {"error deep in a flat sum", repeat("1+", 19999) + "1 mm + 1 deg", 0, "Nelze sečíst délka a úhel"},
      {"unknown parameter at the end of a flat sum", repeat("1+", 19999) + "x", 0, "neznám 'x'"},
  };
}

// Keeps the outcome with its time, so that checking can wait until the work is done.
struct DeepResult {
  Result<Quantity> result;
  double millis = 0.0;
};

// Only collects and asserts nothing, which lets it run on another thread. Fatal assertions would
// not compile here anyway, as they need a function returning void.
std::vector<DeepResult> run_deep_cases(const std::vector<DeepCase>& cases) {
  std::vector<DeepResult> out;
  out.reserve(cases.size());
  for (const auto& c : cases) {
    // The evaluating thread's processor time: a loaded machine does not stretch it.
    const double t0 = kovra::test::thread_cpu_seconds();
    // Covers parsing and evaluation together; storing the result comes after the second reading of
    // the clock.
    auto r = ev(c.text);
    const double t1 = kovra::test::thread_cpu_seconds();
    out.push_back({std::move(r), (t1 - t0) * 1000.0});
  }
  return out;
}

void expect_deep_results(const std::vector<DeepCase>& cases, const std::vector<DeepResult>& results) {
  // The results are matched to the cases by index, so the counts must agree before the loop.
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& r = results[i].result;
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name << " gave " << r->value;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
      // The expected values are whole numbers that a double holds exactly, so even 100000
      // additions of 1 bring no rounding error.
      EXPECT_DOUBLE_EQ(r->value, c.value) << c.name;
    }
    // A bound against a parser or evaluator gone quadratic, on the processor time of the work.
    EXPECT_LT(results[i].millis, 10000.0) << c.name;
  }
}

TEST(Expr, DeepInput) {
  const auto cases = deep_cases();
  expect_deep_results(cases, run_deep_cases(cases));

  // The nesting error is a parse error: reading the names of such a text fails the same way.
  EXPECT_EQ(expr_identifiers(repeat("(", 300) + "a" + repeat(")", 300)).error(), too_deep_at(257));
  // Names come back sorted and without repeats: 20000 uses of b and one of a give just a and b.
  EXPECT_EQ(*expr_identifiers(repeat("b+", 20000) + "a"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(expr_is_plain_number(repeat("1+", 20000) + "1"));
}

// The same texts on a thread with a small stack (a worker or a pool thread): the depth of the
// text must not reach the call stack.
TEST(Expr, DeepInputOnSmallStack) {
  // A thread function gets a single pointer, so the cases and the place for the results travel
  // together. The job lives on this stack and must outlast the thread, which the join below
  // ensures.
  struct Job {
    std::vector<DeepCase> cases;
    std::vector<DeepResult> results;
  } job{deep_cases(), {}};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB for texts nested up to 100000 deep: even a few bytes of stack per level would overflow
  // it. std::thread has no way to set the size, hence pthread.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // takes; the job arrives through arg.
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        j->results = run_deep_cases(j->cases);
        return nullptr;
      },
      &job);
  // Done before rc is checked, so the attributes are released even when the thread could not be
  // created. A running thread no longer needs them.
  pthread_attr_destroy(&attr);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  // Read only after the join, when the worker has finished writing the results.
  expect_deep_results(job.cases, job.results);
}

// A bare number takes the expected unit, a written unit overrides it, and a wrong dimension is an
// error.
TEST(Expr, AgainstAnExpectedUnit) {
  EXPECT_DOUBLE_EQ(evu("10", Unit::cm)->value, 100.0);
  EXPECT_DOUBLE_EQ(evu("10 mm", Unit::cm)->value, 10.0);
  // The expected mm applies to the result only: the bare 30 inside sin still means degrees, and
  // the 0.5 that comes out becomes 0.5 mm.
  EXPECT_NEAR(evu("sin(30)", Unit::mm)->value, 0.5, 1e-15);
  EXPECT_EQ(evu("sin(30)", Unit::mm)->length_exp, 1);
  EXPECT_NEAR(evu("sin(30)", Unit::none)->value, 0.5, 1e-15);
  EXPECT_TRUE(evu("sin(30)", Unit::none)->dimensionless());
  EXPECT_EQ(evu("5 deg", Unit::mm).error(), "Špatný rozměr: očekávaná délka, výraz má rozměr úhel");
  EXPECT_EQ(evu("5 mm^2", Unit::mm).error(), "Špatný rozměr: očekávaná délka, výraz má rozměr plocha");
  // A dimension without a name of its own is spelled out by its exponents.
  EXPECT_EQ(evu("1 / a", Unit::mm).error(),
            "Špatný rozměr: očekávaná délka, výraz má rozměr délka^-1 úhel^0");
  // The product overflows to infinity, and the check refuses it for each unit. The unchecked
  // evaluation lets infinity through.
  for (Unit u : {Unit::mm, Unit::deg, Unit::none, Unit::ft})
    EXPECT_EQ(evu("1e308*10", u).error(), "Výsledek není konečné číslo");
  EXPECT_EQ(evu("1e400", Unit::none).error(), "Výsledek není konečné číslo");
  EXPECT_NEAR(evu("90", Unit::deg)->value, kPi / 2, 1e-15);
  EXPECT_NEAR(evu("2", Unit::rad)->value, 2.0, 1e-15);
  // When radians are expected, bare arguments of functions are radians too, so this is the sine of
  // 2 rad, not of 2 degrees.
  EXPECT_NEAR(evu("sin(2)", Unit::rad)->value, std::sin(2.0), 1e-15); // default angle rad
  // The bare 1 is read as an inch as well: 2 * 25.4 = 50.8. Read as mm it would give 26.4.
  EXPECT_NEAR(evu("1 + 1 in", Unit::in)->value, 50.8, 1e-12);
  EXPECT_EQ(evu("", Unit::mm).error(), "Prázdný výraz");
}

// The pair is the exponent of length, then of angle. Combinations without a word of their own list
// both, even one that is zero.
TEST(Expr, DimensionNames) {
  EXPECT_EQ(dimension_name({0, 0}), "číslo bez jednotky");
  EXPECT_EQ(dimension_name({1, 0}), "délka");
  EXPECT_EQ(dimension_name({0, 1}), "úhel");
  EXPECT_EQ(dimension_name({2, 0}), "plocha");
  EXPECT_EQ(dimension_name({3, 0}), "objem");
  EXPECT_EQ(dimension_name({-1, 0}), "délka^-1 úhel^0");
  EXPECT_EQ(dimension_name({1, 2}), "délka^1 úhel^2");
}

TEST(Expr, Tokens) {
  auto t = tokenize("ž");
  ASSERT_FALSE(t);
  t = tokenize(" 2.5e+3 mm,(°");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 5u);
  // Token positions start at 0, unlike those in error texts: the leading space is 0 and the number
  // starts at 1.
  EXPECT_EQ((*t)[0].pos, 1u);
  EXPECT_EQ((*t)[0].number, 2500.0);
  EXPECT_EQ((*t)[1].ident, "mm");
  EXPECT_EQ((*t)[1].pos, 8u);
  EXPECT_EQ((*t)[2].op, ',');
  // The degree sign becomes the same word as "deg", so later steps need no case for it. Its
  // position 12 is counted in characters.
  EXPECT_EQ((*t)[4].ident, "deg");
  EXPECT_EQ((*t)[4].pos, 12u);
  // "1e+" keeps the e out of the number
  t = tokenize("1e+");
  ASSERT_TRUE(t);
  // The three tokens are the number 1, the name e and the operator +, since an exponent needs at
  // least one digit.
  EXPECT_EQ(t->size(), 3u);
}

// Units, pi and function names are not reported; only names that a parameter could supply are.
TEST(Expr, Identifiers) {
  EXPECT_EQ(*expr_identifiers("b + a*b + sin(c)"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*expr_identifiers("2 mm + pi"), (std::vector<std::string>{}));
  EXPECT_EQ(expr_identifiers("2 *").error(), "Výraz je neúplný");
  auto e = parse_expression("b + max(a, b) - -c^d");
  ASSERT_TRUE(e);
  std::vector<std::string> all;
  // Unlike expr_identifiers, this keeps each use in the order of the text, so b appears twice, and
  // it appends to the given vector.
  expr_collect_identifiers(*e, all);
  EXPECT_EQ(all, (std::vector<std::string>{"b", "a", "b", "c", "d"}));
}

// The text has to evaluate to a number without a unit, so a unit, an unknown name, a division by
// zero and an incomplete text all give false.
TEST(Expr, PlainNumbers) {
  EXPECT_TRUE(expr_is_plain_number("2*3"));
  EXPECT_TRUE(expr_is_plain_number("sin(30)"));
  EXPECT_FALSE(expr_is_plain_number("5 mm"));
  EXPECT_FALSE(expr_is_plain_number("x"));
  EXPECT_FALSE(expr_is_plain_number("1/0"));
  EXPECT_FALSE(expr_is_plain_number("2 *"));
}

// The value fields give a text the document unit only when it is a constant without a unit.
TEST(Expr, UnitlessConstants) {
  struct Case {
    const char* text;
    bool unitless;
  };
  const Case cases[] =
      {
          {"25", true},        {" 2*5+1 ", true},      {"max(1,2)", true},
          {"(2.5)", true},     {"25 mm", false},       {"30 deg", false},
          {"2 * 3 cm", false}, {"sirka", false},       {"sirka / 2", false},
          {"", false},         {"mm", false},          {"1/0", false},
          {"12abc", false},    {"10 mm / 2 mm", true}, // a ratio of lengths is a plain number
      };
  // A text that uses a name does not count as a constant, whatever the name stands for, and one
  // that fails to parse or evaluate does not either.
  for (const Case& c : cases)
    EXPECT_EQ(expr_is_unitless_constant(c.text), c.unitless) << c.text;
}

TEST(Expr, Rename) {
  // Only whole names change: ab and a1 merely contain an a, and in 2a the letter follows a digit.
  // The a before the dot does change.
  EXPECT_EQ(expr_rename_identifier("a+ab*a1+2a+a.b", "a", "x"), "x+ab*a1+2a+x.b");
  // The e3 inside 1.5e3 belongs to the number and stays; the one after the operator is a name.
  EXPECT_EQ(expr_rename_identifier("1.5e3*e3", "e3", "x"), "1.5e3*x");
  // The text need not parse: an unknown character and an open parenthesis are copied as they are.
  // The new name is not checked either, as "délka" is no valid parameter name.
  EXPECT_EQ(expr_rename_identifier("ž a (", "a", "délka"), "ž délka (");
  EXPECT_EQ(expr_rename_identifier("_a a_", "a", "b"), "_a a_");
}

// A name must be a plain ASCII identifier and must not collide with a unit, a function or pi,
// which the parser would take first.
TEST(Expr, ParamNames) {
  for (const char* bad : {"", "m", "st", "pi", "ceil", "2x", "a b", "a-b", "ä", "mm", "deg", "rad", "in",
                          "ft", "cm", "sin", "max"})
    EXPECT_FALSE(param_name_is_valid(bad)) << bad;
  // Reserved words are matched by exact case, so Sin and MM are free. The word none is free as
  // well, because no unit is written that way.
  for (const char* good : {"none", "e", "_", "x2", "Sin", "MM"})
    EXPECT_TRUE(param_name_is_valid(good)) << good;
  EXPECT_FALSE(param_name_is_valid("délka"));
}

// Unit words are case-sensitive, and both the degree sign and "st" mean degrees.
TEST(Expr, UnitWords) {
  EXPECT_EQ(unit_from_suffix("°"), Unit::deg);
  EXPECT_EQ(unit_from_suffix("st"), Unit::deg);
  EXPECT_EQ(unit_from_suffix("in"), Unit::in);
  EXPECT_FALSE(unit_from_suffix("none"));
  EXPECT_FALSE(unit_from_suffix("MM"));
  EXPECT_FALSE(unit_from_suffix("Deg"));
  // Factors convert to the base units mm and radian: 1 ft is 304.8 mm.
  EXPECT_DOUBLE_EQ(unit_factor(Unit::ft), 304.8);
  EXPECT_DOUBLE_EQ(unit_factor(Unit::deg), kDeg);
}

} // namespace
} // namespace kovra::doc
