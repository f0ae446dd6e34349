#pragma once

// A generic depth-first walk over any described value, in write order (record fields in
// declaration order, list elements in order, the held alternative of a union). At every leaf
// it calls v(role, leaf): role is the leaf's FieldRole (ExprText -> expr, StepRef -> step_ref,
// BodyId -> body_ref, FileKey -> file_key, OriginId and Step::id -> origin, SketchJson -> json,
// anything else -> plain). The sketch drawing is a leaf: nothing walks inside it.
//
// Works on const and non-const values; a non-const walk may change leaves in place (an
// expression rewrite without any reader). Set and map elements are always visited as const.

#include <map>
#include <set>
#include <type_traits>

#include "kovra-doc/src/describe.hpp"

namespace kovra::doc {

template <class T> struct is_std_set : std::false_type {};
template <class K, class C, class A> struct is_std_set<std::set<K, C, A>> : std::true_type {};
template <class T> struct is_std_map : std::false_type {};
template <class K, class M, class C, class A> struct is_std_map<std::map<K, M, C, A>> : std::true_type {};

template <class T, class V> void walk(T& value, V&& v, FieldRole role = role_of_v<std::remove_const_t<T>>);

namespace detail {
template <class T, class V> void walk_impl(T& value, V& v, FieldRole role) {
  using U = std::remove_const_t<T>;
  if constexpr (std::same_as<U, ExprText> || std::same_as<U, StepRef> || std::same_as<U, BodyId> ||
                std::same_as<U, FileKey> || std::same_as<U, OriginId> || std::same_as<U, SketchJson>) {
    v(role, value);
  } else if constexpr (is_std_vector<U>::value || is_std_array<U>::value) {
    for (auto& e : value)
      walk_impl(e, v, role_of_v<std::remove_cvref_t<decltype(e)>>);
  } else if constexpr (is_std_set<U>::value) {
    for (const auto& e : value)
      walk_impl(e, v, role_of_v<typename U::value_type>);
  } else if constexpr (is_std_map<U>::value) {
    for (const auto& [k, m] : value) {
      walk_impl(k, v, role_of_v<typename U::key_type>);
      walk_impl(m, v, role_of_v<typename U::mapped_type>);
    }
  } else if constexpr (is_std_optional<U>::value) {
    if (value)
      walk_impl(*value, v, role_of_v<typename U::value_type>);
  } else if constexpr (is_std_pair<U>::value) {
    walk_impl(value.first, v, role_of_v<typename U::first_type>);
    walk_impl(value.second, v, role_of_v<typename U::second_type>);
  } else if constexpr (is_box<U>::value) {
    walk_impl(*value, v, role_of_v<typename U::value_type>);
  } else if constexpr (DescribedUnion<U>) {
    visit_alternative(
        value, [&](auto, auto& alt) { walk_impl(alt, v, role_of_v<std::remove_cvref_t<decltype(alt)>>); });
  } else if constexpr (DescribedRecord<U>) {
    for_each_field(value, [&](const auto& fd, auto& member) {
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (!std::same_as<M, ExprText> && !DescribedRecord<M> && !DescribedUnion<M> &&
                    !is_std_vector<M>::value && !is_std_optional<M>::value && !is_std_array<M>::value &&
                    !is_std_set<M>::value && !is_std_map<M>::value && !is_std_pair<M>::value &&
                    !is_box<M>::value) {
        v(fd.role, member); // a leaf field: its descriptor's role (Step::id is an origin)
      } else {
        walk_impl(member, v, fd.role);
      }
    });
  } else {
    v(role, value);
  }
}
} // namespace detail

template <class T, class V> void walk(T& value, V&& v, FieldRole role) {
  detail::walk_impl(value, v, role);
}

} // namespace kovra::doc
