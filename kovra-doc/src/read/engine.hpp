#pragma once

// The one reading engine of the document format. Internal: include it only from the few
// translation units under src/read that instantiate it.
//
// Every document record is read from an nlohmann::json taken by reference and moved out
// part by part, walking the record's description (describe.hpp): object form (keys in the
// tree's ascending byte order, unknown keys skipped, the first absent required field in
// declaration order reported), array form (fields by position), the externally tagged form
// of enumerations and unions, the internally tagged form (the tag member taken out, the rest
// read as the payload) and the untagged region reference.
//
// Two paths share all of it. The top-level records (file record, recipe, step, component,
// parameter, variant table, references of the recipe) are read straight from the parsed tree;
// the payload of a tagged step kind or analysis, and everything inside it, is read as
// "buffered content". The flag Ctx::buffered selects the few documented differences:
//   - surplus array elements: "fewer elements in array" against "N elements in sequence";
//   - the data of a struct variant may be an array only when buffered;
//   - a unit variant's data may be an empty object only when buffered;
//   - an internal tag may name its variant by index only when buffered.
//
// Failures are thrown as ReadFailure carrying the English reader text (the open path matches
// "unknown variant" in it); the public entry points turn them into std::expected.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/doc_file.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/read/shape.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/walk.hpp"

namespace kovra::doc::reader {

using Json = nlohmann::json;

struct ReadFailure {
  std::string text;
};

struct Ctx {
  bool buffered = false;
  // The recipe's steps, read while the text was parsed (DocFileTree); the tree's list is empty.
  DocFileTree* streamed = nullptr;
};

// Message parts --------------------------------------------------------------------------------
[[nodiscard]] std::string describe(const Json& v);
[[noreturn]] void fail(std::string text);
[[noreturn]] void fail_type(const Json& v, std::string_view expected);
[[noreturn]] void fail_type_desc(std::string_view description, std::string_view expected);
[[noreturn]] void fail_length(std::size_t n, std::string_view expected);
[[noreturn]] void fail_missing(std::string_view key);
[[noreturn]] void fail_unknown(std::string_view given, std::span<const std::string_view> names);
[[nodiscard]] std::string length_text(std::string_view prefix, std::size_t fields);
[[nodiscard]] std::string surplus_text(bool buffered, std::size_t count);
[[nodiscard]] std::size_t match_name(std::string_view given, std::span<const std::string_view> names);

// Scalars ---------------------------------------------------------------------------------------
[[nodiscard]] bool read_bool(Json& v);
[[nodiscard]] std::uint64_t read_u64(Json& v, std::string_view expected = "u64");
[[nodiscard]] std::uint32_t read_u32(Json& v);
[[nodiscard]] double read_f64(Json& v);
[[nodiscard]] float read_f32(Json& v);
[[nodiscard]] std::string read_string(Json& v);
// An expression text: read as a string, then handed to the thread's rewrite hook at once.
[[nodiscard]] std::string read_expr(Json& v);

template <class T> T read_value(Json& v, Ctx c);

// Names of a union's variants and of an enumeration's values, in declaration order.
template <DescribedUnion U> constexpr auto union_names() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{UnionDesc<U>::variants[I].name...};
  }
  (std::make_index_sequence<alternative_count_v<U>>{});
}
template <DescribedRecord R> constexpr auto field_keys() {
  return apply_fields(RecordDesc<R>::fields, [](const auto&... fd) {
    return std::array<std::string_view, sizeof...(fd)>{fd.key...};
  });
}

// Records ---------------------------------------------------------------------------------------

// How a record names itself in messages.
struct RecordLabel {
  std::string_view wrong_kind; // expected-text for a value that is neither object nor array
  std::string_view length;     // expected-text for an array that is too short
  bool array_allowed = true;   // struct variants read from the tree take objects only
};

template <DescribedRecord R> const RecordLabel& plain_label() {
  static const std::string wrong = std::string("struct ") + std::string(RecordDesc<R>::name);
  static const std::string length = length_text(wrong, field_count_v<R>);
  static const RecordLabel label{wrong, length, true};
  return label;
}

template <class R, std::size_t I> void read_field(R& r, Json& val, Ctx c) {
  const auto& fd = field_at<R, I>();
  if constexpr (std::same_as<R, Recipe> && field_at<R, I>().key == std::string_view("marker")) {
    fd.get(r) = read_u64(val, "usize"); // the marker is a machine-word count
  } else if constexpr (std::same_as<R, Recipe> && field_at<R, I>().key == std::string_view("steps")) {
    // Only the list parsed last can be in the tree: a later one replaced any earlier, and the
    // parser read the steps of every one it kept.
    if (c.streamed != nullptr && val.is_array()) {
      if (c.streamed->steps_error)
        fail(std::move(*c.streamed->steps_error));
      fd.get(r) = std::move(c.streamed->steps);
    } else {
      fd.get(r) = read_value<std::vector<Step>>(val, c);
    }
  } else {
    fd.get(r) = read_value<typename std::remove_cvref_t<decltype(fd)>::value_type>(val, c);
  }
}

template <class R> void read_field_at(R& r, std::size_t idx, Json& val, Ctx c) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>(((idx == I ? (read_field<R, I>(r, val, c), true) : false) || ...));
  }
  (std::make_index_sequence<field_count_v<R>>{});
}

template <DescribedRecord R> R read_record_object(Json& v, Ctx c) {
  static_assert(field_count_v<R> <= 64);
  static constexpr auto keys = field_keys<R>();
  R r{};
  std::bitset<64> filled;
  for (auto& [key, val] : v.get_ref<Json::object_t&>()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].size() == key.size() && keys[i] == key) {
        read_field_at(r, i, val, c);
        filled.set(i);
        break;
      }
    }
  }
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto check = [&](const auto& fd, std::size_t i) {
      if (fd.required() && !filled.test(i))
        fail_missing(fd.key);
    };
    (check(field_at<R, I>(), I), ...);
  }
  (std::make_index_sequence<field_count_v<R>>{});
  return r;
}

template <DescribedRecord R> R read_record_array(Json& v, Ctx c, const RecordLabel& label) {
  auto& arr = v.get_ref<Json::array_t&>();
  const std::size_t n = elided_array_size(arr);
  R r{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      if (J < n) {
        read_field<R, J>(r, arr[J], c);
      } else if (field_at<R, J>().required()) {
        fail_length(J, label.length);
      }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<field_count_v<R>>{});
  if (n > field_count_v<R>)
    fail_length(n, surplus_text(c.buffered, field_count_v<R>));
  return r;
}

template <DescribedRecord R> R read_record(Json& v, Ctx c, const RecordLabel& label) {
  if (v.is_object())
    return read_record_object<R>(v, c);
  if (v.is_array() && label.array_allowed)
    return read_record_array<R>(v, c, label);
  fail_type(v, label.wrong_kind);
}

// Unions ----------------------------------------------------------------------------------------

template <DescribedUnion U> const std::string& union_expected_internal() {
  static const std::string text = std::string("internally tagged enum ") + std::string(UnionDesc<U>::name);
  return text;
}

template <DescribedUnion U, std::size_t I> const std::string& struct_variant_length_text() {
  static const std::string text =
      length_text(std::string("struct variant ") + std::string(UnionDesc<U>::name) +
                      "::" + variant_message_name(UnionDesc<U>::variants[I].name),
                  field_count_v<alternative_t<U, I>>);
  return text;
}

template <DescribedUnion U, std::size_t I> alternative_t<U, I> read_struct_variant(Json& v, Ctx c) {
  using A = alternative_t<U, I>;
  const RecordLabel label{"struct variant", struct_variant_length_text<U, I>(), c.buffered};
  return read_record<A>(v, c, label);
}

// The data of the variant I of an externally tagged union (`data` null for a bare name).
template <DescribedUnion U, std::size_t I> U external_variant(Json* data, Ctx c) {
  constexpr VariantInfo info = UnionDesc<U>::variants[I];
  using A = alternative_t<U, I>;
  if constexpr (info.kind == VariantKind::unit) {
    if (data != nullptr && !data->is_null() && !(c.buffered && data->is_object() && data->empty()))
      fail_type(*data, "unit");
    return U{std::in_place_index<I>};
  } else if constexpr (info.kind == VariantKind::newtype) {
    if (data == nullptr)
      fail_type_desc("unit variant", "newtype variant");
    return U{std::in_place_index<I>, read_value<A>(*data, c)};
  } else {
    if (data == nullptr)
      fail_type_desc("unit variant", "struct variant");
    return U{std::in_place_index<I>, read_struct_variant<U, I>(*data, c)};
  }
}

template <DescribedUnion U> U external_dispatch(std::size_t idx, Json* data, Ctx c) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::optional<U> out;
    (void)((idx == I ? (out.emplace(external_variant<U, I>(data, c)), true) : false) || ...);
    return std::move(*out);
  }
  (std::make_index_sequence<alternative_count_v<U>>{});
}

// The outer form shared by unions and plain enumerations: a bare name, or an object with one
// member whose key is the name and whose value is the data. Gives the index and the data.
inline std::pair<std::size_t, Json*> split_external(Json& v, std::span<const std::string_view> names) {
  if (v.is_string())
    return {match_name(v.get_ref<const std::string&>(), names), nullptr};
  if (v.is_object()) {
    auto& obj = v.get_ref<Json::object_t&>();
    if (obj.size() != 1)
      fail("invalid value: map, expected map with a single key");
    auto it = obj.begin();
    return {match_name(it->first, names), &it->second};
  }
  fail_type(v, "string or map");
}

template <DescribedUnion U> U read_external(Json& v, Ctx c) {
  static constexpr auto names = union_names<U>();
  auto [idx, data] = split_external(v, names);
  return external_dispatch<U>(idx, data, c);
}

// The tag of an internally tagged union: a name, or (buffered only) an index below the count.
std::size_t identify_tag(Json& tag, std::span<const std::string_view> names, bool buffered);

template <DescribedUnion U, std::size_t I> U internal_variant(Json& payload) {
  constexpr VariantInfo info = UnionDesc<U>::variants[I];
  using A = alternative_t<U, I>;
  const Ctx inner{true};
  if constexpr (info.kind == VariantKind::unit) {
    if (payload.is_array() && !payload.empty())
      fail_length(elided_array_size(payload.get_ref<Json::array_t&>()), "0 elements in sequence");
    return U{std::in_place_index<I>};
  } else if constexpr (info.kind == VariantKind::newtype) {
    return U{std::in_place_index<I>, read_value<A>(payload, inner)};
  } else {
    return U{std::in_place_index<I>, read_struct_variant<U, I>(payload, inner)};
  }
}

template <DescribedUnion U> U read_internal(Json& v, Ctx c) {
  static constexpr auto names = union_names<U>();
  constexpr std::string_view tag_key = UnionDesc<U>::tag_key;
  std::size_t idx = 0;
  if (v.is_object()) {
    auto& obj = v.get_ref<Json::object_t&>();
    auto it = obj.find(tag_key);
    if (it == obj.end())
      fail_missing(tag_key);
    idx = identify_tag(it->second, names, c.buffered);
    obj.erase(it);
  } else if (v.is_array()) {
    auto& arr = v.get_ref<Json::array_t&>();
    if (arr.empty())
      fail_missing(tag_key);
    idx = identify_tag(arr.front(), names, c.buffered);
    arr.erase(arr.begin());
  } else {
    fail_type(v, union_expected_internal<U>());
  }
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::optional<U> out;
    (void)((idx == I ? (out.emplace(internal_variant<U, I>(v)), true) : false) || ...);
    return std::move(*out);
  }
  (std::make_index_sequence<alternative_count_v<U>>{});
}

template <DescribedUnion U> U read_union(Json& v, Ctx c) {
  if constexpr (UnionDesc<U>::tagging == Tagging::internal) {
    return read_internal<U>(v, c);
  } else {
    static_assert(UnionDesc<U>::tagging == Tagging::external, "no untagged union is described");
    return read_external<U>(v, c);
  }
}

template <DescribedEnum E> E read_enum(Json& v, Ctx c) {
  auto [idx, data] = split_external(v, EnumDesc<E>::names);
  if (data != nullptr && !data->is_null() && !(c.buffered && data->is_object() && data->empty()))
    fail_type(*data, "unit");
  return static_cast<E>(idx);
}

// Containers ------------------------------------------------------------------------------------

// Room reserved ahead for a list: as many elements as the array holds, at most 1 MiB of them.
template <class T> std::size_t list_reserve(std::size_t n) {
  const std::size_t cap = (std::size_t{1} << 20) / (sizeof(T) == 0 ? 1 : sizeof(T));
  return n < cap ? n : cap;
}

template <class T, std::size_t N> std::array<T, N> read_fixed(Json& v, Ctx c) {
  static const std::string expected = "an array of length " + std::to_string(N);
  if (!v.is_array())
    fail_type(v, expected);
  auto& arr = v.get_ref<Json::array_t&>();
  const std::size_t n = elided_array_size(arr);
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= n)
      fail_length(i, expected);
    out[i] = read_value<T>(arr[i], c);
  }
  if (n > N)
    fail_length(n, surplus_text(c.buffered, N));
  return out;
}

template <class A, class B> std::pair<A, B> read_pair(Json& v, Ctx c) {
  static constexpr std::string_view expected = "a tuple of size 2";
  if (!v.is_array())
    fail_type(v, expected);
  auto& arr = v.get_ref<Json::array_t&>();
  const std::size_t n = elided_array_size(arr);
  if (n == 0)
    fail_length(0, expected);
  A a = read_value<A>(arr[0], c);
  if (n < 2)
    fail_length(1, expected);
  B b = read_value<B>(arr[1], c);
  if (n > 2)
    fail_length(n, surplus_text(c.buffered, 2));
  return {std::move(a), std::move(b)};
}

inline Json::array_t& expect_sequence(Json& v) {
  if (!v.is_array())
    fail_type(v, "a sequence");
  return v.get_ref<Json::array_t&>();
}

RegionRef read_region_ref(Json& v);

template <class T> T read_value(Json& v, Ctx c) {
  if constexpr (std::same_as<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return read_u64(v);
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return read_u32(v);
  } else if constexpr (std::same_as<T, double>) {
    return read_f64(v);
  } else if constexpr (std::same_as<T, float>) {
    return read_f32(v);
  } else if constexpr (std::same_as<T, std::string>) {
    return read_string(v);
  } else if constexpr (std::same_as<T, ExprText>) {
    return ExprText{read_expr(v)};
  } else if constexpr (std::same_as<T, FileKey>) {
    return FileKey{read_string(v)};
  } else if constexpr (std::same_as<T, StepRef>) {
    return StepRef{read_u64(v)};
  } else if constexpr (std::same_as<T, OriginId>) {
    return OriginId{read_u64(v)};
  } else if constexpr (std::same_as<T, BodyId>) {
    auto [step, index] = read_pair<std::uint64_t, std::uint32_t>(v, c);
    return BodyId{step, index};
  } else if constexpr (std::same_as<T, SketchJson>) {
    return SketchJson{std::move(v)};
  } else if constexpr (std::same_as<T, RegionRef>) {
    return read_region_ref(v);
  } else if constexpr (is_box<T>::value) {
    return T{read_value<typename T::value_type>(v, c)};
  } else if constexpr (std::same_as<T, std::optional<CompId>>) {
    // A component id: 0 is the root, as is null (what older files wrote for it).
    if (v.is_null())
      return T{};
    const std::uint64_t id = read_u64(v);
    return id == 0 ? T{} : T{id};
  } else if constexpr (is_std_optional<T>::value) {
    if (v.is_null())
      return T{};
    return T{read_value<typename T::value_type>(v, c)};
  } else if constexpr (is_std_array<T>::value) {
    return read_fixed<typename T::value_type, std::tuple_size_v<T>>(v, c);
  } else if constexpr (is_std_vector<T>::value) {
    auto& arr = expect_sequence(v);
    T out;
    out.reserve(list_reserve<typename T::value_type>(arr.size()));
    for (auto& e : arr)
      out.push_back(read_value<typename T::value_type>(e, c));
    return out;
  } else if constexpr (is_std_set<T>::value) {
    auto& arr = expect_sequence(v);
    T out;
    for (auto& e : arr)
      out.insert(read_value<typename T::value_type>(e, c));
    return out;
  } else if constexpr (is_std_map<T>::value) {
    static_assert(std::same_as<typename T::key_type, std::string>);
    if (!v.is_object())
      fail_type(v, "a map");
    T out;
    for (auto& [key, val] : v.get_ref<Json::object_t&>())
      out.emplace(key, read_value<typename T::mapped_type>(val, c));
    return out;
  } else if constexpr (is_std_pair<T>::value) {
    return read_pair<typename T::first_type, typename T::second_type>(v, c);
  } else if constexpr (DescribedEnum<T>) {
    return read_enum<T>(v, c);
  } else if constexpr (DescribedUnion<T>) {
    return read_union<T>(v, c);
  } else if constexpr (DescribedRecord<T>) {
    return read_record<T>(v, c, plain_label<T>());
  } else {
    static_assert(sizeof(T) == 0, "no reader for this type");
  }
}

// The readers of the shared reference records and of the step payloads are compiled in sources
// of their own (read_refs.cpp, read_payloads_1.cpp, read_payloads_2.cpp); every other source calls
// those. Instantiated in one unit, the engine for the whole recipe took longer to compile than
// any other unit of the project.
// clang-format off
#define KOVRA_READ_REFERENCE_RECORDS(X)                                                                      \
  X(ElemName) X(FaceName) X(Source) X(GeomHint) X(TopoRef) X(PlaneRef) X(AxisRef) X(PointRef) X(GeomRef)     \
  X(ProfileSel) X(PathRef) X(Extent) X(Direction) X(Transform) X(LoftSection) X(LoftEnd) X(SplitFaceTool)    \
  X(PatternObjects)
#define KOVRA_READ_PAYLOADS_1(X)                                                                             \
  X(Sketch) X(Extrude) X(Revolve) X(Hole) X(Primitive) X(Fillet) X(Chamfer) X(Combine) X(SplitBody)          \
  X(MoveCopy) X(DeleteBodies) X(ConstructPlane) X(ConstructAxis) X(ConstructPoint) X(ImportStl) X(StlCut)    \
  X(StlMoveRegion) X(StlRotateRegion) X(Stick) X(CombineStlSolid) X(StlFeature) X(ImportStep)
#define KOVRA_READ_PAYLOADS_2(X)                                                                             \
  X(Import3mf) X(Sweep) X(Loft) X(Rib) X(Web) X(Coil) X(Pipe) X(Thread) X(Emboss) X(Mirror) X(Pattern)       \
  X(Thicken) X(Shell) X(Draft) X(Scale) X(ReplaceFace) X(SplitFace) X(Align) X(OffsetFace) X(PluginStep)     \
  X(Canvas) X(Group) X(Joint)
// clang-format on

#define KOVRA_READ_EXTERN(T) extern template T read_value<T>(Json&, Ctx);
#define KOVRA_READ_INSTANTIATE(T) template T read_value<T>(Json&, Ctx);
KOVRA_READ_REFERENCE_RECORDS(KOVRA_READ_EXTERN)
KOVRA_READ_PAYLOADS_1(KOVRA_READ_EXTERN)
KOVRA_READ_PAYLOADS_2(KOVRA_READ_EXTERN)

} // namespace kovra::doc::reader
