#pragma once

// The import steps: "import_stl" and "import3mf" make one mesh body, "import_step" one exact
// solid, each from bytes the document keeps in its embedded-file store.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_import_stl_step(const StepEnv& env, const doc::EvalContext& ctx,
                                               const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_import_step_step(const StepEnv& env, const doc::EvalContext& ctx,
                                                const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_import_3mf_step(const StepEnv& env, const doc::EvalContext& ctx,
                                               const doc::StepKind& kind);

// The mesh a command has just read from STL bytes that the document now stores as `bytes`. The
// next "import_stl" evaluation over that very stored object takes the mesh instead of reading
// the file a second time: the bytes are immutable, so the reading would give the same mesh. One
// mesh is kept, until it is taken or another replaces it; it is never used once its bytes are
// gone from every store.
void hand_over_read_stl(const std::shared_ptr<const doc::StoredFile>& bytes, mesh::MeshBody body);

// STEP bytes read by the kernel through a file "kovra_<pid>_<n>.step" (n from a process-wide
// counter) inside a folder of its own, made with mkdtemp (mode 0700) under `parent`; the file is
// created exclusively with mode 0600 and no symbolic link is followed. Both are removed on
// every way out. Errors: "docasny soubor STEP: ·" with the system's text, "STEP: ·" with the
// reader's. `used_path`, when given, receives the file's path.
[[nodiscard]] std::expected<occt::ShapeHandle, std::string>
read_step_through_temp_file(std::span<const std::uint8_t> bytes, const std::filesystem::path& parent,
                            std::string* used_path = nullptr);

} // namespace kovra::eval
