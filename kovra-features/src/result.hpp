#pragma once
// The result and error types that every shape operation shares, and its final validation.
//
// A shape operation checks its arguments (an `Input` error), calls kernel wrappers (their error
// text becomes a `Kernel` error unchanged, `feature_text_to_string`) and ends with
// `feature_finish_result`, which validates the kernel result (an `Invalid` error) and turns its
// face-origin table into one `FaceOrigin` per face.

#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::features {

using occt::ShapeHandle;
using occt::ShapeRef;

// Where one face of a result came from (codes as in the kernel's face-origin table).
enum class FaceOriginKind : std::uint8_t {
  Unknown = 0, // no origin recorded; operand and source carry nothing (0)
  Face = 1,    // an input face, kept or changed: input index, face id
  Edge = 2,    // generated from an input edge: input index, edge id
  Vertex = 3,  // generated from an input vertex: input index, vertex id
  Side = 4,    // swept from a profile segment: loop index, segment tag or edge position
  Start = 5,   // start face of a swept solid
  End = 6,     // end face of a swept solid
};

struct FaceOrigin {
  FaceOriginKind kind = FaceOriginKind::Unknown;
  std::int32_t operand = 0;
  std::int32_t source = 0;
  bool operator==(const FaceOrigin&) const = default;
};

// A new exact solid with exactly one origin per face, in face-id order. Owns its handle.
struct ShapeResult {
  std::vector<FaceOrigin> origins;
  ShapeHandle shape;
};

enum class FeatureErrorKind : std::uint8_t {
  Input = 0,   // an argument check failed: "špatné zadání: ·"
  Kernel = 1,  // a kernel wrapper failed, its text unchanged: "jadro: ·"
  Invalid = 2, // the result failed the final validation: "neplatný výsledek: ·"
};

struct FeatureError {
  FeatureErrorKind kind = FeatureErrorKind::Input;
  std::string text;
  bool operator==(const FeatureError&) const = default;
};

template <class T> using FeatureResult = std::expected<T, FeatureError>;

[[nodiscard]] inline FeatureError feature_input_error(std::string text) {
  return {FeatureErrorKind::Input, std::move(text)};
}
// A kernel wrapper's error text as a `Kernel` error.
[[nodiscard]] FeatureError feature_text_to_string(std::string text);
// The display text: the kind's prefix followed by the text.
[[nodiscard]] std::string feature_error_fmt(const FeatureError& error);

// Validates a kernel result: "name: těleso není platné", then "name: prázdný výsledek" for a
// result without faces. Takes ownership; releases the handle on failure.
[[nodiscard]] FeatureResult<ShapeHandle> feature_check_result(ShapeHandle handle, std::string_view name);

// Validates and turns the handle's table into records: exactly three integers per face are taken
// over (codes outside 1 to 6 read as Unknown); any other table gives Unknown for every face.
[[nodiscard]] FeatureResult<ShapeResult> feature_finish_result(ShapeHandle handle, std::string_view name);

// What a solid was made from, as bytes: the name of the kernel construction and every number it
// was given, bit for bit (so 0 and -0 differ). Only for a construction that gives the same solid
// each time it is given the same numbers and reads nothing else.
class MadeFrom {
public:
  explicit MadeFrom(std::string_view construction);
  void add(double value);
  void add(std::span<const double> values);
  // Bytes that say all a solid is (its kernel text), with their length.
  void add(std::string_view bytes);
  [[nodiscard]] const std::string& bytes() const noexcept { return bytes_; }

private:
  std::string bytes_;
};

// feature_check_result and feature_finish_result of a solid made as `made_from` says. A second
// solid made from the same numbers is the same solid, so once one passed the analysis the next
// one is known to pass and is not analysed again: a design edited where it does not reach these
// numbers makes its unchanged tools again (the holes of a plate whose width changed) at no
// analysis. Failures are not remembered: a failing solid is analysed each time it is made.
[[nodiscard]] FeatureResult<ShapeHandle> feature_check_made(ShapeHandle handle, std::string_view name,
                                                            const MadeFrom& made_from);
[[nodiscard]] FeatureResult<ShapeResult> feature_finish_made(ShapeHandle handle, std::string_view name,
                                                             const MadeFrom& made_from);
// A copy (occt::shape_copy) of the solid last kept under the same numbers, or nothing. A solid
// that takes long to make and is often made again from the same numbers is kept untouched once
// it passed (feature_keep_made) and handed out as copies, so that what an operation does to a
// copy in place (a boolean stores curves on its tools) never reaches the kept one: each copy is
// the solid as it was made. At most 16 solids are kept, the one kept longest let go first.
[[nodiscard]] std::optional<ShapeResult> feature_made_copy(const MadeFrom& made_from);
void feature_keep_made(const MadeFrom& made_from, const ShapeResult& made);
// How many analyses the remembered verdicts and kept solids left out so far, and forgetting them
// all (a cold evaluation starts from none).
[[nodiscard]] std::uint64_t feature_made_verdicts_reused() noexcept;
void feature_forget_made_verdicts();
// A kernel operation's outcome through feature_finish_result; its error text as a `Kernel` error.
[[nodiscard]] FeatureResult<ShapeResult> feature_finish_kernel_result(occt::KernelResult<ShapeHandle> made,
                                                                      std::string_view name);

} // namespace kovra::features
