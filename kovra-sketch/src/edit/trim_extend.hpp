#pragma once

// Trimming a line, circle or arc at its crossings with the other sketch curves, and extending a
// line to the next curve beyond one of its ends. Both work on the current point positions, in
// place; the caller solves afterwards.

#include <expected>
#include <string>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

inline constexpr const char* kExtendOnlyLines = "prodloužit jde jen čáru";
inline constexpr const char* kExtendLineWithoutPoints = "čára nemá body";
inline constexpr const char* kExtendEndShared = "konec čáry je spojený s jiným prvkem";
inline constexpr const char* kExtendNothingAhead = "v prodloužení čáry není žádná křivka";

// Removes the part of the curve between the crossings around `click`. A circle becomes the arc
// that leaves that part out; a part between two crossings splits the curve in two (joined by
// `collinear` for lines, `equal` for arcs); a curve without crossings to either side is deleted.
// Returns false, with nothing changed, when the entity is not a resolvable line, circle or arc.
bool sketch_trim(SketchData& s, SkId id, Vec2 click);

// Moves the end of the line nearer to `click` onto the nearest curve beyond that end. On an error
// the sketch is left as it was.
[[nodiscard]] std::expected<void, std::string> sketch_extend_line(SketchData& s, SkId id, Vec2 click);

} // namespace kovra::sketch
