#pragma once

// The form of a new design version: the design file, the device name, the optional base version
// and the optional preview picture, as one multipart/form-data body. The body is built here
// rather than by the HTTP library so that every byte of it is ours: the design part carries no
// content type, and the retry after a refreshed token sends the same parts again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::services {

struct VersionForm {
  std::string design; // bytes of the design file
  std::string device;
  std::optional<std::uint64_t> base;
  std::optional<std::string> preview; // PNG bytes
  friend bool operator==(const VersionForm&, const VersionForm&) = default;
};

struct MultipartBody {
  std::string content_type; // "multipart/form-data; boundary=..."
  std::string body;
};

// A fresh random boundary that occurs in none of the form's values.
[[nodiscard]] std::string random_boundary(const VersionForm& form);

// The parts in their fixed order: file ("navrh.kovra"), device, base (when given), preview
// ("nahled.png", image/png, when given).
[[nodiscard]] MultipartBody build_version_form(const VersionForm& form, std::string_view boundary);

} // namespace kovra::services
