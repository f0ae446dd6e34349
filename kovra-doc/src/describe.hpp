#pragma once

// The one description of every document record (DESIGN.md, Conventions).
//
// Every plain record R has a specialisation RecordDesc<R> holding its type name and the
// ordered tuple of its fields: each field names its JSON key, its member, whether a stored
// record must hold it (required) or takes the record's default member value (defaulted), and
// the role of its value. Every tagged union U (a struct deriving from std::variant) has a
// UnionDesc<U> with its type name, its tagging (external: bare name / single-key object;
// internal: the tag key beside the payload's keys; untagged) and, per alternative in
// declaration order, the variant's serialised name and kind (unit, newtype, fields). Every
// plain enumeration E has an EnumDesc<E> with its names in declaration order.
//
// Roles are carried by small types, so a walker decides by the C++ type what a value is:
//   ExprText  expression text            -> refs_note_string, rewrite hook
//   StepRef   step reference             -> step_refs
//   BodyId    body reference             -> body_refs
//   FileKey   embedded-file name         -> file_names
//   OriginId  element origin             -> origin_steps
//   SketchJson the opaque sketch drawing (never reported, never hooked)
// Lists, optionals, fixed arrays and pairs of them carry the role of their elements. The one
// field whose role is not its type is `Step::id` (a plain StepId written as an element
// origin); its descriptor says so explicitly.
//
// Generic walkers: for_each_field, visit_alternative and walk (walk.hpp) are enough to write
// a writer, a reader or a reference collector without naming any record.

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kovra::doc {

// ---------------------------------------------------------------------------------------------
// Identifiers

using StepId = std::uint64_t;
using CompId = std::uint64_t; // never 0; an absent std::optional<CompId> means the root
using SketchEntityId = std::uint64_t;

// Identity of a body: producing step, position among that step's output bodies.
// As a field it is a body reference.
struct BodyId {
  StepId step = 0;
  std::uint32_t index = 0;
  friend bool operator==(const BodyId&, const BodyId&) = default;
  friend auto operator<=>(const BodyId&, const BodyId&) = default;
};

// ---------------------------------------------------------------------------------------------
// Role types

// An expression text of the parameter language; stored, never evaluated here.
struct ExprText {
  std::string text;
  ExprText() = default;
  ExprText(std::string t) : text(std::move(t)) {} // NOLINT(google-explicit-constructor)
  ExprText(const char* t) : text(t) {}            // NOLINT(google-explicit-constructor)
  ExprText(std::string_view t) : text(t) {}       // NOLINT(google-explicit-constructor)
  friend bool operator==(const ExprText&, const ExprText&) = default;
  friend auto operator<=>(const ExprText&, const ExprText&) = default;
};
using ExprVec2 = std::array<ExprText, 2>; // x, y
using ExprVec3 = std::array<ExprText, 3>; // x, y, z

// A reference to an earlier step (sketch of a selection, construction element, pattern feature).
struct StepRef {
  StepId id = 0;
  friend bool operator==(const StepRef&, const StepRef&) = default;
  friend auto operator<=>(const StepRef&, const StepRef&) = default;
};

// The step whose result created an element (FaceName::origin, the sketch of a Source).
struct OriginId {
  StepId id = 0;
  friend bool operator==(const OriginId&, const OriginId&) = default;
  friend auto operator<=>(const OriginId&, const OriginId&) = default;
};

// A key of the document's embedded-file store.
struct FileKey {
  std::string name;
  FileKey() = default;
  FileKey(std::string n) : name(std::move(n)) {} // NOLINT(google-explicit-constructor)
  FileKey(const char* n) : name(n) {}            // NOLINT(google-explicit-constructor)
  friend bool operator==(const FileKey&, const FileKey&) = default;
  friend auto operator<=>(const FileKey&, const FileKey&) = default;
};

// Two plain 64-bit floats (not expressions).
using Point2 = std::array<double, 2>;
using Vec3d = std::array<double, 3>;
using Vec3f = std::array<float, 3>;

// The JSON value tree of a sketch drawing, opaque to the document model.
// Equality compares kinds first: integer 5 differs from float 5.0, while unsigned and signed
// integers compare as integers; floats by numeric value (0.0 == -0.0, NaN equals nothing);
// texts byte by byte; arrays in order; objects entry by entry in key order.
//
// Drawings are the largest part of most recipes, and recipes are copied on every commit,
// preview and recompute and kept 200 deep in the history: the tree is therefore immutable and
// shared by all copies, so a copy costs a reference count and comparing a copy with its
// original costs a pointer test. `modify` changes a private tree.
//
// A drawing made by a program (an inserted file of a hundred thousand curves) is given instead as
// its compact text with the typed drawing it was written from: its tree, some twenty times the
// size of either, is then made only when somebody asks for it, and the step's fingerprint, its
// writers and its evaluation take the text and the typed drawing. Two values of which one was
// given so compare by their compact texts, which tell 0.0 from -0.0 (at worst a step is
// recomputed that need not be).
//
// Only the tree's forward declaration is seen here: every record header includes this one, and
// the whole JSON library would double the compile time of each of their includers.
class SketchJson {
public:
  SketchJson() = default; // null
  explicit SketchJson(nlohmann::json v);
  // `compact` is the text the compact writer makes of the tree `make_tree` gives, which is what
  // reading that tree gives `reading` (of type `reading_type`); `make_tree` runs once, the first
  // time the tree is asked for, on any thread. An empty text is null.
  SketchJson(std::string compact, std::shared_ptr<const void> reading, const std::type_info& reading_type,
             std::function<nlohmann::json()> make_tree);

  // The tree; null when a stored sketch lacks it.
  [[nodiscard]] const nlohmann::json& value() const;
  // Whether the tree is null (without making a tree given as text).
  [[nodiscard]] bool is_null() const noexcept { return !tree_; }
  // The text the compact writer makes of the tree, made at the first call and kept.
  [[nodiscard]] const std::string& compact_text() const;
  // Whether the value was given as its text (the tree is not made until asked for).
  [[nodiscard]] bool given_as_text() const noexcept;
  // The typed drawing the value was given with, when it is of type T; none otherwise.
  template <class T> [[nodiscard]] std::shared_ptr<const T> reading() const {
    return std::static_pointer_cast<const T>(reading_of(typeid(T)));
  }
  // Applies `f` to a tree of this value's own (the shared one is copied first when needed).
  void modify(const std::function<void(nlohmann::json&)>& f);
  // Whether both values hold the very same tree.
  [[nodiscard]] bool shares_tree_with(const SketchJson& o) const noexcept { return tree_ == o.tree_; }

  friend bool operator==(const SketchJson& a, const SketchJson& b) noexcept;

private:
  [[nodiscard]] std::shared_ptr<const void> reading_of(const std::type_info& type) const;

  struct Tree;                       // the value and whether it equals itself (no NaN inside)
  std::shared_ptr<const Tree> tree_; // none: null
};
[[nodiscard]] bool json_equal_kinds_first(const nlohmann::json& a, const nlohmann::json& b) noexcept;

// An owned, deeply copied, structurally compared value (for the recursive `Source::elem`).
template <class T> class Box {
public:
  using value_type = T;
  Box() : p_(std::make_unique<T>()) {}
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {} // NOLINT(google-explicit-constructor)
  Box(const Box& o) : p_(std::make_unique<T>(*o)) {}
  Box(Box&& o) noexcept : p_(std::move(o.p_)) {}
  Box& operator=(const Box& o) {
    if (this != &o)
      p_ = std::make_unique<T>(*o);
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    p_ = std::move(o.p_);
    return *this;
  }
  ~Box() = default;
  // A moved-from box reads as a default value, so it stays comparable and copyable.
  const T& operator*() const { return p_ ? *p_ : empty(); }
  T& operator*() {
    if (!p_)
      p_ = std::make_unique<T>();
    return *p_;
  }
  const T* operator->() const { return &**this; }
  T* operator->() { return &**this; }
  friend bool operator==(const Box& a, const Box& b) { return *a == *b; }
  // Spelled out: deducing it would need T's own comparison while T is still incomplete.
  friend std::strong_ordering operator<=>(const Box& a, const Box& b) { return *a <=> *b; }

private:
  static const T& empty() {
    static const T e{};
    return e;
  }
  std::unique_ptr<T> p_;
};

// ---------------------------------------------------------------------------------------------
// Description machinery

enum class FieldRole : std::uint8_t {
  plain,    // bool, numbers, plain texts, enumerations, sketch entity ids, component ids
  expr,     // ExprText
  step_ref, // StepRef
  body_ref, // BodyId
  file_key, // FileKey
  origin,   // OriginId (and Step::id)
  json,     // SketchJson
  record,   // a described record: walk its fields
  union_,   // a described tagged union: walk the held alternative
};

enum class Need : std::uint8_t {
  required,  // a stored record without it is rejected ("missing field `key`")
  defaulted, // absent: the value of a default-constructed record; always written
  skippable, // as defaulted, and writers leave the member out while it equals that default
};

template <class R> struct RecordDesc; // specialised for every record
template <class U> struct UnionDesc;  // specialised for every tagged union
template <class E> struct EnumDesc;   // specialised for every plain enumeration

// Whether a type is described. These are class-template tests rather than requires-expressions:
// GCC 12 checks requires-expressions several times slower, and every field of every record asks.
template <class T, class = void> inline constexpr bool is_described_record_v = false;
template <class T>
inline constexpr bool is_described_record_v<T, std::void_t<decltype(RecordDesc<T>::fields)>> = true;
template <class T, class = void> inline constexpr bool is_described_union_v = false;
template <class T>
inline constexpr bool is_described_union_v<T, std::void_t<decltype(UnionDesc<T>::variants)>> = true;
template <class T, class = void> inline constexpr bool is_described_enum_v = false;
template <class T>
inline constexpr bool is_described_enum_v<T, std::void_t<decltype(EnumDesc<T>::names)>> = std::is_enum_v<T>;

template <class T>
concept DescribedRecord = is_described_record_v<T>;
template <class T>
concept DescribedUnion = is_described_union_v<T>;
template <class T>
concept DescribedEnum = is_described_enum_v<T>;

template <class T> struct is_std_vector : std::false_type {};
template <class T, class A> struct is_std_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_std_optional : std::false_type {};
template <class T> struct is_std_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_std_array : std::false_type {};
template <class T, std::size_t N> struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T> struct is_std_pair : std::false_type {};
template <class A, class B> struct is_std_pair<std::pair<A, B>> : std::true_type {};
template <class T> struct is_box : std::false_type {};
template <class T> struct is_box<Box<T>> : std::true_type {};

// The role of a value of type T, looking through lists, optionals, arrays and boxes. Written as
// specialisations, not as a chain of type tests: it is asked for every field of every record in
// every includer of the record headers, and the chain made up most of their compile time.
template <class T, class = void> struct RoleOf {
  static constexpr FieldRole value = is_described_union_v<T>    ? FieldRole::union_
                                     : is_described_record_v<T> ? FieldRole::record
                                                                : FieldRole::plain;
};
template <> struct RoleOf<ExprText> { static constexpr FieldRole value = FieldRole::expr; };
template <> struct RoleOf<StepRef> { static constexpr FieldRole value = FieldRole::step_ref; };
template <> struct RoleOf<BodyId> { static constexpr FieldRole value = FieldRole::body_ref; };
template <> struct RoleOf<FileKey> { static constexpr FieldRole value = FieldRole::file_key; };
template <> struct RoleOf<OriginId> { static constexpr FieldRole value = FieldRole::origin; };
template <> struct RoleOf<SketchJson> { static constexpr FieldRole value = FieldRole::json; };
template <class T, class A> struct RoleOf<std::vector<T, A>> : RoleOf<T> {};
template <class T> struct RoleOf<std::optional<T>> : RoleOf<T> {};
template <class T, std::size_t N> struct RoleOf<std::array<T, N>> : RoleOf<T> {};
template <class T> struct RoleOf<Box<T>> : RoleOf<T> {};
template <class T> consteval FieldRole role_of() {
  return RoleOf<T>::value;
}
template <class T> inline constexpr FieldRole role_of_v = role_of<T>();

// One field of a record. Member pointers of a base record serve derived records too
// (`Web` and `CombineStlSolid` reuse the fields of `Rib` and `Combine`).
template <class R, class M> struct Field {
  std::string_view key;
  M R::*member;
  Need need;
  FieldRole role;
  using record_type = R;
  using value_type = M;
  constexpr M& get(R& r) const noexcept { return r.*member; }
  constexpr const M& get(const R& r) const noexcept { return r.*member; }
  constexpr bool required() const noexcept { return need == Need::required; }
  // Whether a writer leaves this member of r out (skip rule: equal to its default).
  bool skipped(const R& r) const {
    if (need != Need::skippable)
      return false;
    return get(r) == R{}.*member;
  }
};

template <class R, class M> constexpr Field<R, M> required(std::string_view key, M R::*m) {
  return {key, m, Need::required, role_of<M>()};
}
template <class R, class M> constexpr Field<R, M> defaulted(std::string_view key, M R::*m) {
  return {key, m, Need::defaulted, role_of<M>()};
}
template <class R, class M> constexpr Field<R, M> skippable(std::string_view key, M R::*m) {
  return {key, m, Need::skippable, role_of<M>()};
}
// A field whose role is not that of its type (only `Step::id`, a StepId written as an origin).
template <class R, class M> constexpr Field<R, M> required_as(FieldRole role, std::string_view key, M R::*m) {
  return {key, m, Need::required, role};
}

// The fields of a record, in declaration order: a plain aggregate rather than a std::tuple, whose
// constructors cost every includer an overload resolution per record.
template <std::size_t I, class F> struct FieldSlot { F field; };
template <class Seq, class... F> struct FieldListBase;
template <std::size_t... I, class... F>
struct FieldListBase<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};
template <class... F> struct FieldList : FieldListBase<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t size = sizeof...(F);
};
template <class... F> constexpr FieldList<F...> make_fields(F... f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return FieldList<F...>{{FieldSlot<I, F>{f}...}};
  }
  (std::index_sequence_for<F...>{});
}
template <std::size_t I, class F> constexpr const F& field_slot(const FieldSlot<I, F>& s) noexcept {
  return s.field;
}
// Calls f(fields...) with every field descriptor of a list.
template <class... F, class Fn> constexpr decltype(auto) apply_fields(const FieldList<F...>& list, Fn&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
    return std::forward<Fn>(f)(field_slot<I>(list)...);
  }
  (std::index_sequence_for<F...>{});
}

enum class VariantKind : std::uint8_t {
  unit,    // no payload (the alternative is an empty struct)
  newtype, // one value: the alternative's value itself
  fields,  // named fields: the alternative is a described record
};

enum class Tagging : std::uint8_t {
  external, // bare name for a unit variant, else an object with the single key `name`
  internal, // an object holding `tag_key` with the name beside the payload's own keys
  untagged, // no name written; forms tried in order (the region reference)
};

struct VariantInfo {
  std::string_view name; // serialised snake_case name
  VariantKind kind;
};

// Number of fields of a record.
template <DescribedRecord R>
inline constexpr std::size_t field_count_v = std::remove_cvref_t<decltype(RecordDesc<R>::fields)>::size;
// The descriptor of field I of a record.
template <DescribedRecord R, std::size_t I> constexpr const auto& field_at() noexcept {
  return field_slot<I>(RecordDesc<R>::fields);
}

// Calls f(field) for each field descriptor of R, in declaration order.
template <DescribedRecord R, class F> constexpr void for_each_field(F&& f) {
  apply_fields(RecordDesc<R>::fields, [&](const auto&... fd) { (f(fd), ...); });
}
// Calls f(field, value) for each field of the record r (const or not), in declaration order.
template <class R, class F>
requires DescribedRecord<std::remove_const_t<R>>
constexpr void for_each_field(R& r, F&& f) {
  apply_fields(RecordDesc<std::remove_const_t<R>>::fields,
               [&](const auto&... fd) { (f(fd, fd.get(r)), ...); });
}

// The std::variant base of a tagged union.
template <DescribedUnion U> using union_base_t = typename U::variant;
template <DescribedUnion U>
inline constexpr std::size_t alternative_count_v = std::variant_size_v<union_base_t<U>>;
template <DescribedUnion U, std::size_t I>
using alternative_t = std::variant_alternative_t<I, union_base_t<U>>;

// Calls f(std::integral_constant<size_t, I>, alternative&) for the held alternative I of u.
// Index-based, so alternatives of equal type (CircularExtent) are told apart.
template <class U, class F>
requires DescribedUnion<std::remove_const_t<U>>
constexpr decltype(auto) visit_alternative(U& u, F&& f) {
  using B = union_base_t<std::remove_const_t<U>>;
  using BRef = std::conditional_t<std::is_const_v<U>, const B&, B&>;
  BRef b = static_cast<BRef>(u);
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
    using R = decltype(f(std::integral_constant<std::size_t, 0>{}, std::get<0>(b)));
    if constexpr (std::is_void_v<R>) {
      (void)((b.index() == I ? (f(std::integral_constant<std::size_t, I>{}, std::get<I>(b)), true) : false) ||
             ...);
    } else {
      std::optional<R> out;
      (void)((b.index() == I
                  ? (out.emplace(f(std::integral_constant<std::size_t, I>{}, std::get<I>(b))), true)
                  : false) ||
             ...);
      return R(std::move(*out)); // a value: *out alone would return a reference to this local
    }
  }
  (std::make_index_sequence<std::variant_size_v<B>>{});
}

constexpr VariantInfo vunit(std::string_view name) {
  return {name, VariantKind::unit};
}
constexpr VariantInfo vnew(std::string_view name) {
  return {name, VariantKind::newtype};
}
constexpr VariantInfo vfields(std::string_view name) {
  return {name, VariantKind::fields};
}

template <DescribedUnion U> constexpr const VariantInfo& variant_info(const U& u) {
  return UnionDesc<U>::variants[u.index()];
}
template <DescribedUnion U> constexpr std::string_view variant_name(const U& u) {
  return variant_info(u).name;
}

// Enumerations: the serialised name of a value, the value of a name (exact, case-sensitive).
template <DescribedEnum E> constexpr std::string_view enum_name(E e) {
  return EnumDesc<E>::names[static_cast<std::size_t>(e)];
}
template <DescribedEnum E> constexpr std::optional<E> enum_from_name(std::string_view name) {
  for (std::size_t i = 0; i < EnumDesc<E>::names.size(); ++i)
    if (EnumDesc<E>::names[i] == name)
      return static_cast<E>(i);
  return std::nullopt;
}
template <DescribedEnum E> inline constexpr std::size_t enum_count_v = EnumDesc<E>::names.size();

// The name of a variant as messages give it ("at_angle" -> "AtAngle").
[[nodiscard]] std::string variant_message_name(std::string_view snake);

// Compile-time checks that a union's description matches its alternatives.
template <DescribedUnion U> consteval bool union_desc_is_consistent() {
  if (UnionDesc<U>::variants.size() != alternative_count_v<U>)
    return false;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    auto one = []<std::size_t J>(std::integral_constant<std::size_t, J>) {
      using A = alternative_t<U, J>;
      switch (UnionDesc<U>::variants[J].kind) {
      case VariantKind::unit:
        return std::is_empty_v<A>;
      case VariantKind::fields:
        return DescribedRecord<A>;
      case VariantKind::newtype:
        return !std::is_empty_v<A>;
      }
      return false;
    };
    return (one(std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::make_index_sequence<alternative_count_v<U>>{});
}

} // namespace kovra::doc

// Declares the description of a record: KOVRA_RECORD(Extrude, required("profile", &Extrude::profile), ...).
#define KOVRA_RECORD(Type, ...)                                                                              \
  template <> struct RecordDesc<Type> {                                                                      \
    static constexpr std::string_view name = #Type;                                                          \
    static constexpr auto fields = make_fields(__VA_ARGS__);                                                 \
  }

// Declares an empty record used as a unit variant.
#define KOVRA_UNIT_TYPE(Type)                                                                                \
  struct Type {                                                                                              \
    friend bool operator==(const Type&, const Type&) = default;                                              \
    friend auto operator<=>(const Type&, const Type&) = default;                                             \
  }

// Declares a tagged union: a struct deriving from std::variant with its alternatives.
#define KOVRA_UNION(Type, ...)                                                                               \
  struct Type : std::variant<__VA_ARGS__> {                                                                  \
    using variant::variant;                                                                                  \
    using variant::operator=;                                                                                \
    Type() = default;                                                                                        \
    friend bool operator==(const Type&, const Type&) = default;                                              \
  }

// The same for a large union whose copy, move, destruction and comparison are compiled once,
// out of line: instantiated in every includer they would dominate its compile time. Each group
// has its own macro so that the three can be compiled in separate sources, in parallel.
#define KOVRA_UNION_OUT_OF_LINE(Type, ...)                                                                   \
  struct Type : std::variant<__VA_ARGS__> {                                                                  \
    using variant::variant;                                                                                  \
    using variant::operator=;                                                                                \
    Type();                                                                                                  \
    Type(const Type&);                                                                                       \
    Type(Type&&) noexcept;                                                                                   \
    Type& operator=(const Type&);                                                                            \
    Type& operator=(Type&&) noexcept;                                                                        \
    ~Type();                                                                                                 \
    friend bool operator==(const Type&, const Type&);                                                        \
  }
#define KOVRA_UNION_OUT_OF_LINE_MOVE(Type)                                                                   \
  Type::Type() = default;                                                                                    \
  Type::Type(Type&&) noexcept = default;                                                                     \
  Type& Type::operator=(Type&&) noexcept = default;                                                          \
  Type::~Type() = default
#define KOVRA_UNION_OUT_OF_LINE_COPY(Type)                                                                   \
  Type::Type(const Type&) = default;                                                                         \
  Type& Type::operator=(const Type&) = default
#define KOVRA_UNION_OUT_OF_LINE_COMPARE(Type)                                                                \
  bool operator==(const Type& a, const Type& b) {                                                            \
    return static_cast<const Type::variant&>(a) == static_cast<const Type::variant&>(b);                     \
  }

// Declares the description of a tagged union.
#define KOVRA_UNION_DESC(Type, Tagging_, TagKey, ...)                                                        \
  template <> struct UnionDesc<Type> {                                                                       \
    static constexpr std::string_view name = #Type;                                                          \
    static constexpr Tagging tagging = Tagging::Tagging_;                                                    \
    static constexpr std::string_view tag_key = TagKey;                                                      \
    static constexpr auto variants = std::array{__VA_ARGS__};                                                \
  }

// Declares the names of a plain enumeration.
#define KOVRA_ENUM_DESC(Type, ...)                                                                           \
  template <> struct EnumDesc<Type> {                                                                        \
    static constexpr std::string_view name = #Type;                                                          \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});                            \
  }
