#pragma once

// The parameters window's state as the App holds it between frames (tools/files/params.hpp draws
// the window and applies its edits).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kovra::app {

// The unit drop-down of the add row shows the document's unit while it holds this.
inline constexpr std::uint8_t kParamUnitOfDocument = 255;

// The window's state, kept between frames (and across closing and reopening).
struct ParamsWindow {
  std::string search;
  std::string new_name;
  std::string new_expr;
  std::string new_comment;
  std::map<std::string, std::string, std::less<>> cell_edits; // cell id → text while it is edited
  bool open = false;
  std::uint8_t new_unit = kParamUnitOfDocument;
};

} // namespace kovra::app
