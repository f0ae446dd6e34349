#pragma once

// The one walk behind every writer: a described value is written from its description
// (record fields in declaration order with their skip rules, union variants by their tagging,
// roles by the field's type) either as JSON text through the core emitter (compact or
// indented, the emitter lays the bytes out) or as a value tree. Both walks call the same
// reference hooks at the same members, so a collector sees the same items in the same order
// whichever form wrote a record.
//
// Template-heavy: include this only from the writer sources in this folder, which
// instantiate it for the records that have named writers.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/refs_context.hpp"
#include "kovra-doc/src/walk.hpp"

namespace kovra::doc::write_detail {

using core::JsonTextWriter;
using Json = nlohmann::json;

template <class T>
inline constexpr bool is_list_v = is_std_vector<T>::value || is_std_array<T>::value || is_std_set<T>::value;

template <class T>
concept PlainUnsigned = std::unsigned_integral<T> && !std::same_as<T, bool>;

// An optional component id (the only optional integer of the records): absent is the root,
// which the file writes as the number 0, never as null; component ids start at 1.
template <class T> inline constexpr bool is_optional_comp_v = std::same_as<T, std::optional<CompId>>;

// Whether a writer leaves a member out: its skip rule, under which a component id of 0 counts as
// the absent one, so a step of the root never carries `component`.
template <class Fd, class R, class M> bool member_skipped(const Fd& fd, const R& r, const M& member) {
  if constexpr (is_optional_comp_v<M>) {
    if (fd.need == Need::skippable)
      return member.value_or(0) == 0;
  }
  return fd.skipped(r);
}

template <class T> void text(JsonTextWriter& w, const T& v, FieldRole role);
template <class T> void text_members(JsonTextWriter& w, const T& v);
template <class T> Json tree(const T& v, FieldRole role);
template <class T> void tree_members(Json::object_t& o, const T& v);

// A copy of a stored value tree in which a float that is not finite becomes null.
Json json_copy_finite(const Json& v);

// ---------------------------------------------------------------------------------------------
// Text form

template <class U> void text_union(JsonTextWriter& w, const U& u) {
  using D = UnionDesc<U>;
  static_assert(union_desc_is_consistent<U>());
  if constexpr (D::tagging == Tagging::internal) {
    w.begin_object();
    text_members(w, u);
    w.end_object();
  } else {
    static_assert(D::tagging == Tagging::external, "the writers write no untagged union");
    visit_alternative(u, [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const auto& alt) {
      using A = std::remove_cvref_t<decltype(alt)>;
      constexpr VariantInfo info = D::variants[I];
      if constexpr (info.kind == VariantKind::unit) {
        w.string(info.name);
      } else if constexpr (info.kind == VariantKind::newtype) {
        w.begin_object();
        w.key(info.name);
        text(w, alt, role_of_v<A>);
        w.end_object();
      } else {
        w.begin_object();
        w.key(info.name);
        w.begin_object();
        text_members(w, alt);
        w.end_object();
        w.end_object();
      }
    });
  }
}

// The members of a record, or the tag and members of an internally tagged variant, written
// into the object that is open on `w`.
template <class T> void text_members(JsonTextWriter& w, const T& v) {
  if constexpr (DescribedRecord<T>) {
    for_each_field(v, [&](const auto& fd, const auto& member) {
      if (member_skipped(fd, v, member))
        return;
      w.key(fd.key);
      text(w, member, fd.role);
    });
  } else {
    static_assert(DescribedUnion<T> && UnionDesc<T>::tagging == Tagging::internal);
    visit_alternative(v, [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const auto& alt) {
      using A = std::remove_cvref_t<decltype(alt)>;
      w.key(UnionDesc<T>::tag_key);
      w.string(UnionDesc<T>::variants[I].name);
      if constexpr (!std::is_empty_v<A>) {
        static_assert(DescribedRecord<A> || DescribedUnion<A>, "an internally tagged payload is a record");
        text_members(w, alt);
      }
    });
  }
}

template <class T> void text(JsonTextWriter& w, const T& v, FieldRole role) {
  if constexpr (std::same_as<T, ExprText>) {
    refs_note_string(v.text);
    w.string(v.text);
  } else if constexpr (std::same_as<T, StepRef>) {
    refs_note_id_value(v.id, w);
  } else if constexpr (std::same_as<T, OriginId>) {
    refs_note_id(v.id, w);
  } else if constexpr (std::same_as<T, BodyId>) {
    refs_note_body_id_text(v, w);
  } else if constexpr (std::same_as<T, FileKey>) {
    refs_hook_string_b(v.name);
    w.string(v.name);
  } else if constexpr (std::same_as<T, SketchJson>) {
    // The compact text is kept once made (every recompute hashes it); a drawing given as its
    // text is laid out from it, so that its tree is never made for the document's file.
    if (w.layout() == core::JsonLayout::compact || v.given_as_text())
      w.value_text(v.compact_text());
    else
      w.value(v.value());
  } else if constexpr (std::same_as<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::same_as<T, double>) {
    w.f64(v);
  } else if constexpr (std::same_as<T, float>) {
    w.f32(v);
  } else if constexpr (PlainUnsigned<T>) {
    if (role == FieldRole::origin)
      refs_note_id(v, w); // a step's own id
    else
      w.u64(v);
  } else if constexpr (std::same_as<T, std::string>) {
    w.string(v);
  } else if constexpr (DescribedEnum<T>) {
    w.string(enum_name(v));
  } else if constexpr (is_list_v<T>) {
    w.begin_array();
    for (const auto& e : v)
      text(w, e, role_of_v<std::remove_cvref_t<decltype(e)>>);
    w.end_array();
  } else if constexpr (is_std_map<T>::value) {
    static_assert(std::same_as<typename T::key_type, std::string>, "only text maps are written as objects");
    w.begin_object();
    for (const auto& [k, m] : v) {
      w.key(k);
      text(w, m, role_of_v<typename T::mapped_type>);
    }
    w.end_object();
  } else if constexpr (is_optional_comp_v<T>) {
    w.u64(v.value_or(0));
  } else if constexpr (is_std_optional<T>::value) {
    if (v)
      text(w, *v, role);
    else
      w.null();
  } else if constexpr (is_std_pair<T>::value) {
    w.begin_array();
    text(w, v.first, role_of_v<typename T::first_type>);
    text(w, v.second, role_of_v<typename T::second_type>);
    w.end_array();
  } else if constexpr (is_box<T>::value) {
    text(w, *v, role_of_v<typename T::value_type>);
  } else if constexpr (DescribedRecord<T>) {
    w.begin_object();
    text_members(w, v);
    w.end_object();
  } else if constexpr (DescribedUnion<T>) {
    text_union(w, v);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

// ---------------------------------------------------------------------------------------------
// Value tree

inline void insert(Json::object_t& o, std::string_view key, Json value) {
  o.insert_or_assign(std::string(key), std::move(value));
}

inline Json tree_float(double v) {
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

template <class U> Json tree_union(const U& u) {
  using D = UnionDesc<U>;
  static_assert(union_desc_is_consistent<U>());
  if constexpr (D::tagging == Tagging::internal) {
    Json obj = Json::object();
    tree_members(obj.get_ref<Json::object_t&>(), u);
    return obj;
  } else {
    static_assert(D::tagging == Tagging::external, "the writers write no untagged union");
    Json out;
    visit_alternative(u, [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const auto& alt) {
      using A = std::remove_cvref_t<decltype(alt)>;
      constexpr VariantInfo info = D::variants[I];
      if constexpr (info.kind == VariantKind::unit) {
        out = Json(std::string(info.name));
      } else if constexpr (info.kind == VariantKind::newtype) {
        out = Json::object();
        insert(out.get_ref<Json::object_t&>(), info.name, tree(alt, role_of_v<A>));
      } else {
        Json inner = Json::object();
        tree_members(inner.get_ref<Json::object_t&>(), alt);
        out = Json::object();
        insert(out.get_ref<Json::object_t&>(), info.name, std::move(inner));
      }
    });
    return out;
  }
}

template <class T> void tree_members(Json::object_t& o, const T& v) {
  if constexpr (DescribedRecord<T>) {
    for_each_field(v, [&](const auto& fd, const auto& member) {
      if (member_skipped(fd, v, member))
        return;
      insert(o, fd.key, tree(member, fd.role));
    });
  } else {
    static_assert(DescribedUnion<T> && UnionDesc<T>::tagging == Tagging::internal);
    visit_alternative(v, [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const auto& alt) {
      using A = std::remove_cvref_t<decltype(alt)>;
      insert(o, UnionDesc<T>::tag_key, Json(std::string(UnionDesc<T>::variants[I].name)));
      if constexpr (!std::is_empty_v<A>) {
        static_assert(DescribedRecord<A> || DescribedUnion<A>, "an internally tagged payload is a record");
        tree_members(o, alt);
      }
    });
  }
}

template <class T> Json tree(const T& v, FieldRole role) {
  if constexpr (std::same_as<T, ExprText>) {
    refs_note_string(v.text);
    return Json(v.text);
  } else if constexpr (std::same_as<T, StepRef>) {
    refs_note_step_ref(v.id);
    return Json(static_cast<std::uint64_t>(v.id));
  } else if constexpr (std::same_as<T, OriginId>) {
    refs_note_ident(v.id);
    return Json(static_cast<std::uint64_t>(v.id));
  } else if constexpr (std::same_as<T, BodyId>) {
    return refs_note_body_id(v);
  } else if constexpr (std::same_as<T, FileKey>) {
    refs_hook_string_b(v.name);
    return Json(v.name);
  } else if constexpr (std::same_as<T, SketchJson>) {
    return json_copy_finite(v.value());
  } else if constexpr (std::same_as<T, bool>) {
    return Json(v);
  } else if constexpr (std::same_as<T, double> || std::same_as<T, float>) {
    return tree_float(static_cast<double>(v));
  } else if constexpr (PlainUnsigned<T>) {
    if (role == FieldRole::origin)
      refs_note_ident(v);
    return Json(static_cast<std::uint64_t>(v));
  } else if constexpr (std::same_as<T, std::string>) {
    return Json(v);
  } else if constexpr (DescribedEnum<T>) {
    return Json(std::string(enum_name(v)));
  } else if constexpr (is_list_v<T>) {
    Json arr = Json::array();
    auto& a = arr.get_ref<Json::array_t&>();
    a.reserve(v.size());
    for (const auto& e : v)
      a.push_back(tree(e, role_of_v<std::remove_cvref_t<decltype(e)>>));
    return arr;
  } else if constexpr (is_std_map<T>::value) {
    static_assert(std::same_as<typename T::key_type, std::string>, "only text maps are written as objects");
    Json obj = Json::object();
    auto& o = obj.get_ref<Json::object_t&>();
    for (const auto& [k, m] : v)
      insert(o, k, tree(m, role_of_v<typename T::mapped_type>));
    return obj;
  } else if constexpr (is_optional_comp_v<T>) {
    return Json(static_cast<std::uint64_t>(v.value_or(0)));
  } else if constexpr (is_std_optional<T>::value) {
    if (v)
      return tree(*v, role);
    return Json(nullptr);
  } else if constexpr (is_std_pair<T>::value) {
    Json arr = Json::array();
    auto& a = arr.get_ref<Json::array_t&>();
    a.reserve(2);
    a.push_back(tree(v.first, role_of_v<typename T::first_type>));
    a.push_back(tree(v.second, role_of_v<typename T::second_type>));
    return arr;
  } else if constexpr (is_box<T>::value) {
    return tree(*v, role_of_v<typename T::value_type>);
  } else if constexpr (DescribedRecord<T>) {
    Json obj = Json::object();
    tree_members(obj.get_ref<Json::object_t&>(), v);
    return obj;
  } else if constexpr (DescribedUnion<T>) {
    return tree_union(v);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

// Whole values as the named writers hand them on.
template <class T> void text_value(const T& v, JsonTextWriter& w) {
  text(w, v, role_of_v<T>);
}
template <class T> Json tree_value(const T& v) {
  return tree(v, role_of_v<T>);
}

} // namespace kovra::doc::write_detail
