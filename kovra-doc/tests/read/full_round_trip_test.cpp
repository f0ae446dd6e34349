// Written, parsed, read and written again: the same bytes. Read under a rewrite callback:
// only the expression texts change. Damaged documents: an error text, never a crash.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/refs_context.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-doc/src/write/writers_file.hpp"
#include "kovra-doc/tests/write/samples.hpp"

namespace kovra::doc {
namespace {

using nlohmann::json;
using test::step_samples;

// The largest values an id can carry must come back digit for digit. A detour through double would
// round 2^64 - 1 up to 2^64, and the texts would no longer match.
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();

std::size_t kind_index(std::string_view tag) {
  // An unknown tag makes value() throw, so a misspelled name ends the test. The result indexes
  // step_samples(), which therefore has to keep the order of the StepKind alternatives.
  return step_kind_index_from_tag(tag).value();
}

// The samples, then variants of a few at the edges: largest ids, empty lists, absent
// optionals, empty texts.
std::vector<StepKind> kinds_to_write() {
  std::vector<StepKind> out;
  for (const auto& s : step_samples())
    out.push_back(s.kind);
  {
    auto k = step_samples()[kind_index("extrude")].kind;
    // std::get throws when the sample at this index holds another kind, so a sample list out of
    // order cannot go unnoticed here.
    auto& e = std::get<Extrude>(k);
    e.targets = {BodyId{kU64Max, kU32Max}, BodyId{0, 0}};
    e.taper = "";
    out.push_back(std::move(k));
  }
  {
    auto k = step_samples()[kind_index("import3mf")].kind;
    std::get<Import3mf>(k).object = kU32Max;
    out.push_back(std::move(k));
  }
  {
    auto k = step_samples()[kind_index("sweep")].kind;
    auto& s = std::get<Sweep>(k);
    s.guide.reset();
    s.guide_surface.reset();
    s.targets.clear();
    out.push_back(std::move(k));
  }
  {
    auto k = step_samples()[kind_index("joint")].kind;
    auto& j = std::get<Joint>(k);
    j.values.clear();
    j.limits.clear();
    out.push_back(std::move(k));
  }
  {
    auto k = step_samples()[kind_index("canvas")].kind;
    auto& c = std::get<Canvas>(k);
    // JSON has no NaN; the writer stores it as null. Since NaN is unequal to itself, the tests
    // judge this variant by its written text.
    c.opacity = std::numeric_limits<double>::quiet_NaN();
    c.file_name = "";
    out.push_back(std::move(k));
  }
  {
    auto k = step_samples()[kind_index("plugin")].kind;
    std::get<PluginStep>(k).params.clear();
    out.push_back(std::move(k));
  }
  return out;
}

std::expected<StepKind, std::string> read_text(const std::string& text) {
  auto parsed = parse_json_text(text);
  // A syntax error and a payload error come back through the same string, so callers print either
  // one alike.
  if (!parsed)
    return std::unexpected(parsed.error());
  return read_step_kind(std::move(*parsed));
}

TEST(FullRoundTrip, BothWritersGiveTheSameBytesBack) {
  for (const StepKind& kind : kinds_to_write()) {
    SCOPED_TRACE(step_kind_tag(kind));
    const std::string compact = step_kind_compact_text(kind);
    const std::string pretty = step_kind_pretty_text(kind);
    auto from_compact = read_text(compact);
    // The assertion guards the dereferences below. It also ends the whole test, so the kinds after
    // a failing one are not tried.
    ASSERT_TRUE(from_compact.has_value()) << from_compact.error();
    EXPECT_EQ(step_kind_compact_text(*from_compact), compact);
    // Each reading goes through both writers, so a value lost on the way from one text form shows
    // in the other form too.
    EXPECT_EQ(step_kind_pretty_text(*from_compact), pretty);
    auto from_pretty = read_text(pretty);
    ASSERT_TRUE(from_pretty.has_value()) << from_pretty.error();
    EXPECT_EQ(step_kind_pretty_text(*from_pretty), pretty);
    EXPECT_EQ(step_kind_compact_text(*from_pretty), compact);
    // This way skips the text parser: the tree goes from the writer straight to the reader.
    auto from_tree = read_step_kind(write_step_kind_value(kind));
    ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
    EXPECT_EQ(step_kind_compact_text(*from_tree), compact);
  }
}

// Keys of a payload record in declaration order (empty for the construction kinds, whose
// payload is a method union).
template <class A> std::vector<std::string> keys_of() {
  std::vector<std::string> out;
  if constexpr (DescribedRecord<A>)
    for_each_field<A>([&](const auto& fd) { out.emplace_back(fd.key); });
  return out;
}
std::vector<std::string> payload_keys(std::size_t kind) {
  // The index pack expands to one keys_of call per StepKind alternative, in variant order, so
  // table[i] belongs to the kind whose index() is i. It is built once, on the first call.
  static const auto table = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<std::vector<std::string>>{keys_of<alternative_t<StepKind, I>>()...};
  }
  (std::make_index_sequence<kStepKindCount>{});
  return table.at(kind);
}

TEST(FullRoundTrip, ArrayFormEqualsObjectForm) {
  for (const StepKind& kind : kinds_to_write()) {
    const std::string tag(step_kind_tag(kind));
    SCOPED_TRACE(tag);
    const auto keys = payload_keys(kind.index());
    if (keys.empty())
      continue;
    json obj = write_step_kind_value(kind);
    json arr = json::array({tag});
    for (const auto& key : keys) {
      if (obj.contains(key))
        arr.push_back(obj[key]);
      else if (key == "at")
        arr.push_back(nullptr);
      else if (key == "place")
        arr.push_back(json::object());
      else
        arr.push_back(json::array());
    }
    auto from_obj = read_step_kind(std::move(obj));
    auto from_arr = read_step_kind(std::move(arr));
    ASSERT_TRUE(from_obj.has_value()) << from_obj.error();
    ASSERT_TRUE(from_arr.has_value()) << from_arr.error();
    EXPECT_EQ(step_kind_compact_text(*from_arr), step_kind_compact_text(*from_obj));
    // The NaN canvas variant would fail operator== even when read correctly, so for it the text
    // comparison above has to do.
    if (tag != "canvas" || !std::isnan(std::get<Canvas>(kind).opacity)) {
      EXPECT_EQ(*from_arr, *from_obj);
    }
  }
}

// A document of the sample steps [first, first + count).
DocFile whole_document(std::size_t first = 0, std::size_t count = kStepKindCount) {
  Recipe r;
  // The second bound cuts the last window short when fewer than `count` samples remain.
  for (std::size_t i = first; i < first + count && i < step_samples().size(); ++i) {
    const auto& s = step_samples()[i];
    // next_id ends one past the last id used. The id also varies the steps: each third one has its
    // flag set, and each fourth one, such as id 4, belongs to component 2, declared below.
    const StepId id = r.next_id++;
    r.steps.push_back(Step{id, "Krok č. " + std::to_string(id), id % 3 == 0, s.kind,
                           id % 4 == 0 ? std::optional<CompId>{2} : std::nullopt});
  }
  r.marker = r.steps.size();
  r.params = {UserParam{"sirka", Unit::mm, "20 mm", "šířka desky"}};
  r.components = {Component{2, "Díl", std::nullopt}};
  r.body_comp = {{BodyId{3, 0}, CompId{2}}};
  r.active = CompId{2};
  r.variants = VariantTable{{"sirka"}, {{"10"}, {"20"}}};
  r.analyses = {Analysis{CenterOfMassAnalysis{"T", true, {BodyId{2, 0}}, 1.24}}};
  return DocFile{"kovra", 8, 4, r};
}

TEST(FullRoundTrip, WholeDocumentGivesTheSameBytesBack) {
  const std::string text = doc_file_pretty_text(whole_document());
  auto back = read_document_json(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(doc_file_pretty_text(*back), text);
}

// Pairs of leaves that differ between two trees of the same shape; a difference of shape is
// a failure of its own.
void diff_leaves(const json& a, const json& b, std::vector<std::pair<std::string, std::string>>& out) {
  // ASSERT macros need a function returning void, hence the out parameter. A failure leaves only
  // this call; the callers up the recursion carry on with their other members.
  ASSERT_EQ(a.type(), b.type()) << a.dump() << " / " << b.dump();
  if (a.is_object()) {
    // Equal sizes, together with each key of `a` being found in `b`, make the key sets equal.
    ASSERT_EQ(a.size(), b.size());
    for (auto it = a.begin(); it != a.end(); ++it) {
      ASSERT_TRUE(b.contains(it.key())) << it.key();
      diff_leaves(it.value(), b[it.key()], out);
    }
  } else if (a.is_array()) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      diff_leaves(a[i], b[i], out);
  } else if (a != b) {
    ASSERT_TRUE(a.is_string()) << a.dump() << " / " << b.dump();
    out.emplace_back(a.get<std::string>(), b.get<std::string>());
  }
}

TEST(FullRoundTrip, RewriteChangesExactlyTheExpressionTexts) {
  for (const auto& s : step_samples()) {
    SCOPED_TRACE(step_kind_tag(s.kind));
    json tree = write_step_kind_value(s.kind);
    // The hook is put in only after the tree is written, and the earlier one goes back before the
    // first assertion. An early return from a failed ASSERT would otherwise leave the marking on
    // for later tests.
    auto earlier = refs_set_hook([](std::string t) { return "«" + t + "»"; });
    auto marked = read_step_kind(std::move(tree));
    refs_set_hook(std::move(earlier));
    ASSERT_TRUE(marked.has_value()) << marked.error();
    std::vector<std::pair<std::string, std::string>> changed;
    diff_leaves(write_step_kind_value(s.kind), write_step_kind_value(*marked), changed);
    std::vector<std::string> before;
    for (const auto& [was, now] : changed) {
      // A text passed through the hook twice would read ««x»» and fail here.
      EXPECT_EQ(now, "«" + was + "»");
      before.push_back(was);
    }
    // The texts the sample lists as its expressions (by hand), whatever their order.
    std::vector<std::string> want = s.refs.exprs;
    // Sorted vectors rather than sets keep repeats: an expression text listed twice has to be
    // changed twice.
    std::sort(before.begin(), before.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(before, want);
  }
}

// A copy of `v` as compact text in which the `target`-th object (in document order) holds its
// first member twice: once more, ahead of it, with the value of another member.
void dump_with_repeat(const json& v, std::size_t& seen, std::size_t target, std::string& out) {
  if (v.is_object()) {
    // The counter goes up for every object, before its members are visited. When the target is
    // empty there is nothing to repeat, and the text stays undamaged.
    const bool here = seen++ == target && !v.empty();
    out += '{';
    bool first = true;
    if (here) {
      core::append_json_string(out, v.begin().key());
      out += ':';
      // With target 0, {"a":1,"b":2} becomes {"a":2,"a":1,"b":2}. An object with a single member
      // repeats it with its own value.
      dump_with_repeat(v.size() > 1 ? *std::next(v.begin()) : v.begin().value(), seen, target, out);
      first = false;
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first)
        out += ',';
      first = false;
      core::append_json_string(out, it.key());
      out += ':';
      dump_with_repeat(it.value(), seen, target, out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0)
        out += ',';
      dump_with_repeat(v[i], seen, target, out);
    }
    out += ']';
  } else {
    out += v.dump();
  }
}

// Removes the `target`-th object member (in document order); gives whether one was removed.
bool drop_member(json& v, std::size_t& seen, std::size_t target) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // A member is counted before whatever its value contains. The erase invalidates the
      // iterator, so the loop has to be left at once.
      if (seen++ == target) {
        v.erase(it);
        return true;
      }
      if (drop_member(it.value(), seen, target))
        return true;
    }
  } else if (v.is_array()) {
    for (auto& e : v)
      if (drop_member(e, seen, target))
        return true;
  }
  return false;
}

// This counts the same objects that dump_with_repeat numbers, and count_members the same members
// as drop_member, so a target drawn below either total hits something.
std::size_t count_objects(const json& v) {
  std::size_t n = v.is_object() ? 1 : 0;
  if (v.is_structured())
    for (const auto& e : v)
      n += count_objects(e);
  return n;
}
std::size_t count_members(const json& v) {
  std::size_t n = v.is_object() ? v.size() : 0;
  if (v.is_structured())
    for (const auto& e : v)
      n += count_members(e);
  return n;
}

TEST(FullRoundTrip, DamagedDocumentsOpenOrSayWhy) {
  // Nine small documents of five step kinds each keep a case cheap under the sanitizers.
  struct Base {
    std::string pretty, compact;
    json tree;
    std::size_t objects = 0, members = 0;
  };
  std::vector<Base> bases;
  for (std::size_t first = 0; first < kStepKindCount; first += 5) {
    Base b;
    b.pretty = doc_file_pretty_text(whole_document(first, 5));
    b.tree = *parse_json_text(b.pretty);
    // This is the parsed tree's own dump, not the output of the compact writer.
    b.compact = b.tree.dump();
    b.objects = count_objects(b.tree);
    b.members = count_members(b.tree);
    bases.push_back(std::move(b));
  }
  std::mt19937_64 rng(20261216);
  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap around to the largest value.
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };

  constexpr int kCases = 3000;
  // A slow build may stop before kCases; the checks at the end need only one document of each
  // outcome.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int opened = 0;
  int refused = 0;
  for (int i = 0; i < kCases && std::chrono::steady_clock::now() < deadline; ++i) {
    // Ten cases in a row share a base, enough to pair both text forms with all five damages. Case
    // 23 takes bases[2], the compact text and the dropped key.
    const Base& base = bases[static_cast<std::size_t>(i / 10) % bases.size()];
    const json& tree = base.tree;
    std::string text = i % 2 == 0 ? base.pretty : base.compact;
    switch (i % 5) {
    case 0: // flip one bit of one byte
      // XOR with a single set bit changes the byte whatever it held. The result may no longer be
      // valid UTF-8.
      text[below(text.size())] ^= static_cast<char>(1u << below(8));
      break;
    case 1: { // drop a run of bytes
      const std::size_t at = below(text.size());
      text.erase(at, 1 + below(8));
      break;
    }
    case 2: { // duplicate a run of bytes
      const std::size_t at = below(text.size());
      // The run of 1 to 24 bytes lands right before itself, so "ab" becomes "abab"; substr
      // shortens it at the end of the text.
      text.insert(at, text.substr(at, 1 + below(24)));
      break;
    }
    case 3: { // drop one key
      // Works on a copy, since later cases use the same base again.
      json t = tree;
      std::size_t seen = 0;
      drop_member(t, seen, below(base.members));
      text = t.dump();
      break;
    }
    case 4: { // repeat one key with another member's value
      // dump_with_repeat appends, so the text chosen above has to go first.
      text.clear();
      std::size_t seen = 0;
      dump_with_repeat(tree, seen, below(base.objects), text);
      break;
    }
    }
    auto got = read_document_json(text);
    if (got) {
      ++opened;
      // What opens writes out again and opens to the same document.
      auto again = read_document_json(doc_file_pretty_text(*got));
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(doc_file_pretty_text(*again), doc_file_pretty_text(*got));
    } else {
      ++refused;
      EXPECT_FALSE(got.error().empty());
    }
  }
  // If every document opened, or none did, one of the two branches above would have gone untested.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

} // namespace
} // namespace kovra::doc
