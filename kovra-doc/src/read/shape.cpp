// The shapes of the document records, made once from their descriptions.

#include "kovra-doc/src/read/shape.hpp"

#include <concepts>
#include <map>
#include <set>
#include <string>

#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/doc_file.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-doc/src/walk.hpp"

namespace kovra::doc::reader {

namespace {

const ShapeNode* leaf() {
  static const ShapeNode node;
  return &node;
}

template <class T> const ShapeNode* shape_of();

template <DescribedRecord R> void fill_record(ShapeNode& n) {
  apply_fields(RecordDesc<R>::fields, [&](const auto&... fd) {
    (n.keys.emplace_back(fd.key, shape_of<typename std::remove_cvref_t<decltype(fd)>::value_type>()), ...);
    (n.positions.push_back(shape_of<typename std::remove_cvref_t<decltype(fd)>::value_type>()), ...);
  });
}

template <DescribedUnion U> void fill_union(ShapeNode& n) {
  using D = UnionDesc<U>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      using A = alternative_t<U, J>;
      constexpr VariantInfo info = D::variants[J];
      if constexpr (D::tagging == Tagging::internal) {
        if constexpr (!std::is_empty_v<A>)
          n.payloads.push_back(shape_of<A>());
      } else if constexpr (info.kind == VariantKind::unit) {
        n.keys.emplace_back(info.name, leaf());
      } else {
        n.keys.emplace_back(info.name, shape_of<A>());
      }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<alternative_count_v<U>>{});
  if constexpr (D::tagging == Tagging::internal) {
    n.keys.emplace_back(D::tag_key, leaf());
    n.positions.push_back(leaf()); // the tag, first in the array form
  } else {
    n.counts_keys = true;
  }
}

template <class T> void fill(ShapeNode& n) {
  if constexpr (std::same_as<T, SketchJson>) {
    n.opaque = true;
  } else if constexpr (std::same_as<T, RegionRef>) {
    fill_record<RegionRef>(n); // or a bare list of ids
    n.positions.clear();
    n.rest = leaf();
  } else if constexpr (std::same_as<T, BodyId>) {
    n.positions = {leaf(), leaf()};
  } else if constexpr (is_std_vector<T>::value || is_std_set<T>::value) {
    n.rest = shape_of<typename T::value_type>();
  } else if constexpr (is_std_array<T>::value) {
    n.positions.assign(std::tuple_size_v<T>, shape_of<typename T::value_type>());
  } else if constexpr (is_std_pair<T>::value) {
    n.positions = {shape_of<typename T::first_type>(), shape_of<typename T::second_type>()};
  } else if constexpr (is_std_map<T>::value) {
    n.any_key = shape_of<typename T::mapped_type>();
  } else if constexpr (DescribedEnum<T>) {
    n.counts_keys = true;
    for (std::string_view name : EnumDesc<T>::names)
      n.keys.emplace_back(name, leaf());
  } else if constexpr (DescribedUnion<T>) {
    fill_union<T>(n);
  } else if constexpr (DescribedRecord<T>) {
    fill_record<T>(n);
  }
  // Everything else is a scalar: a leaf.
}

template <class T> const ShapeNode* shape_of() {
  if constexpr (is_std_optional<T>::value || is_box<T>::value) {
    return shape_of<typename T::value_type>();
  } else if constexpr (std::is_arithmetic_v<T> || std::same_as<T, std::string> || std::same_as<T, ExprText> ||
                       std::same_as<T, FileKey> || std::same_as<T, StepRef> || std::same_as<T, OriginId>) {
    return leaf();
  } else {
    // Recursive records (an element's source holds an element) find their own shape while it
    // is still being filled: its address is what they keep.
    static ShapeNode node;
    static bool started = false;
    if (!started) {
      started = true;
      fill<T>(node);
    }
    return &node;
  }
}

} // namespace

const ShapeNode* doc_file_shape() {
  // Made once, under the guard of this static: every shape below is filled inside it.
  static const ShapeNode* const root = shape_of<DocFile>();
  return root;
}

const ShapeNode* step_list_shape() {
  // The file record's shape is made first: every shape below it is filled under its guard.
  static const ShapeNode* const list = doc_file_shape() ? shape_of<std::vector<Step>>() : nullptr;
  return list;
}

nlohmann::json elided_marker(std::uint64_t count) {
  nlohmann::json::binary_t bytes;
  for (int i = 0; i < 8; ++i)
    bytes.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  return nlohmann::json::binary(std::move(bytes));
}

void add_to_elided_marker(nlohmann::json& marker) {
  auto& bytes = marker.get_binary();
  for (auto& b : bytes) {
    if (++b != 0)
      break;
  }
}

} // namespace kovra::doc::reader
