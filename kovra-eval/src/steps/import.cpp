// The import steps (STL, STEP, 3MF).

#include "kovra-eval/src/steps/import.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/src/threemf.hpp"
#include "kovra-occt/src/exchange.hpp"

namespace kovra::eval {

namespace {

// Makes file names unique among the threads of one process, while the pid in the name tells
// processes apart. Only distinct numbers matter, not the order of other memory accesses, so
// relaxed increments are enough.
std::atomic<std::uint64_t> g_step_import_counter{0};

// Takes the error_code overload so that an unusable temp folder setting gives "/tmp" instead of an
// exception.
std::filesystem::path system_temp_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

// The factor of a length unit; "jednotka · musí být délka" for the others.
std::expected<double, std::string> length_factor(doc::Unit unit, std::string_view format) {
  if (doc::unit_kind(unit) != doc::UnitKind::length)
    return std::unexpected("jednotka " + std::string(format) + " musí být délka");
  return doc::unit_factor(unit);
}

mesh::MeshBody scaled(const mesh::MeshBody& body, double factor) {
  // An exact comparison is meant: a factor of 1 returns the vertices untouched, without a pass
  // through the transform's arithmetic.
  if (factor == 1.0)
    return body;
  // The first nine numbers are the linear part and the last three the shift, here zero. A factor
  // of 10 takes the vertex (1, 2, 3) to (10, 20, 30), scaled about the origin.
  return mesh::mesh_transform(body, mesh::Transform12{factor, 0, 0, 0, factor, 0, 0, 0, factor, 0, 0, 0});
}

StepOutcome one_body(doc::CBody body) {
  auto out = std::make_shared<doc::COut>();
  out->bodies.push_back(std::move(body));
  return out;
}

} // namespace

std::expected<occt::ShapeHandle, std::string> read_step_through_temp_file(std::span<const std::uint8_t> bytes,
                                                                          const std::filesystem::path& parent,
                                                                          std::string* used_path) {
  // Refused before anything is written for it.
  if (bytes.size() > occt::kStepMaxBytes)
    return std::unexpected(std::string("STEP: STEP soubor je příliš velký"));
  const std::uint64_t n = g_step_import_counter.fetch_add(1, std::memory_order_relaxed);
  const std::string name = "kovra_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".step";
  // Must live until the kernel has finished, because the reader opens the file by its path; a
  // narrower scope would take the file away before the read.
  doc::PrivateTempFile file;
  if (auto written = file.write(parent, name, bytes); !written)
    return std::unexpected("docasny soubor STEP: " + written.error());
  // Set once the write has succeeded and before the read, so a caller learns the path even when
  // the reader then fails. After a failed write the string is left as it was.
  if (used_path)
    *used_path = file.path();
  auto shape = occt::shape_step_read(file.path());
  // The "STEP: " prefix is part of the text eval_import_step_step compares with to recognise an
  // empty result, so the two have to change together.
  if (!shape)
    return std::unexpected("STEP: " + shape.error());
  return std::move(*shape);
}

namespace {

// One slot for a mesh that is already read. The mutex guards both fields, which are set and
// cleared together. The pointer is weak so that the slot does not keep a file alive after the
// document has dropped it.
struct ReadStl {
  std::mutex mutex;
  std::weak_ptr<const doc::StoredFile> bytes;
  std::optional<mesh::MeshBody> body;
};

ReadStl& read_stl_slot() {
  static ReadStl slot;
  return slot;
}

// Empties the slot only on a match; a call for another file leaves the mesh there for the step it
// belongs to.
std::optional<mesh::MeshBody> take_read_stl(const std::shared_ptr<const doc::StoredFile>& bytes) {
  ReadStl& slot = read_stl_slot();
  std::optional<mesh::MeshBody> taken;
  {
    std::lock_guard lock(slot.mutex);
    // Compares object identity, not content. An expired pointer locks to null and is refused
    // first, so neither a null argument nor a new object at a reused address can match a stale
    // mesh.
    const auto held = slot.bytes.lock();
    if (!held || held != bytes)
      return std::nullopt;
    taken = std::move(slot.body);
    // Moving out of an optional leaves it engaged with a moved-from mesh, so it has to be reset
    // explicitly.
    slot.body.reset();
    slot.bytes.reset();
  }
  return taken;
}

// The chunks a copy on disk is read back in: the bytes of a large file are never whole in memory.
constexpr std::size_t kStlCopyChunkBytes = std::size_t{1} << 20;

constexpr const char* kStlCopyUnreadable = "soubor STL v dokumentu nelze přečíst";

// The stored bytes read into a body. A binary copy on disk (by its size) goes chunk by chunk into
// the weld, as the import's own read does; anything else is read whole, which an ASCII file needs.
std::expected<mesh::MeshResult<mesh::MeshBody>, std::string> read_stored_stl(const doc::StoredFile& stored) {
  if (stored.on_disk()) {
    // A binary STL starts with an 80-byte header and a 4-byte triangle count, followed by 50 bytes
    // per triangle: a count of 12 means a file of 684 bytes.
    const std::optional<doc::FileBytes> head = stored.head(84);
    if (!head)
      return std::unexpected(std::string(kStlCopyUnreadable));
    if (mesh::stl_binary_by_size(*head, stored.size())) {
      mesh::BinaryStlWeld weld;
      // A chunk of 1 MiB is not a multiple of 50, so a triangle's record can straddle two parts.
      // They must therefore all go to the same weld, in file order. If a read fails midway, the
      // partly filled weld is dropped.
      if (!stored.read_chunks(kStlCopyChunkBytes,
                              [&](std::span<const std::uint8_t> part) { weld.take(part); }))
        return std::unexpected(std::string(kStlCopyUnreadable));
      // The outer result tells only whether the bytes could be read. A mesh error travels in the
      // inner one, and the step turns it into text separately.
      return mesh::mesh_body_from_welded(std::move(weld).finish());
    }
  }
  std::shared_ptr<const doc::FileBytes> bytes = stored.bytes();
  if (!bytes)
    return std::unexpected(std::string(kStlCopyUnreadable));
  auto welded = mesh::stl_welded(*bytes);
  bytes.reset(); // the lists are welded: a large file's bytes go before the body is made
  return mesh::mesh_body_from_welded(std::move(welded));
}

} // namespace

void hand_over_read_stl(const std::shared_ptr<const doc::StoredFile>& bytes, mesh::MeshBody body) {
  ReadStl& slot = read_stl_slot();
  std::optional<mesh::MeshBody> replaced; // freed outside the lock
  std::lock_guard lock(slot.mutex);
  // The old mesh moves to a variable declared before the lock, and locals are destroyed in reverse
  // order: the mutex is released first, then the possibly large mesh is freed.
  replaced = std::move(slot.body);
  slot.bytes = bytes;
  // Null bytes empty the slot and drop the given mesh, as nothing could ever claim it.
  slot.body = bytes ? std::optional<mesh::MeshBody>(std::move(body)) : std::nullopt;
}

StepOutcome eval_import_stl_step(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::ImportStl>(kind);
  const auto stored = ctx.files.find(s.file.name);
  if (stored == ctx.files.end() || !stored->second)
    return std::unexpected(std::string("soubor STL chybí v dokumentu"));
  // Taking the mesh uses it up, so a later evaluation of the same file reads the stored bytes
  // again. Both ways meet in `read` before scaling and placement, hence a mesh handed over must
  // still be in the file's own numbers.
  std::optional<mesh::MeshBody> taken = take_read_stl(stored->second);
  std::optional<mesh::MeshResult<mesh::MeshBody>> read;
  if (taken) {
    read.emplace(std::move(*taken));
  } else {
    auto own = read_stored_stl(*stored->second);
    if (!own)
      return std::unexpected(std::move(own.error()));
    read.emplace(std::move(*own));
  }
  if (!*read)
    return std::unexpected(mesh_error_to_text(read->error()));
  auto factor = length_factor(s.unit, "STL");
  if (!factor)
    return std::unexpected(std::move(factor.error()));
  mesh::MeshBody body = scaled(**read, *factor);
  if (s.place.center || s.place.ground) {
    // Measured after scaling, so the shift is in the scaled size. A mesh without a box is left
    // where it is.
    if (const auto box = mesh::mesh_bounding_box(body)) {
      mesh::Vec3 shift{0, 0, 0};
      if (s.place.center) {
        // Centring works on x and y only; height belongs to `ground`. A box from 10 to 30 in x
        // gives a shift of -20 and ends up from -10 to 10.
        shift[0] = -(box->min[0] + box->max[0]) / 2;
        shift[1] = -(box->min[1] + box->max[1]) / 2;
      }
      if (s.place.ground)
        shift[2] = -box->min[2];
      // Both shifts are gathered first, so the mesh is rebuilt once even when centring and
      // grounding are both asked for.
      body = mesh::mesh_translate(body, shift);
    }
  }
  return one_body(update_output_bodies(ctx.step.id, 0, ctx.step.name, std::move(body)));
}

StepOutcome eval_import_step_step(const StepEnv& env, const doc::EvalContext& ctx,
                                  const doc::StepKind& kind) {
  const auto& s = std::get<doc::ImportStep>(kind);
  auto bytes = doc::eval_ctx_file_bytes(ctx, s.file.name);
  if (!bytes)
    return std::unexpected(std::string("soubor STEP chybí v dokumentu"));
  auto shape = read_step_through_temp_file(*bytes, system_temp_folder());
  if (!shape) {
    // A file whose entities transfer to nothing holds no body either.
    if (shape.error() == "STEP: výsledek je prázdný tvar")
      return std::unexpected(std::string("STEP neobsahuje žádné těleso"));
    return std::unexpected(std::move(shape.error()));
  }
  // A shape can be non-empty and still have no face, for example loose curves; it is refused here,
  // before naming and the making of the body.
  if (occt::shape_face_count(*shape) < 1)
    return std::unexpected(std::string("STEP neobsahuje žádné těleso"));
  if (const std::int32_t solids = occt::shape_solid_count(*shape); solids > 1)
    doc::eval_ctx_add_warning(ctx, "STEP obsahuje " + std::to_string(solids) + " těles, načtená jako jedno");
  // The reader converts the file's own length unit to millimetres, so the step's unit is only
  // checked, never applied a second time.
  if (auto factor = length_factor(s.unit, "STEP"); !factor)
    return std::unexpected(std::move(factor.error()));
  // An import has no input bodies, so origins and operands are empty. The names must be taken
  // before the next statement moves the shape away.
  auto elements =
      std::make_shared<const doc::ElementMap>(name_result_elements(*shape, {}, ctx.step.id, {}, nullptr, ""));
  auto body = new_exact_body_from_shape(env.tolerance, std::move(*shape), doc::BodyId{ctx.step.id, 0},
                                        ctx.step.name, std::move(elements));
  if (!body)
    return std::unexpected(std::move(body.error()));
  return one_body(std::move(*body));
}

StepOutcome eval_import_3mf_step(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::Import3mf>(kind);
  auto bytes = doc::eval_ctx_file_bytes(ctx, s.file.name);
  if (!bytes)
    return std::unexpected(std::string("soubor 3MF chybí v dokumentu"));
  auto objects = mesh::read_3mf(*bytes);
  if (!objects)
    return std::unexpected(mesh_error_to_text(objects.error()));
  // The index counts from 0 and the message from 1: index 2 in a package of two objects is
  // reported as object 3. An empty package fails here for every index.
  if (s.object >= objects->size())
    return std::unexpected("3MF nemá objekt c. " + std::to_string(std::uint64_t{s.object} + 1));
  // The package names its own unit, which the reader applies; the step's unit is only checked.
  if (auto factor = length_factor(s.unit, "3MF"); !factor)
    return std::unexpected(std::move(factor.error()));
  mesh::MeshBody body = (*objects)[s.object].second;
  return one_body(update_output_bodies(ctx.step.id, 0, ctx.step.name, std::move(body)));
}

} // namespace kovra::eval
