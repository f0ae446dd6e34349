/*
 * Builds the multipart/form-data body of a version upload in memory: random_boundary picks a
 * separator that the form's values do not contain, and build_version_form needs that boundary
 * together with the same, unchanged form.
 */
#include "kovra-services/src/web/multipart.hpp"

#include <random>

#include <fmt/format.h>

namespace kovra::services {

namespace {

// base is not searched because its decimal digits cannot contain the boundary's dashes.
bool occurs_in(const VersionForm& form, std::string_view boundary) {
  const auto in = [&](std::string_view text) { return text.find(boundary) != std::string_view::npos; };
  return in(form.design) || in(form.device) || (form.preview && in(*form.preview));
}

// Leaves the header line open, so the caller adds a filename or the blank line that ends the head.
void part_head(std::string& out, std::string_view boundary, std::string_view name) {
  out += "--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"";
  out += name;
  out += '"';
}

} // namespace

std::string random_boundary(const VersionForm& form) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device source;
  for (;;) {
    std::string b = "------------------------kovra";
    for (int i = 0; i < 24; ++i)
      b += kHex[source() % 16];
    if (!occurs_in(form, b))
      return b;
  }
}

MultipartBody build_version_form(const VersionForm& form, std::string_view boundary) {
  std::string out;
  out.reserve(form.design.size() + (form.preview ? form.preview->size() : 0) + 512);
  part_head(out, boundary, "file");
  out += "; filename=\"navrh.kovra\"\r\n\r\n";
  out += form.design;
  // This line break belongs to the next delimiter, not to the design, whose bytes arrive
  // unchanged.
  out += "\r\n";
  part_head(out, boundary, "device");
  out += "\r\n\r\n";
  out += form.device;
  out += "\r\n";
  if (form.base) {
    part_head(out, boundary, "base");
    out += "\r\n\r\n";
    out += fmt::format("{}", *form.base);
    out += "\r\n";
  }
  if (form.preview) {
    part_head(out, boundary, "preview");
    out += "; filename=\"nahled.png\"\r\nContent-Type: image/png\r\n\r\n";
    out += *form.preview;
    out += "\r\n";
  }
  out += "--";
  out += boundary;
  out += "--\r\n";
  return {fmt::format("multipart/form-data; boundary={}", boundary), std::move(out)};
}

} // namespace kovra::services
