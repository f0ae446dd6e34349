/*
 * Turns the text of a formula into a value with a dimension. The text is first cut into tokens,
 * then parsed into a flat list of nodes that refer to each other by index, and the nodes are then
 * evaluated with a caller's resolver giving values to names. A quantity carries a length exponent
 * and an angle exponent beside its number, and plain numbers take a default unit where a dimension
 * is needed. Each stage stops at its first error and returns it as display text; tokenizer and
 * parser errors carry a position counted in characters from 1. Parsing, evaluation and name
 * collection keep their pending work in vectors, so neither deep nor long formulas use up the call
 * stack. The name helpers at the end follow the same word rules, which keeps parameter names and
 * formulas in agreement.
 */
#include "kovra-doc/src/expr.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "kovra-core/src/utf8.hpp"

namespace kovra::doc {

namespace {

// Evaluator::call treats whatever name of this list it has no branch for as "ceil", so a name
// added here needs its own branch there as well.
constexpr std::array<std::string_view, 13> kFunctions = {
    "sin", "cos", "tan", "asin", "acos", "atan", "sqrt", "abs", "round", "floor", "ceil", "min", "max"};

// These tests take a code point, but they also work on a raw UTF-8 byte cast to unsigned char:
// bytes of a multi-byte character are 0x80 or more and match none of the ASCII ranges. The
// scanning loops rely on this to stop at such a character without decoding it.
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ident_start(char32_t c) {
  return is_ascii_letter(c) || c == '_';
}
bool is_ident_char(char32_t c) {
  return is_ident_start(c) || is_ascii_digit(c);
}
bool is_op(char32_t c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '(' || c == ')' || c == ',';
}

std::string char_text(char32_t c) {
  std::string s;
  core::utf8_append(s, c);
  return s;
}

// Digits with at most one point and an optional exponent, to the nearest double.
double number_value(std::string_view text) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // Overflow and underflow give the same error code and leave v unchanged, so the order of
  // magnitude has to be read from the digits themselves.
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: infinity for a large magnitude, zero for a tiny one.
    std::size_t i = 0;
    // Integer digits count from the first nonzero one, so "0012" has two. Zeros after the point
    // count only while no nonzero digit has been seen.
    long long int_digits = 0;
    bool seen_nonzero = false;
    long long leading_frac_zeros = 0;
    bool in_frac = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
      if (text[i] == '.') {
        in_frac = true;
        continue;
      }
      if (!in_frac) {
        if (seen_nonzero || text[i] != '0') {
          seen_nonzero = true;
          ++int_digits;
        }
      } else if (!seen_nonzero) {
        if (text[i] == '0')
          ++leading_frac_zeros;
        else
          seen_nonzero = true;
      }
    }
    long long exp = 0;
    if (i < text.size()) {
      std::string_view e = text.substr(i + 1);
      bool neg = false;
      if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
        neg = e[0] == '-';
        e.remove_prefix(1);
      }
      // The cap keeps an exponent of any number of digits from overflowing the integer, and is
      // still far outside the range of a double for ordinary digit strings.
      for (char c : e)
        exp = std::min<long long>(exp * 10 + (c - '0'), 1'000'000'000LL);
      if (neg)
        exp = -exp;
    }
    // The power of ten of the first nonzero digit. "12e400" gives 2 - 1 + 400 = 401, so infinity;
    // "0.002e-400" gives -2 - 1 - 400 = -403, so zero.
    const long long magnitude = int_digits > 0 ? int_digits - 1 + exp : -leading_frac_zeros - 1 + exp;
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return v;
}

Result<double> parse_number_text(std::string_view run, std::string_view full, std::uint32_t pos) {
  // run: digits and points; full: run plus its exponent.
  const auto dots = std::count(run.begin(), run.end(), '.');
  const bool has_digit = std::any_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The message quotes the run with its exponent, so the user sees the whole number as typed; pos
  // counts from 0 and is shown from 1.
  if (dots > 1 || !has_digit)
    return std::unexpected(fmt::format("Špatné číslo '{}' na pozici {}", full, pos + 1));
  // A digit is put on each side of the point before conversion: ".5" becomes "0.5", and "5.e3"
  // becomes "5.0e3" because the exponent is appended only after the closing zero. The reserve
  // covers the two possible extra zeros.
  std::string norm;
  norm.reserve(full.size() + 2);
  if (run.front() == '.')
    norm.push_back('0');
  norm.append(run);
  if (run.back() == '.')
    norm.push_back('0');
  norm.append(full.substr(run.size()));
  return number_value(norm);
}

} // namespace

bool is_function_name(std::string_view name) noexcept {
  return std::find(kFunctions.begin(), kFunctions.end(), name) != kFunctions.end();
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

Result<std::vector<Token>> tokenize(std::string_view text) {
  // Two positions advance side by side: i in bytes for slicing the text, pos in characters for
  // messages. Every branch must move both, or later errors would point to the wrong place.
  std::vector<Token> out;
  // The cap keeps a very long text from reserving one whole Token per byte up front; the vector
  // still grows past it when needed.
  out.reserve(std::min<std::size_t>(text.size(), 4096));
  std::size_t i = 0;
  std::uint32_t pos = 0; // character index of text[i]
  auto decode = [&](std::size_t at) -> core::Utf8Char {
    if (auto d = core::utf8_decode(text, at))
      return *d;
    return core::Utf8Char{0xFFFD, 1}; // an invalid byte counts as one character
  };
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const core::Utf8Char ch = b < 0x80 ? core::Utf8Char{b, 1} : decode(i);
    const char32_t c = ch.code;
    if (core::is_unicode_white_space(c)) {
      i += ch.length;
      ++pos;
      continue;
    }
    // A point starts a number only when a digit follows directly. A lone point falls through to
    // the unknown character error.
    const bool dot_digit =
        c == '.' && i + 1 < text.size() && is_ascii_digit(static_cast<unsigned char>(text[i + 1]));
    if (is_ascii_digit(c) || dot_digit) {
      const std::size_t start = i;
      // Takes every digit and point in a row, so "1.2.3" is reported as one bad number instead of
      // being split into 1.2 and .3.
      while (i < text.size() && (is_ascii_digit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
        ++i;
      const std::size_t run_end = i;
      if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
          ++j;
        // The "e" belongs to the number only if a digit follows it, after an optional sign. "2e3"
        // is one number, while "2e+x" leaves i at the "e", which then becomes an identifier of its
        // own.
        if (j < text.size() && is_ascii_digit(static_cast<unsigned char>(text[j]))) {
          while (j < text.size() && is_ascii_digit(static_cast<unsigned char>(text[j])))
            ++j;
          i = j;
        }
      }
      auto v = parse_number_text(text.substr(start, run_end - start), text.substr(start, i - start), pos);
      if (!v)
        return std::unexpected(std::move(v.error()));
      Token t;
      t.kind = Token::Kind::Number;
      t.pos = pos;
      t.number = *v;
      out.push_back(std::move(t));
      // Numbers and identifiers consist of ASCII characters, so their byte length is also their
      // character count.
      pos += static_cast<std::uint32_t>(i - start);
      continue;
    }
    if (is_ident_start(c)) {
      const std::size_t start = i;
      while (i < text.size() && is_ident_char(static_cast<unsigned char>(text[i])))
        ++i;
      Token t;
      t.kind = Token::Kind::Ident;
      t.pos = pos;
      t.ident.assign(text.substr(start, i - start));
      out.push_back(std::move(t));
      pos += static_cast<std::uint32_t>(i - start);
      continue;
    }
    // The degree sign becomes the same token as the word "deg", so the parser needs no case for
    // it. It takes two bytes in UTF-8 but one character position.
    if (c == 0xB0) { // "°"
      Token t;
      t.kind = Token::Kind::Ident;
      t.pos = pos;
      t.ident = "deg";
      out.push_back(std::move(t));
      i += ch.length;
      ++pos;
      continue;
    }
    if (is_op(c)) {
      Token t;
      t.kind = Token::Kind::Op;
      t.pos = pos;
      t.op = static_cast<char>(c);
      out.push_back(std::move(t));
      ++i;
      ++pos;
      continue;
    }
    // An invalid byte also ends here, shown as the replacement character that decode put in its
    // place.
    return std::unexpected(fmt::format("Neznámý znak '{}' na pozici {}", char_text(c), pos + 1));
  }
  // Reached for an empty text and for one of white space alone, so the parser gets at least one
  // token.
  if (out.empty())
    return std::unexpected(std::string("Prázdný výraz"));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Parser

namespace {

// Nesting levels (parentheses, calls, unary minus, exponents) one expression may open: far beyond
// any formula written by hand, and a bound on the pending work a hostile text can pile up.
constexpr std::size_t kMaxNesting = 256;

// Recursive descent written out with an explicit stack of pending frames, so the depth of the
// text never becomes the depth of the call stack: expressions come from documents and every value
// field, and a few kB of parentheses must give an error, not a crash.
class Parser {
public:
  // end_pos is the position just past the text, already counted from 1, unlike the positions
  // stored in tokens.
  Parser(std::vector<Token> tokens, std::uint32_t end_pos) : toks_(std::move(tokens)), end_pos_(end_pos) {}

  // A state machine in place of mutually recursive functions. Unary expects an operand,
  // AfterPrimary takes its units and a "^", UnaryDone combines it with the waiting operators, and
  // SumDone hands a finished sum to the parenthesis or call around it. `value` carries the index
  // of the latest finished node from one state to the next.
  Result<Expr> run() {
    expr_.nodes.reserve(toks_.size()); // about one node per token
    enum class Step : std::uint8_t { Unary, AfterPrimary, UnaryDone, SumDone };
    // The outermost sum. Each opened parenthesis and call argument gets a Sum frame of its own, so
    // the stack is empty only once this one has been closed.
    frames_.push_back(Frame{});
    Step step = Step::Unary;
    std::uint32_t value = 0;
    for (;;) {
      switch (step) {
      case Step::Unary: {
        // Signs: "-" negates what follows, "+" is skipped.
        while (peek_op('-') || peek_op('+')) {
          if (toks_[at_].op == '-') {
            if (auto err = open(Frame::Kind::Neg, toks_[at_].pos))
              return std::unexpected(std::move(*err));
          }
          ++at_;
        }
        const Token* t = peek();
        if (!t)
          return std::unexpected(std::string("Výraz je neúplný"));
        if (t->kind == Token::Kind::Number) {
          ++at_;
          value = number(t->number);
          step = Step::AfterPrimary;
          break;
        }
        if (t->kind == Token::Kind::Op) {
          if (t->op != '(')
            return std::unexpected(fmt::format("Nečekaný znak '{}' na pozici {}", t->op, t->pos + 1));
          if (auto err = open(Frame::Kind::Paren, t->pos))
            return std::unexpected(std::move(*err));
          ++at_;
          frames_.push_back(Frame{});
          break; // a sum inside the parentheses, starting with a unary
        }
        // Units are tried before "pi" and names, so a word that is a unit is never looked up as a
        // parameter. Standing alone it means one of that unit: "3*mm" is 3 times 1 mm.
        if (const auto u = unit_from_suffix(t->ident)) {
          ++at_;
          value = with_unit(number(1.0), *u);
          step = Step::AfterPrimary;
          break;
        }
        if (t->ident == "pi") {
          ++at_;
          value = number(3.141592653589793);
          step = Step::AfterPrimary;
          break;
        }
        // A name counts as a function only with "(" as the next token. Without it even "sin"
        // becomes an identifier for the resolver.
        if (at_ + 1 < toks_.size() && toks_[at_ + 1].kind == Token::Kind::Op && toks_[at_ + 1].op == '(') {
          if (!is_function_name(t->ident))
            return std::unexpected(fmt::format("Neznámá funkce '{}' na pozici {}", t->ident, t->pos + 1));
          if (auto err = open(Frame::Kind::Call, t->pos))
            return std::unexpected(std::move(*err));
          // The Call node is built up inside its frame and enters the node list only at the
          // closing parenthesis, when all its arguments have indices.
          frames_.back().call.kind = ExprNode::Kind::Call;
          frames_.back().call.name = t->ident;
          at_ += 2;
          frames_.push_back(Frame{});
          // An argument is required: in "sin()" the next Unary meets ")" and reports it as
          // unexpected.
          break; // the first argument
        }
        ExprNode id;
        id.kind = ExprNode::Kind::Ident;
        id.name = t->ident;
        ++at_;
        value = add(std::move(id));
        step = Step::AfterPrimary;
        break;
      }
      case Step::AfterPrimary: {
        // Units bind tighter than "^" and signs, and may follow a parenthesis or a call too: "5
        // mm^2" is (5 mm)^2, and "(2+3) mm" is 5 mm. Any other word here means a missing operator,
        // so "2 a" is an error and not a product.
        while (const Token* t = peek()) {
          if (t->kind != Token::Kind::Ident)
            break;
          const auto u = unit_from_suffix(t->ident);
          if (!u)
            return std::unexpected(
                fmt::format("Chybí operátor před '{}' na pozici {}", t->ident, t->pos + 1));
          ++at_;
          value = with_unit(value, *u);
        }
        if (peek_op('^')) {
          if (auto err = open(Frame::Kind::Pow, toks_[at_].pos))
            return std::unexpected(std::move(*err));
          frames_.back().left = value;
          ++at_;
          step = Step::Unary; // the exponent, itself a unary: "^" groups to the right
          break;
        }
        step = Step::UnaryDone;
        break;
      }
      case Step::UnaryDone: {
        // Close the exponents and negations the unary was opened under.
        while (frames_.back().kind == Frame::Kind::Neg || frames_.back().kind == Frame::Kind::Pow) {
          // The innermost frame closes first, which settles precedence: in "-2^2" the Pow frame
          // lies above the Neg frame, giving -(2^2) = -4, and "2^3^2" becomes 2^(3^2). The
          // reference f is dead after close(), so the new node has to be made before it.
          const Frame& f = frames_.back();
          if (f.kind == Frame::Kind::Neg) {
            ExprNode n;
            n.kind = ExprNode::Kind::Neg;
            n.a = value;
            value = add(std::move(n));
          } else {
            value = binop('^', f.left, value);
          }
          close();
        }
        // The sum being parsed: products and sums combined from left to right.
        Frame& s = frames_.back();
        // An operand first completes a waiting product, and only when no "*" or "/" follows does
        // that product join the sum. In "2+3*4" the 2 waits in `left` and the 3 in `product`; the
        // 4 makes 3*4, which is then added to 2.
        if (s.has_product)
          value = binop(s.product_op, s.product, value);
        if (peek_op('*') || peek_op('/')) {
          s.has_product = true;
          s.product = value;
          s.product_op = toks_[at_++].op;
          step = Step::Unary;
          break;
        }
        // The frame lives on for the next term, which must not be multiplied into the product just
        // finished.
        s.has_product = false;
        if (s.has_left)
          value = binop(s.op, s.left, value);
        if (peek_op('+') || peek_op('-')) {
          s.has_left = true;
          s.left = value;
          s.op = toks_[at_++].op;
          step = Step::Unary;
          break;
        }
        // A plain pop, not close(): Sum frames are not counted in nesting_, so lowering it here
        // would upset the depth limit.
        frames_.pop_back();
        step = Step::SumDone;
        break;
      }
      case Step::SumDone: {
        if (frames_.empty()) {
          // A leftover token is one that no state could use, such as the second number in "2 3" or
          // a surplus ")".
          if (at_ < toks_.size())
            return std::unexpected(fmt::format("Nečekaný konec výrazu na pozici {}", toks_[at_].pos + 1));
          expr_.root = value;
          return std::move(expr_);
        }
        Frame& f = frames_.back();
        if (f.kind == Frame::Kind::Paren) {
          if (!peek_op(')'))
            return std::unexpected(fmt::format("Chybí ')' na pozici {}", pos_of_next()));
          ++at_;
          close(); // parentheses leave no node
          step = Step::AfterPrimary;
          break;
        }
        // A call: the sum was one of its arguments.
        f.call.args.push_back(value);
        // After a comma the Call frame stays where it is and a fresh Sum frame goes on top for the
        // next argument.
        if (peek_op(',')) {
          ++at_;
          frames_.push_back(Frame{});
          step = Step::Unary;
          break;
        }
        if (!peek_op(')'))
          return std::unexpected(fmt::format("Chybí ')' na pozici {}", pos_of_next()));
        ++at_;
        // The node must be moved out before close() destroys the frame that holds it.
        value = add(std::move(f.call));
        close();
        step = Step::AfterPrimary;
        break;
      }
      }
    }
  }

private:
  // One pending construct. A Sum frame holds the sum and the product combined so far with the
  // operators waiting for their right side; Pow keeps its base in `left`.
  struct Frame {
    // `left` and `op` mean something in a Sum frame only while has_left is set, and likewise
    // `product` and `product_op` with has_product. `call` is filled only in a Call frame.
    enum class Kind : std::uint8_t { Sum, Paren, Call, Neg, Pow };
    Kind kind = Kind::Sum;
    bool has_left = false, has_product = false;
    char op = 0, product_op = 0;
    std::uint32_t left = 0, product = 0;
    ExprNode call;
  };

  // Opens a nesting level at the token at character `pos`, or gives the error that the text
  // nests too deeply.
  std::optional<std::string> open(Frame::Kind kind, std::uint32_t pos) {
    // Checked before anything is pushed, so the frame stack stays bounded: at most 256 counted
    // levels plus the sums inside them.
    if (nesting_ >= kMaxNesting)
      return fmt::format("Výraz je vnořený příliš hluboko (nejvýše {} úrovní) na pozici {}", kMaxNesting,
                         pos + 1);
    ++nesting_;
    Frame f;
    f.kind = kind;
    frames_.push_back(std::move(f));
    return std::nullopt;
  }
  // The counterpart of open(), for every frame kind except Sum. Each open() needs exactly one
  // close() on the successful path; an error abandons the whole parser, so nothing is unwound
  // then.
  void close() {
    frames_.pop_back();
    --nesting_;
  }

  const Token* peek() const { return at_ < toks_.size() ? &toks_[at_] : nullptr; }
  bool peek_op(char op) const {
    const Token* t = peek();
    return t && t->kind == Token::Kind::Op && t->op == op;
  }
  // Where a missing ")" is reported: at the next token, or just past the text when there is none.
  // For "(1+2" that is position 5.
  std::uint32_t pos_of_next() const { return at_ < toks_.size() ? toks_[at_].pos + 1 : end_pos_; }

  // Children are added before their parent, so a node refers only to lower indices. Indices stay
  // valid when the vector grows, which pointers to nodes would not.
  std::uint32_t add(ExprNode n) {
    expr_.nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(expr_.nodes.size() - 1);
  }
  std::uint32_t binop(char op, std::uint32_t a, std::uint32_t b) {
    ExprNode n;
    n.kind = ExprNode::Kind::BinOp;
    n.op = op;
    n.a = a;
    n.b = b;
    return add(std::move(n));
  }
  std::uint32_t with_unit(std::uint32_t child, Unit u) {
    ExprNode n;
    n.kind = ExprNode::Kind::WithUnit;
    n.unit = u;
    n.a = child;
    return add(std::move(n));
  }
  std::uint32_t number(double v) {
    ExprNode n;
    n.kind = ExprNode::Kind::Number;
    n.number = v;
    return add(std::move(n));
  }

  std::vector<Token> toks_;
  std::uint32_t end_pos_;
  std::size_t at_ = 0;
  std::vector<Frame> frames_;
  std::size_t nesting_ = 0;
  Expr expr_;
};

} // namespace

Result<Expr> parse_expression(std::string_view text) {
  auto toks = tokenize(text);
  if (!toks)
    return std::unexpected(std::move(toks.error()));
  const auto end_pos = static_cast<std::uint32_t>(core::utf8_count(text) + 1);
  Parser p(std::move(*toks), end_pos);
  return p.run();
}

// ---------------------------------------------------------------------------------------------
// Dimensions

std::string dimension_name(Dimension d) {
  if (d == Dimension{0, 0})
    return "číslo bez jednotky";
  if (d == Dimension{1, 0})
    return "délka";
  if (d == Dimension{0, 1})
    return "úhel";
  if (d == Dimension{2, 0})
    return "plocha";
  if (d == Dimension{3, 0})
    return "objem";
  return fmt::format("délka^{} úhel^{}", static_cast<int>(d.length), static_cast<int>(d.angle));
}

// A plain number is read as a count of the default unit when a length or an angle is wanted. It is
// not taken for an area or a volume, and a value that already has a dimension is not converted to
// another.
Result<Quantity> convert_to_dimension(Quantity q, Dimension wanted, Unit default_length, Unit default_angle) {
  if (q.dim() == wanted)
    return q;
  if (q.dimensionless()) {
    if (wanted == kDimLength)
      return Quantity{q.value * unit_factor(default_length), 1, 0};
    if (wanted == kDimAngle)
      return Quantity{q.value * unit_factor(default_angle), 0, 1};
  }
  return std::unexpected(
      fmt::format("očekávaná {}, výraz má rozměr {}", dimension_name(wanted), dimension_name(q.dim())));
}

// Gives both operands one dimension for adding, subtracting or comparing. With mm as default, "10
// cm + 5" reads the 5 as 5 mm, while "5 mm^2 + 3" is an error. `verb` names the operation in the
// message.
Result<std::pair<Quantity, Quantity>> unify_dimensions(Quantity a, Quantity b, std::string_view verb,
                                                       Unit default_length, Unit default_angle) {
  if (a.dim() == b.dim())
    return std::pair{a, b};
  if (a.dimensionless()) {
    if (auto c = convert_to_dimension(a, b.dim(), default_length, default_angle))
      return std::pair{*c, b};
  }
  if (b.dimensionless()) {
    if (auto c = convert_to_dimension(b, a.dim(), default_length, default_angle))
      return std::pair{a, *c};
  }
  return std::unexpected(
      fmt::format("Nelze {} {} a {}", verb, dimension_name(a.dim()), dimension_name(b.dim())));
}

// ---------------------------------------------------------------------------------------------
// Evaluation

namespace {

// Exponents arrive as int, because adding or multiplying the stored 8-bit values could leave their
// range. The check must come before the narrowing casts: 100 + 100 = 200 would otherwise wrap.
Result<Quantity> with_exponents(double value, int length, int angle) {
  constexpr int lo = std::numeric_limits<std::int8_t>::min();
  constexpr int hi = std::numeric_limits<std::int8_t>::max();
  if (length < lo || length > hi || angle < lo || angle > hi)
    return std::unexpected(std::string(kExponentOverflowText));
  return Quantity{value, static_cast<std::int8_t>(length), static_cast<std::int8_t>(angle)};
}

// Children before their node, left before right, on an explicit stack: a flat sum of many
// thousand terms is a tree as deep as it is long, which must not become call-stack depth.
class Evaluator {
public:
  Evaluator(const Expr& e, const ParamResolver& r, Unit dl, Unit da)
      : e_(e), resolver_(r), dl_(dl), da_(da) {}

  // A node stays on `work` until its children's results lie on top of `values`, in order. For
  // "2-3*4" the values go [2], [2,3], [2,3,4], [2,12], [-10].
  Result<Quantity> eval(std::uint32_t root) {
    struct Pending {
      std::uint32_t node;
      std::uint32_t done; // children evaluated so far
    };
    std::vector<Pending> work{{root, 0}};
    std::vector<Quantity> values; // results of finished nodes whose parent is still pending
    while (!work.empty()) {
      const Pending p = work.back();
      const ExprNode& n = e_.nodes[p.node];
      const std::size_t children = child_count(n);
      if (p.done < children) {
        // Counted before the push, which may reallocate `work`; for the same reason p is a copy
        // and not a reference.
        ++work.back().done;
        work.push_back({child(n, p.done), 0});
        continue;
      }
      work.pop_back();
      // The span points into `values`, so the result is computed first and the arguments are
      // dropped only afterwards.
      const std::span<const Quantity> args(values.data() + (values.size() - children), children);
      auto r = apply(n, args);
      if (!r)
        return r; // the first error ends the evaluation
      values.resize(values.size() - children);
      values.push_back(*r);
    }
    return values.back();
  }

private:
  static std::size_t child_count(const ExprNode& n) {
    switch (n.kind) {
    case ExprNode::Kind::WithUnit:
    case ExprNode::Kind::Neg:
      return 1;
    case ExprNode::Kind::BinOp:
      return 2;
    case ExprNode::Kind::Call:
      return n.args.size();
    case ExprNode::Kind::Number:
    case ExprNode::Kind::Ident:
      break;
    }
    return 0;
  }
  static std::uint32_t child(const ExprNode& n, std::uint32_t i) {
    if (n.kind == ExprNode::Kind::Call)
      return n.args[i];
    return i == 0 ? n.a : n.b;
  }

  // The node's own rule, its children's values given in order.
  Result<Quantity> apply(const ExprNode& n, std::span<const Quantity> args) {
    switch (n.kind) {
    case ExprNode::Kind::Number:
      return Quantity{n.number, 0, 0};
    case ExprNode::Kind::Ident: {
      if (!resolver_)
        return std::unexpected(fmt::format("Neznámý parametr '{}'", n.name));
      return resolver_(n.name);
    }
    case ExprNode::Kind::WithUnit: {
      const Quantity& c = args[0];
      // Rejects a second unit, as in "5 mm cm", and a unit on a parameter that already has a
      // dimension.
      if (!c.dimensionless())
        return std::unexpected(fmt::format("Jednotku '{}' nelze připojit k hodnotě s rozměrem {}",
                                           unit_name(n.unit), dimension_name(c.dim())));
      const bool angle = unit_kind(n.unit) == UnitKind::angle;
      return Quantity{c.value * unit_factor(n.unit), static_cast<std::int8_t>(angle ? 0 : 1),
                      static_cast<std::int8_t>(angle ? 1 : 0)};
    }
    case ExprNode::Kind::Neg: {
      Quantity c = args[0];
      c.value = -c.value;
      return c;
    }
    case ExprNode::Kind::BinOp:
      return binop(n, args[0], args[1]);
    case ExprNode::Kind::Call:
      return call(n, args);
    }
    return std::unexpected(std::string("Výraz je neúplný"));
  }

  Result<Quantity> binop(const ExprNode& n, const Quantity& l, const Quantity& r) {
    switch (n.op) {
    case '*':
      return with_exponents(l.value * r.value, l.length_exp + r.length_exp, l.angle_exp + r.angle_exp);
    case '/':
      // Tested ahead of the division, so this operator reports an error where floating point would
      // give infinity or NaN; a negative zero is caught too.
      if (r.value == 0.0)
        return std::unexpected(std::string("Dělení nulou"));
      return with_exponents(l.value / r.value, l.length_exp - r.length_exp, l.angle_exp - r.angle_exp);
    case '+':
    case '-': {
      auto u = unify_dimensions(l, r, n.op == '+' ? "sečíst" : "odečíst", dl_, da_);
      if (!u)
        return std::unexpected(std::move(u.error()));
      Quantity q = u->first;
      q.value = n.op == '+' ? u->first.value + u->second.value : u->first.value - u->second.value;
      return q;
    }
    case '^': {
      if (!r.dimensionless())
        return std::unexpected(std::string("Mocnitel musí být číslo bez jednotky"));
      // Without a dimension any real exponent is allowed. The result may be infinite or NaN, as
      // for (-8)^0.5; eval_expression_checked is what turns those into an error.
      if (l.dimensionless())
        return Quantity{std::pow(l.value, r.value), 0, 0};
      const double e = r.value;
      // The exponents of a quantity are whole numbers, so only whole powers from -6 to 6 are
      // accepted: (2 mm)^3 has length exponent 3. The bound also makes the cast to int below
      // exact.
      if (!(std::floor(e) == e && std::fabs(e) <= 6.0))
        return std::unexpected(std::string("Hodnotu s jednotkou lze umocnit jen na celé číslo"));
      const int k = static_cast<int>(e);
      return with_exponents(std::pow(l.value, e), l.length_exp * k, l.angle_exp * k);
    }
    default:
      return std::unexpected(fmt::format("Nečekaný znak '{}'", n.op));
    }
  }

  Result<Quantity> call(const ExprNode& n, std::span<const Quantity> args) {
    const std::string_view f = n.name;
    if (f == "min" || f == "max") {
      if (args.size() < 2)
        return std::unexpected(fmt::format("Funkce '{}' má mít aspoň dva argumenty", f));
      Quantity run = args[0];
      for (std::size_t i = 1; i < args.size(); ++i) {
        // The running result takes on a dimension as soon as one argument has one: in "max(1, 2, 3
        // mm)" with mm as default, 1 and 2 compare as plain numbers, then the winner 2 is read as
        // 2 mm.
        auto u = unify_dimensions(run, args[i], "porovnat", dl_, da_);
        if (!u)
          return std::unexpected(std::move(u.error()));
        const auto [cur, next] = *u;
        if (f == "max")
          run = cur.value > next.value ? cur : next;
        else
          run = cur.value > next.value ? next : cur;
      }
      return run;
    }
    // The parser already refuses unknown names; this covers nodes built in another way and keeps
    // them from reaching the final "ceil" branch.
    if (!is_function_name(f))
      return std::unexpected(fmt::format("Neznámá funkce '{}'", f));
    if (args.size() != 1)
      return std::unexpected(fmt::format("Funkce '{}' má mít jeden argument", f));
    const Quantity x = args[0];
    if (f == "sin" || f == "cos" || f == "tan") {
      // Angles are held in radians, as std::sin and its relatives take them. A plain number goes
      // through the default angle unit, so "sin(30)" means 30 degrees when that is deg.
      auto a = convert_to_dimension(x, kDimAngle, dl_, da_);
      if (!a)
        return std::unexpected(fmt::format("{}: {}", f, a.error()));
      const double v = f == "sin" ? std::sin(a->value) : f == "cos" ? std::cos(a->value) : std::tan(a->value);
      return Quantity{v, 0, 0};
    }
    if (f == "asin" || f == "acos" || f == "atan") {
      if (!x.dimensionless())
        return std::unexpected(fmt::format("{}: argument musí být bez jednotky", f));
      const double v = f == "asin"   ? std::asin(x.value)
                       : f == "acos" ? std::acos(x.value)
                                     : std::atan(x.value);
      // std::asin and std::acos give NaN outside -1 to 1, which is how a bad argument is noticed.
      if (std::isnan(v))
        return std::unexpected(fmt::format("{}: argument mimo rozsah", f));
      return Quantity{v, 0, 1};
    }
    if (f == "sqrt") {
      // Both exponents are halved, so they must be even: an area gives a length, while the root of
      // a length has no whole exponent.
      if (x.length_exp % 2 != 0 || x.angle_exp % 2 != 0)
        return std::unexpected(fmt::format("sqrt: nelze odmocnit {}", dimension_name(x.dim())));
      if (x.value < 0.0)
        return std::unexpected(std::string("sqrt: záporné číslo"));
      return Quantity{std::sqrt(x.value), static_cast<std::int8_t>(x.length_exp / 2),
                      static_cast<std::int8_t>(x.angle_exp / 2)};
    }
    // These keep the dimension and work on the stored value, after the unit factor was applied,
    // not on the number as typed before its unit.
    Quantity out = x;
    if (f == "abs")
      out.value = std::fabs(x.value);
    else if (f == "round")
      out.value = std::round(x.value);
    else if (f == "floor")
      out.value = std::floor(x.value);
    else
      out.value = std::ceil(x.value);
    return out;
  }

  const Expr& e_;
  const ParamResolver& resolver_;
  Unit dl_, da_;
};

Dimension dimension_of_unit(Unit u) {
  switch (unit_kind(u)) {
  case UnitKind::length:
    return kDimLength;
  case UnitKind::angle:
    return kDimAngle;
  case UnitKind::number:
    return kDimNumber;
  }
  return kDimNumber;
}

} // namespace

Result<Quantity> eval_expression(const Expr& e, const ParamResolver& resolver, Unit default_length,
                                 Unit default_angle) {
  // An empty node list has no valid root to index.
  if (e.nodes.empty())
    return std::unexpected(std::string("Prázdný výraz"));
  Evaluator ev(e, resolver, default_length, default_angle);
  return ev.eval(e.root);
}

// Evaluates for a field with a known unit. That unit is also the default inside the formula: with
// cm expected, "5" is 5 cm and "5 + 2 mm" is 5 cm plus 2 mm. The result keeps the scale of
// unit_factor and is not divided back into the expected unit.
Result<Quantity> eval_expression_checked(const Expr& e, Unit expected, const ParamResolver& resolver) {
  const Unit dl = unit_kind(expected) == UnitKind::length ? expected : Unit::mm;
  const Unit da = unit_kind(expected) == UnitKind::angle ? expected : Unit::deg;
  auto q = eval_expression(e, resolver, dl, da);
  if (!q)
    return q;
  auto c = convert_to_dimension(*q, dimension_of_unit(expected), dl, da);
  if (!c)
    return std::unexpected("Špatný rozměr: " + c.error());
  // Catches what evaluation lets through: a literal too large for a double, an overflowing
  // product, or a NaN from a power.
  if (!std::isfinite(c->value))
    return std::unexpected(std::string("Výsledek není konečné číslo"));
  return c;
}

// ---------------------------------------------------------------------------------------------
// Names

void expr_collect_identifiers(const Expr& e, std::vector<std::string>& out) {
  if (e.nodes.empty())
    return;
  // Depth first from the root: left before right, arguments in order.
  std::vector<std::uint32_t> stack{e.root};
  // The last index pushed is visited first, so children are pushed in reverse to come out in
  // reading order. A name used twice is reported twice.
  while (!stack.empty()) {
    const auto idx = stack.back();
    stack.pop_back();
    const ExprNode& n = e.nodes[idx];
    switch (n.kind) {
    case ExprNode::Kind::Ident:
      out.push_back(n.name);
      break;
    case ExprNode::Kind::WithUnit:
    case ExprNode::Kind::Neg:
      stack.push_back(n.a);
      break;
    case ExprNode::Kind::BinOp:
      stack.push_back(n.b);
      stack.push_back(n.a);
      break;
    case ExprNode::Kind::Call:
      for (auto it = n.args.rbegin(); it != n.args.rend(); ++it)
        stack.push_back(*it);
      break;
    case ExprNode::Kind::Number:
      break;
    }
  }
}

Result<std::vector<std::string>> expr_identifiers(std::string_view text) {
  auto e = parse_expression(text);
  if (!e)
    return std::unexpected(std::move(e.error()));
  std::vector<std::string> names;
  expr_collect_identifiers(*e, names);
  // std::unique removes only neighbouring duplicates, so sorting must come first; the names
  // therefore come back in byte order, not in order of use.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// True for a formula without names whose result has no dimension: "2*3" and "6 mm / 2 mm" qualify,
// while "5 mm", "1/0" and text that does not parse do not.
bool expr_is_plain_number(std::string_view text) {
  auto e = parse_expression(text);
  if (!e)
    return false;
  std::vector<std::string> names;
  expr_collect_identifiers(*e, names);
  if (!names.empty())
    return false;
  const ParamResolver fail = [](std::string_view name) -> Result<Quantity> {
    return std::unexpected(fmt::format("Neznámý parametr '{}'", name));
  };
  auto q = eval_expression(*e, fail, Unit::mm, Unit::deg);
  return q && q->dimensionless();
}

// Works on the text and not on tokens, so spacing is kept and even a formula that does not parse
// can be renamed. new_name is inserted as given, without a check.
std::string expr_rename_identifier(std::string_view text, std::string_view old_name,
                                   std::string_view new_name) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  auto word_char = [](char c) { return is_ident_char(static_cast<unsigned char>(c)); };
  while (i < text.size()) {
    const char c = text[i];
    if (!word_char(c)) {
      out.push_back(c); // non-ASCII bytes are copied unchanged
      ++i;
      continue;
    }
    const bool digit_start = c >= '0' && c <= '9';
    const std::size_t start = i;
    // A word that begins with a digit is taken whole, points included, and never renamed. Renaming
    // "e5" thus leaves "1e5" alone, and renaming "mm" would not touch "2mm".
    while (i < text.size() && (word_char(text[i]) || (digit_start && text[i] == '.')))
      ++i;
    const auto word = text.substr(start, i - start);
    // Only whole words are compared: renaming "a" changes "a+ab" in its first term alone.
    if (!digit_start && word == old_name)
      out.append(new_name);
    else
      out.append(word);
  }
  return out;
}

// Accepts the names the tokenizer reads as one identifier, minus the words a formula gives another
// meaning. Letters outside ASCII are refused, as they are in formulas.
bool param_name_is_valid(std::string_view name) {
  if (name.empty())
    return false;
  if (!is_ident_start(static_cast<unsigned char>(name[0])))
    return false;
  for (char c : name)
    if (!is_ident_char(static_cast<unsigned char>(c)))
      return false;
  // The parser checks for units and "pi" before it makes an identifier, so a parameter with such a
  // name could not be reached from a formula. The comparison is case-sensitive.
  static constexpr std::array<std::string_view, 8> kUnitWords = {"m",  "mm", "cm",  "in",
                                                                 "ft", "st", "deg", "rad"};
  if (std::find(kUnitWords.begin(), kUnitWords.end(), name) != kUnitWords.end())
    return false;
  if (name == "pi")
    return false;
  return !is_function_name(name);
}

} // namespace kovra::doc
