#pragma once

// Cache entries of step outputs: one step output as the bytes of a document file's
// "cache/<fingerprint>.bin" entry, and those bytes as a step output again.
//
// An entry is one compact JSON object {"bodies","removed","sketch","construct"}. Bodies keep
// their key, name, geometry (an exact solid as the kernel's BRep text, or a mesh with its
// flat-face groups) and element map. Documents travel between people, so an entry is outside
// input: the loader never trusts it, caps what it may make the program build, and answers
// nothing for whatever it cannot use. The step is then simply evaluated again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval::cache {

// Limits of a loaded entry: the whole entry, the BRep text of one solid, and the vertices and
// triangles of one mesh (three numbers each in "pos" and "tri"). A mesh of a million triangles
// takes about 50 MB of entry text.
inline constexpr std::size_t kEntryMaxBytes = std::size_t{512} << 20;
inline constexpr std::size_t kBrepMaxBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMeshMaxVertices = std::size_t{1} << 25;
inline constexpr std::size_t kMeshMaxTriangles = std::size_t{1} << 25;

// Limits of the display triangulation an exact body's entry may carry: its positions and its
// triangles over all faces. A triangulation past them is not used; the body is tessellated.
struct DisplayCaps {
  std::size_t vertices = kMeshMaxVertices;
  std::size_t triangles = kMeshMaxTriangles;
};

// The entry bytes, or none when the output cannot be cached: an extra result that is read only
// by the application's views, a body whose geometry is not the engine's, an exact solid that the
// calling thread does not own, a kernel that cannot write the solid. Never throws.
[[nodiscard]] std::optional<doc::FileBytes> store_cached_output(const doc::COut& out);
// The same in two halves (StepEvaluator::store_output_later): the kernel text of the output's
// exact solids, as first written, and the displays its bodies have are taken here, on the thread
// that owns the solids; the function settles the texts and writes the entry on any thread. Its
// bytes are store_cached_output's at the time of the call. Empty when the output cannot be cached.
[[nodiscard]] doc::StepEvaluator::LaterStore store_cached_output_later(const doc::COutPtr& out);
// How many of the output's exact bodies have a display made at a known tolerance, which
// store_cached_output writes with them: a count that grows as bodies are first shown.
[[nodiscard]] std::uint64_t cached_output_displays_written(const doc::COut& out);

// The step output of an entry, its exact solids bound to the calling thread and displayed at the
// tolerance like freshly evaluated ones, or none when the bytes do not make a usable output.
// Never throws; reports nothing.
//
// An exact body is shown from the triangulation its entry carries when that fits the solid and
// was made at the tolerance; otherwise it is tessellated when first shown or used, not here.
[[nodiscard]] std::optional<doc::COutPtr> load_cached_output(std::span<const std::uint8_t> bytes,
                                                             double tolerance);
// The same with other limits for the stored triangulations and, with SolidChecks::later, without
// the validity analysis of its exact solids, which cached_output_solids_valid then makes.
[[nodiscard]] std::optional<doc::COutPtr> load_cached_output(std::span<const std::uint8_t> bytes,
                                                             double tolerance, const DisplayCaps& caps,
                                                             doc::SolidChecks checks = doc::SolidChecks::now);
// Whether every exact solid of the output (its bodies' and an operation's tool) passes the
// validity analysis; false for one the calling thread does not own. Answers at once for solids
// already analysed.
[[nodiscard]] bool cached_output_solids_valid(const doc::COut& out);

// The fingerprint a mesh's stored face groups are tied to: FNV-1a 64 over whole words (vertex
// count, every coordinate's bit pattern, every triangle index).
[[nodiscard]] std::uint64_t mesh_body_fingerprint(const mesh::MeshBody& body);

} // namespace kovra::eval::cache
