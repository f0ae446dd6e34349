#include "kovra-features/src/result.hpp"

namespace kovra::features {

FeatureError feature_text_to_string(std::string text) {
  return {FeatureErrorKind::Kernel, std::move(text)};
}

std::string feature_error_fmt(const FeatureError& error) {
  switch (error.kind) {
  case FeatureErrorKind::Input:
    return "špatné zadání: " + error.text;
  case FeatureErrorKind::Kernel:
    return "jadro: " + error.text;
  case FeatureErrorKind::Invalid:
    break;
  }
  return "neplatný výsledek: " + error.text;
}

FeatureResult<ShapeHandle> feature_check_result(ShapeHandle handle, std::string_view name) {
  if (!occt::shape_is_valid(handle)) {
    return std::unexpected(
        FeatureError{FeatureErrorKind::Invalid, std::string(name) + ": těleso není platné"});
  }
  if (occt::shape_face_count(handle) == 0) {
    return std::unexpected(FeatureError{FeatureErrorKind::Invalid, std::string(name) + ": prázdný výsledek"});
  }
  return handle;
}

FeatureResult<ShapeResult> feature_finish_result(ShapeHandle handle, std::string_view name) {
  FeatureResult<ShapeHandle> checked = feature_check_result(std::move(handle), name);
  if (!checked) {
    return std::unexpected(std::move(checked.error()));
  }
  ShapeResult result;
  result.shape = std::move(*checked);
  const std::vector<std::int32_t> table = occt::shape_face_origins(result.shape);
  const auto faces = static_cast<std::size_t>(occt::shape_face_count(result.shape));
  result.origins.resize(faces);
  if (table.size() == faces * 3) {
    for (std::size_t i = 0; i < faces; ++i) {
      const std::int32_t code = table[i * 3];
      if (code >= 1 && code <= 6) {
        result.origins[i] = {static_cast<FaceOriginKind>(code), table[i * 3 + 1], table[i * 3 + 2]};
      }
    }
  }
  return result;
}

FeatureResult<ShapeResult> feature_finish_kernel_result(occt::KernelResult<ShapeHandle> made,
                                                        std::string_view name) {
  if (!made) {
    return std::unexpected(feature_text_to_string(std::move(made.error())));
  }
  return feature_finish_result(std::move(*made), name);
}

} // namespace kovra::features
