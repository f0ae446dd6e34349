#pragma once

// The plugin interface "kovra:plugin/geometry@0.1.0" as data: its types, its 16 functions in the
// order the host registers them, and the `build` every plugin exports. kovra-plugin/wit/geometry.wit
// says the same in WIT; the test components are made from that file and checked against this one.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-plugin/src/component/types.hpp"

namespace kovra::plugin::component {

inline constexpr std::string_view kGeometryInterface = "kovra:plugin/geometry@0.1.0";

struct GeometryWorld {
  TypeTable types;
  // The interface's named types, in the order of the WIT file.
  std::vector<std::pair<std::string, TypeId>> named;
  // The 16 functions in the order of registration.
  std::vector<std::pair<std::string, FuncType>> functions;
  FuncType build; // (params: list<param>) -> result<list<u32>, string>

  // Null when the interface has no function of that name.
  const FuncType* function(std::string_view name) const;
  TypeId type(std::string_view name) const;
};

const GeometryWorld& geometry_world();

// Whether an import names the host's interface: any 0.1 patch, as a manifest's `api` may.
bool is_geometry_interface(std::string_view import_name);

} // namespace kovra::plugin::component
