// The "group" step.

#include "kovra-eval/src/steps/group.hpp"

#include <cmath>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/stl_mesh.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {

namespace {

// Shared by the mesh and the exact path, so the user reads the same text whichever one ran.
constexpr std::string_view kEverythingRemoved = "díry odebraly celé těleso";

// The members in order: the solids, then the holes.
struct Members {
  // Never empty once the step's checks have passed. The first one is the base, whose key and name
  // the result takes over.
  std::vector<InputBody> solids;
  std::vector<InputBody> holes;
};

// Folds the members one at a time into a running mesh: all unions first, then the holes. The order
// matters, because a hole cut before a later solid was joined could be filled again by that solid.
std::expected<CBody, std::string> group_meshes(const StepEnv& env, const doc::EvalContext& ctx,
                                               const Members& m) {
  const CBody& base = *m.solids.front().body;
  auto current = body_geom_as_mesh(*m.solids.front().geom, env.tolerance);
  if (!current)
    return std::unexpected(std::move(current.error()));
  for (std::size_t i = 1; i < m.solids.size(); ++i) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto solid = body_geom_as_mesh(*m.solids[i].geom, env.tolerance);
    if (!solid)
      return std::unexpected(std::move(solid.error()));
    auto united = mesh::mesh_union(*current, *solid);
    if (!united)
      return std::unexpected(mesh_error_to_text(united.error()));
    current = std::move(*united);
  }
  for (const InputBody& hole : m.holes) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto hole_mesh = body_geom_as_mesh(*hole.geom, env.tolerance);
    if (!hole_mesh)
      return std::unexpected(std::move(hole_mesh.error()));
    // Measured before each cut, so the warning below can name the one hole that had no effect.
    const double before = mesh::mesh_volume(*current);
    auto cut = mesh::mesh_difference(*current, *hole_mesh);
    if (!cut)
      return std::unexpected(mesh_error_to_text(cut.error()));
    const double after = mesh::mesh_volume(*cut);
    // The limit is relative for large bodies and absolute below volume 1: a volume of 2000000
    // allows a change of 0.002, a volume of 0.5 only 1e-9. Such a hole gives a warning, not an
    // error.
    if (std::abs(before - after) <= std::max(std::abs(before), 1.0) * 1e-9)
      doc::eval_ctx_add_warning(ctx, "díra " + hole.body->name + " nic neodebrala");
    current = std::move(*cut);
  }
  // Tested once after the last hole, on the volume, since a difference can succeed and still leave
  // nothing.
  if (mesh::mesh_volume(*current) <= kEmptyMeshVolume)
    return std::unexpected(std::string(kEverythingRemoved));
  return update_output_bodies(base.key.step, base.key.index, base.name, std::move(*current));
}

// One combine of the current result with the listed members; the names follow the operands.
std::expected<void, std::string> combine_into(const doc::EvalContext& ctx, occt::ShapeHandle& result,
                                              ElementMapPtr& elements, occt::ShapeRef current,
                                              std::span<const InputBody> members, std::uint8_t kind) {
  std::vector<occt::ShapeRef> tools;
  // The running result's names come first, then those of the tools in the order of their shapes.
  // Keep both lists in step, because the naming below matches origins to these operands.
  std::vector<const doc::ElementMap*> operands{elements.get()};
  for (const InputBody& member : members) {
    const ExactSolid* solid = geom_as_exact_checked(*member.geom); // fatal on a foreign thread
    if (!solid)
      return std::unexpected(std::string("těleso nemá geometrii"));
    tools.push_back(solid->shape_unchecked());
    operands.push_back(member.body->elements.get());
  }
  // Kind 0 joins the tools to the current shape and kind 1 cuts them from it.
  auto combined = features::feature_combine(current, tools, kind);
  // The empty cut is recognised by the end of the error text. If that wording changes, the failure
  // falls through to the general message.
  if (!combined) {
    // A cut that leaves nothing is reported as what the user did, not as an invalid shape.
    if (kind == 1 && combined.error().kind == features::FeatureErrorKind::Invalid &&
        combined.error().text.ends_with("prázdný výsledek"))
      return std::unexpected(std::string(kEverythingRemoved));
    return std::unexpected(shape_error_to_text(combined.error()));
  }
  // The right side is finished before the assignment, so the old map, still listed among the
  // operands, lives until the new names exist.
  elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(combined->shape, combined->origins, ctx.step.id, operands, nullptr, ""));
  // The current shape may be borrowed from the old result, which is released here, so nothing may
  // use it afterwards.
  result = std::move(combined->shape);
  return {};
}

// Needs at most two combines, one with all further solids and one with all holes, where the mesh
// path goes member by member.
std::expected<CBody, std::string> group_exact(const StepEnv& env, const doc::EvalContext& ctx,
                                              const Members& m) {
  const CBody& base = *m.solids.front().body;
  const ExactSolid* base_solid = geom_as_exact_checked(*m.solids.front().geom);
  if (!base_solid)
    return std::unexpected(std::string("těleso nemá geometrii"));
  occt::ShapeHandle result; // null until a combine ran
  ElementMapPtr elements = base.elements;
  // Evaluated anew at each call, so the holes are cut from the union if there was one, and from
  // the base's own shape if the group has a single solid.
  const auto current = [&]() -> occt::ShapeRef {
    return result ? occt::ShapeRef(result) : base_solid->shape_unchecked();
  };
  const std::span<const InputBody> more_solids(m.solids.begin() + 1, m.solids.end());
  if (!more_solids.empty())
    if (auto done = combine_into(ctx, result, elements, current(), more_solids, 0); !done)
      return std::unexpected(std::move(done.error()));
  if (!m.holes.empty()) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    if (auto done = combine_into(ctx, result, elements, current(), m.holes, 1); !done)
      return std::unexpected(std::move(done.error()));
  }
  if (!result)
    return std::unexpected(std::string("seskupit lze aspoň dvě tělesa"));
  // Catches a combine that succeeded but left a shape without faces.
  if (occt::shape_face_count(result) < 1)
    return std::unexpected(std::string(kEverythingRemoved));
  return new_exact_body_from_shape(env.tolerance, std::move(result), base.key, base.name,
                                   std::move(elements));
}

} // namespace

StepOutcome eval_group_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& g = std::get<doc::Group>(kind);
  if (g.solids.empty())
    return std::unexpected(std::string("skupina potřebuje aspoň jedno plné těleso"));
  // Solids come before holes, and the loops below rely on it: an index below the number of solids
  // means a solid.
  std::vector<doc::BodyId> ids = g.solids;
  ids.insert(ids.end(), g.holes.begin(), g.holes.end());
  if (ids.size() < 2)
    return std::unexpected(std::string("seskupit lze aspoň dvě tělesa"));
  // Comparing the joined list also finds a body named both as a solid and as a hole. For A, B, A
  // the match comes at i = 2, j = 0.
  for (std::size_t i = 1; i < ids.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (ids[i] == ids[j])
        return std::unexpected(doc::body_id_label(ids[i]) + " je ve skupině dvakrát");

  Members m;
  bool any_mesh = false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto member = eval_ctx_body_geom(ctx, ids[i]);
    if (!member)
      return std::unexpected(std::move(member.error()));
    // One mesh member is enough to send the whole group, exact bodies included, down the mesh
    // path.
    any_mesh = any_mesh || std::holds_alternative<mesh::MeshBody>(*member->geom);
    (i < g.solids.size() ? m.solids : m.holes).push_back(*member);
  }
  auto body = any_mesh ? group_meshes(env, ctx, m) : group_exact(env, ctx, m);
  if (!body)
    return std::unexpected(std::move(body.error()));

  auto out = std::make_shared<doc::COut>();
  out->bodies.push_back(std::move(*body));
  auto members = std::make_shared<ExtraBodies>();
  // Starts at 1 because the base is replaced under its own key, while the other members are
  // removed and kept as copies in the extra data. With two solids and two holes, i = 3 picks the
  // second hole.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    out->removed.push_back(ids[i]);
    members->bodies.push_back(i < g.solids.size() ? *m.solids[i].body : *m.holes[i - g.solids.size()].body);
  }
  out->extra = std::move(members);
  return out;
}

} // namespace kovra::eval
