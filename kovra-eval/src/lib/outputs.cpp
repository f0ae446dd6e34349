// Body geometry, its owner-thread rule and the accessors every step and the application use.

#include "kovra-eval/src/lib/outputs.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-occt/src/mesh.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kovra::eval {

void eval_fatal(std::string_view text) noexcept {
  // A string_view need not end in a zero byte, so the precision limits how much is read.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  // abort() does not have to flush open streams, so the text is pushed out before it.
  std::fflush(stderr);
  std::abort();
}

// ExactSolid -----------------------------------------------------------------------------------

ExactSolid& ExactSolid::operator=(ExactSolid&& other) noexcept {
  // Without this test, assigning a solid to itself would release the very shape it is meant to
  // keep.
  if (this != &other) {
    // The old shape must go while owner_ still names its own owner: release() chooses between
    // freeing and leaving by that field, which the lines below overwrite.
    release();
    shape_ = std::move(other.shape_);
    owner_ = other.owner_;
  }
  return *this;
}

namespace {

// A solid that only its owner thread may free is left allocated when another thread lets go of it;
// the leak checker of sanitizer builds is told so, since that is by design and not a lost object.
void leave_unreleased([[maybe_unused]] const void* shape) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  if (shape)
    __lsan_ignore_object(shape);
#endif
}

} // namespace

ExactSolid::~ExactSolid() {
  release();
}

// The lent owner is ruled out first, so a lent solid counts as owned on no thread, whatever id the
// current thread reports.
bool ExactSolid::owned_here() const noexcept {
  return owner_ != core::kSolidOwnerLent && owner_ == core::current_solid_owner_id();
}

void ExactSolid::release() noexcept {
  // An empty solid has nothing to free or to leave behind, whoever its owner is.
  if (!shape_)
    return;
  if (owned_here())
    occt::shape_handle_drop(std::move(shape_));
  else
    leave_unreleased(shape_.release()); // a foreign thread must not free it
}

ExactSolid exact_solid_here(occt::ShapeHandle shape) noexcept {
  return ExactSolid(std::move(shape), core::new_solid_owner_id());
}

// Display slot ---------------------------------------------------------------------------------

namespace {
// A plain tally that orders no other data between threads, so relaxed access is enough.
std::atomic<std::uint64_t> g_tessellations{0};
} // namespace

const features::BodyDisplay* BodyDisplaySlot::get() const {
  // A thread that cannot make the data does not wait for the owner making it (a view drawing
  // while a recompute tessellates): it finds none for now. Once made, the data never changes,
  // so its address stays good without the lock.
  const bool can_make = solid_ && solid_->owned_here();
  // The lock starts out open because it is taken in one of two ways: the owner thread waits for
  // it, while others only try and go away empty-handed.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (can_make)
    lock.lock();
  else if (!lock.try_lock())
    return nullptr;
  // The flag is read under the lock, so when two calls on the owning side follow each other only
  // the first finds it set; the second returns what the first made, or null if that failed.
  if (pending_ && can_make) {
    // A kernel failure leaves none to show, as for a body that never had display data; it is
    // not tried again on every frame.
    pending_ = false;
    if (auto display = exact_display_tessellate(solid_->shape_unchecked(), tolerance_))
      made_ = std::make_shared<const features::BodyDisplay>(std::move(*display));
  }
  return made_.get();
}

// Waits for the lock, unlike get() on a foreign thread, since get() may be assigning made_ at that
// moment. The returned pointer shares ownership, so the data outlives the slot if the caller keeps
// it.
std::shared_ptr<const features::BodyDisplay> BodyDisplaySlot::made() const {
  std::scoped_lock lock(mutex_);
  return made_;
}

// False does not promise that data exists: a slot built without any, or one whose tessellation
// failed, is not pending either. Because get() holds the lock from clearing the flag to storing
// the data, no caller sees the state in between.
bool BodyDisplaySlot::pending() const {
  std::scoped_lock lock(mutex_);
  return pending_;
}

GeomHolder::GeomHolder(ExactSolid solid, double tolerance, Deferred) : geom(std::move(solid)) {
  // Points into this same holder, which is why the holder can be neither copied nor moved. No lock
  // is needed here, as no other thread can reach the holder before its constructor ends.
  display.solid_ = &std::get<ExactSolid>(geom);
  display.tolerance_ = tolerance;
  display.pending_ = true;
}

features::FeatureResult<features::BodyDisplay> exact_display_tessellate(occt::ShapeRef shape,
                                                                        double tolerance) {
  // Counted before the kernel runs, so failed attempts are in the total too.
  g_tessellations.fetch_add(1, std::memory_order_relaxed);
  return features::body_render_mesh(shape, tolerance);
}

std::uint64_t exact_display_tessellations() noexcept {
  return g_tessellations.load(std::memory_order_relaxed);
}

// Accessors ------------------------------------------------------------------------------------

const GeomHolder* body_geom_holder(const CBody& body) noexcept {
  // The cast gives null both for an empty handle and for one holding another kind of geometry;
  // callers treat the two alike.
  return dynamic_cast<const GeomHolder*>(body.geom.get());
}

const BodyGeom* body_geom_ref(const CBody& body) noexcept {
  const GeomHolder* h = body_geom_holder(body);
  // The pointer leads into the holder, so it is good only while something keeps that holder alive.
  return h ? &h->geom : nullptr;
}

bool body_is_mesh(const CBody& body) noexcept {
  const BodyGeom* g = body_geom_ref(body);
  // A record without engine geometry also answers false, so false alone does not mean an exact
  // solid.
  return g && std::holds_alternative<mesh::MeshBody>(*g);
}

const ExactSolid& exact_solid_check_thread(const ExactSolid& solid) noexcept {
  if (!solid.owned_here())
    eval_fatal(kForeignThreadText);
  return solid;
}

// Null can only mean a mesh here, because a foreign solid stops the program instead of returning.
const ExactSolid* geom_as_exact_checked(const BodyGeom& geom) noexcept {
  const auto* solid = std::get_if<ExactSolid>(&geom);
  return solid ? &exact_solid_check_thread(*solid) : nullptr;
}

// Null has two meanings here, a mesh or a solid of another thread; a caller that must tell them
// apart has to look at the variant itself.
const ExactSolid* geom_as_exact_on_thread(const BodyGeom& geom) noexcept {
  const auto* solid = std::get_if<ExactSolid>(&geom);
  return solid && solid->owned_here() ? solid : nullptr;
}

bool body_geom_on_this_thread(const CBody& body) noexcept {
  const BodyGeom* g = body_geom_ref(body);
  if (!g)
    return true;
  const auto* solid = std::get_if<ExactSolid>(g);
  return !solid || solid->owned_here();
}

// Works apart from the body's display slot: each successful call tessellates anew and hands the
// result to the caller, storing nothing.
std::optional<features::BodyDisplay> exact_body_tessellate(const ExactSolid& solid, double tolerance) {
  if (!solid.owned_here())
    return std::nullopt;
  auto display = exact_display_tessellate(solid.shape_unchecked(), tolerance);
  if (!display)
    return std::nullopt;
  return std::move(*display);
}

std::expected<mesh::MeshBody, std::string> shape_as_mesh(occt::ShapeRef shape, double tolerance) {
  const std::vector<double> flat = occt::shape_triangulate(shape, tolerance);
  if (flat.empty())
    return std::unexpected(std::string("převod na trojúhelníky: jádro nevrátilo žádné trojúhelníky"));
  // Nine numbers a triangle are three corners of three numbers each.
  std::vector<mesh::Vec3> corners(flat.size() / 9 * 3);
  // Example: 18 numbers give 18 / 9 * 3 = 6 corners, and corner 4 takes numbers 12 to 14. Dividing
  // first drops an incomplete last triangle, so the index stays within the data.
  for (std::size_t i = 0; i < corners.size(); ++i)
    corners[i] = mesh::Vec3{flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]};
  auto body = mesh::mesh_body_from_soup(corners);
  if (!body)
    return std::unexpected("převod na trojúhelníky: " + mesh::mesh_error_fmt(body.error()));
  return std::move(*body);
}

std::expected<mesh::MeshBody, std::string> body_geom_as_mesh(const BodyGeom& geom, double tolerance) {
  // The tolerance plays no part for a mesh, which keeps the triangles it has.
  if (const auto* m = std::get_if<mesh::MeshBody>(&geom))
    return *m;
  return shape_as_mesh(exact_solid_check_thread(std::get<ExactSolid>(geom)).shape_unchecked(), tolerance);
}

// Making bodies ------------------------------------------------------------------------------------

std::expected<CBody, std::string> new_exact_body_from_shape(double tolerance, occt::ShapeHandle shape,
                                                            BodyId key, std::string name,
                                                            std::shared_ptr<const doc::ElementMap> elements) {
  // Tessellated while the shape is still a bare handle, so that a failure can be reported before
  // any record exists.
  auto display = exact_display_tessellate(shape, tolerance);
  if (!display) {
    // No ExactSolid has taken the handle yet, so it is dropped here directly.
    occt::shape_handle_drop(std::move(shape));
    return std::unexpected(features::feature_error_fmt(display.error()));
  }
  auto holder = std::make_shared<const GeomHolder>(
      exact_solid_here(std::move(shape)), std::make_shared<const features::BodyDisplay>(std::move(*display)),
      tolerance);
  // A missing map becomes an empty one, so the record's map pointer is not null.
  if (!elements)
    elements = std::make_shared<const doc::ElementMap>();
  return CBody{key, std::move(name), std::move(holder), std::move(elements), std::nullopt};
}

CBody new_exact_body_deferred(double tolerance, occt::ShapeHandle shape, BodyId key, std::string name,
                              std::shared_ptr<const doc::ElementMap> elements,
                              std::shared_ptr<const features::BodyDisplay> display) {
  // With display data the slot starts as made and get() only hands it out; without it the slot
  // starts pending. Nothing is tessellated here, so a kernel failure shows up later as a missing
  // display and not as an error.
  std::shared_ptr<const GeomHolder> holder =
      display ? std::make_shared<const GeomHolder>(exact_solid_here(std::move(shape)), std::move(display),
                                                   tolerance)
              : std::make_shared<const GeomHolder>(exact_solid_here(std::move(shape)), tolerance,
                                                   GeomHolder::Deferred{});
  if (!elements)
    elements = std::make_shared<const doc::ElementMap>();
  return CBody{key, std::move(name), std::move(holder), std::move(elements), std::nullopt};
}

namespace {

void release_solid_meshes(const GeomHolder* holder) {
  if (!holder)
    return;
  // Meshes and solids of other threads are passed over silently, so the kernel is not touched from
  // the wrong thread.
  if (const ExactSolid* solid = geom_as_exact_on_thread(holder->geom))
    occt::shape_release_meshes(solid->shape_unchecked());
}

} // namespace

void step_output_release_meshes(const COut& out) {
  for (const CBody& body : out.bodies)
    release_solid_meshes(body_geom_holder(body));
  // An output holds one extra result, so at most one of this branch and the next applies.
  if (const auto* tool = step_output_extra<ToolBodyInfo>(out)) {
    for (const CBody& body : tool->before)
      release_solid_meshes(body_geom_holder(body));
    release_solid_meshes(tool->tool.get());
  }
  if (const auto* extra = step_output_extra<ExtraBodies>(out))
    for (const CBody& body : extra->bodies)
      release_solid_meshes(body_geom_holder(body));
}

// Input bodies -----------------------------------------------------------------------------------

std::expected<InputBody, std::string> eval_ctx_body_geom(const EvalContext& ctx, BodyId id) {
  const doc::BodyEntry* entry = doc::eval_ctx_body(ctx, id);
  if (!entry)
    return std::unexpected(doc::body_id_label(id) + " neexistuje");
  const BodyGeom* geom = body_geom_ref(entry->body);
  if (!geom)
    return std::unexpected(std::string("těleso nemá geometrii"));
  return InputBody{&entry->body, geom};
}

std::expected<std::vector<InputSolid>, std::string>
gather_exact_solids(const EvalContext& ctx, std::span<const BodyId> ids, std::string_view mesh_text) {
  std::vector<InputSolid> out;
  // One entry is added per id, repeated ids included, so on success out[i] belongs to ids[i].
  out.reserve(ids.size());
  for (const BodyId id : ids) {
    auto input = eval_ctx_body_geom(ctx, id);
    if (!input)
      return std::unexpected(std::move(input.error()));
    const ExactSolid* solid = geom_as_exact_checked(*input->geom);
    if (!solid)
      return std::unexpected(std::string(mesh_text));
    out.push_back(InputSolid{input->body, solid});
  }
  return out;
}

// Shared services --------------------------------------------------------------------------------

std::expected<void, std::string> check_recompute_cancelled(const EvalContext& ctx) {
  if (doc::eval_ctx_cancelled(ctx))
    return std::unexpected(std::string(doc::kCancelledText));
  return {};
}

std::string shape_error_to_text(features::FeatureError error) {
  return features::feature_error_fmt(error);
}

std::string mesh_error_to_text(mesh::MeshError error) {
  // A boolean stopped by the recompute's cancel flag says so as every cancelled step does.
  if (const auto* invalid = std::get_if<mesh::MeshError::InvalidResult>(&error.value);
      invalid && invalid->status == mesh::ManifoldStatus::Cancelled)
    return std::string(doc::kCancelledText);
  return mesh::mesh_error_fmt(error);
}

} // namespace kovra::eval
