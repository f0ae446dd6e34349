// The "thread" step: size and pitch from the ISO table, the fit of the cylinder to the size, the
// designation, and the modelled thread through the cache of thread solids.

#include "kovra-eval/src/steps/thread.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/thread_cache.hpp"
#include "kovra-features/src/display.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {
namespace {

// The height of an equilateral triangle with side 1, √3/2: the sharp 60° thread profile is this
// many pitches high.
constexpr double kTriangleHeight = 0.8660254037844386; // H / P

using kovra::core::fail;

// Whether a cylinder of diameter d takes the thread D × P: a hole lies between the minor and the
// nominal diameter, a shaft within 2 % of the nominal diameter (at least 0.02 mm).
bool size_fits(double d, double D, double P, bool internal) {
  // For M10x1.5 the minor diameter is 10 - 1.25 · 0.866 · 1.5 = 8.376, so holes from 8.375 to
  // 10.001 mm pass; the 0.001 at both ends absorbs rounding.
  if (internal)
    return D - 1.25 * kTriangleHeight * P - 0.001 <= d && d <= D + 0.001;
  // M10 takes shafts from 9.8 to 10.2 mm. Below a nominal diameter of 1 mm the tolerance stops
  // shrinking and stays at 0.02 mm.
  return std::abs(d - D) <= 0.02 * std::max(D, 1.0);
}

// Builds the refusal with a hint. The nearest table size is put through the same fit test before
// it is suggested, so the user is not sent to a size that would be refused too; otherwise the text
// says that no ISO size fits.
std::string fit_error(double d, double D, double P, bool internal) {
  const features::ThreadSize& nearest = features::thread_table_nearest(d, internal);
  const std::string suffix = size_fits(d, nearest.diameter, nearest.pitch, internal)
                                 ? ", pro tuto plochu je M" + number_text_trimmed(nearest.diameter)
                                 : std::string(", žádná velikost ISO na ni nesedí");
  if (internal)
    return fmt::format("díra {} mm se nehodí pro M{} (musí mít {:.2f} až {} mm){}", number_text_trimmed(d),
                       number_text_trimmed(D), D - 1.25 * kTriangleHeight * P, number_text_trimmed(D),
                       suffix);
  return fmt::format("válec {} mm se nehodí pro M{}{}", number_text_trimmed(d), number_text_trimmed(D),
                     suffix);
}

std::expected<double, std::string> length(const doc::EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return fail(std::move(v.error()));
  return *v;
}

// Role numbers of thread faces as the classifier gives them, and the crest.
constexpr std::uint8_t kCrest = 3;
// Indexed by the role number, so the order must follow the classifier's 0 to 2 with the crest at
// 3. The "no role" value 255 lies beyond the end, which is what the size checks below rely on.
constexpr std::string_view kRoleNames[] = {"thread_flank_lo", "thread_root", "thread_flank_hi",
                                           "thread_crest"};

} // namespace

// Zeros go first and the point after them: 100 is printed as "100.000", the point stops the first
// loop at "100." and the zeros of the hundred survive. Values are rounded to three decimals, so
// 0.0004 gives "0".
std::string number_text_trimmed(double value) {
  std::string text = fmt::format("{:.3f}", value);
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  while (!text.empty() && text.back() == '.')
    text.pop_back();
  return text;
}

namespace {

// Works in two passes: every face is classified first, then the classified ones are sorted along
// the axis and numbered within their role. The result has one entry per face in face order, and
// faces outside the thread keep role 255 and number 0.
std::vector<ThreadFaceRole>
thread_face_roles(occt::ShapeRef solid, std::span<const features::FaceOrigin> origins, const ThreadGeom& g) {
  struct Classified {
    std::uint32_t face = 0;
    std::uint8_t role = 0;
    double axial = 0;
  };
  const auto n = static_cast<std::uint32_t>(std::max(occt::shape_face_count(solid), 0));
  std::vector<Classified> found;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Kernel face numbers start at 1, while the origin table and the role list start at 0.
    const auto id = static_cast<std::int32_t>(i + 1);
    std::uint8_t r = 255;
    // Only a face that came from a face of operand 1 is asked for a flank or root role. A face
    // beyond the end of the origin table skips this question but can still become a crest.
    if (i < origins.size() && origins[i].kind == features::FaceOriginKind::Face && origins[i].operand == 1)
      r = features::thread_face_role(solid, id, g);
    // Catches both the faces not asked above and those the classifier gave no role; of these, the
    // ones lying on the thread profile are crests.
    if (r > 2)
      r = features::thread_face_profile_part(solid, id, g) ? kCrest : 255;
    if (r == 255)
      continue;
    double axial = 0;
    // The position along the axis is the dot product of centroid and axis direction. A face
    // without readable info stays at 0 and still gets a number.
    if (const auto info = occt::shape_face_info(solid, id))
      std::visit(
          [&](const auto& v) {
            axial = v.centroid[0] * g.axis[0] + v.centroid[1] * g.axis[1] + v.centroid[2] * g.axis[2];
          },
          *info);
    found.push_back({i, r, axial});
  }
  // A strong order ranks every double, NaN included, so the sort has a valid comparison whatever
  // the kernel returns. Being stable, it leaves faces at equal positions in face order, which
  // keeps their numbers repeatable.
  std::ranges::stable_sort(found, [](const Classified& a, const Classified& b) {
    return std::strong_order(a.axial, b.axial) < 0;
  });
  std::vector<ThreadFaceRole> roles(n);
  std::uint32_t counts[4] = {0, 0, 0, 0};
  // Each role counts from 1 by itself: roots at 1, 2.5 and 4 mm become 1, 2 and 3, whatever flanks
  // lie between them.
  for (const Classified& c : found)
    roles[c.face] = {c.role, ++counts[c.role]};
  return roles;
}

doc::ElementMap name_thread_faces_by_roles(occt::ShapeRef solid,
                                           std::span<const features::FaceOrigin> origins,
                                           std::span<const ThreadFaceRole> roles, doc::StepId step,
                                           const doc::ElementMap* input, std::string_view role) {
  // Works on a copy, lengthened when there are more roles than origins, so that each face with a
  // role has a row to overwrite.
  std::vector<features::FaceOrigin> table(origins.begin(), origins.end());
  table.resize(std::max(table.size(), roles.size()));
  // Faces with a role are redirected to operand 1, whose element map is passed as null below, so
  // they do not refer to a face of the input body; the callback offers their role name and number
  // instead.
  for (std::size_t i = 0; i < roles.size(); ++i)
    if (roles[i].role < std::size(kRoleNames))
      table[i] = {features::FaceOriginKind::Face, 1, 0};
  const doc::ElementMap* operands[] = {input, nullptr};
  return name_result_elements(
      solid, table, step, operands, nullptr, role, [&](std::uint32_t face) -> std::optional<FallbackName> {
        if (face >= roles.size() || roles[face].role >= std::size(kRoleNames))
          return std::nullopt;
        return FallbackName{std::string(kRoleNames[roles[face].role]), roles[face].nth};
      });
}

} // namespace

doc::ElementMap name_thread_faces(occt::ShapeRef solid, std::span<const features::FaceOrigin> origins,
                                  const ThreadGeom& g, doc::StepId step, const doc::ElementMap* input,
                                  std::string_view role) {
  // Classifies from scratch. The thread step calls the two halves separately, because it can take
  // the roles from the cache.
  const std::vector<ThreadFaceRole> roles = thread_face_roles(solid, origins, g);
  return name_thread_faces_by_roles(solid, origins, roles, step, input, role);
}

// Settles size and pitch, checks the geometry and the fit, and then either returns a description
// alone (cosmetic) or builds the threaded body, reusing a cached solid when there is one.
StepOutcome eval_thread_step(double tolerance, const doc::EvalContext& ctx, const doc::Thread& t) {
  auto input = eval_ctx_body_geom(ctx, t.face.body);
  if (!input)
    return fail(std::move(input.error()));
  const ExactSolid* solid = geom_as_exact_checked(*input->geom); // fatal on a foreign thread
  if (!solid)
    return fail("závit je jen pro přesné těleso");
  const occt::ShapeRef shape = solid->shape_unchecked();
  const auto found = doc::eval_ctx_resolve_topo_ref(ctx, t.face);
  if (!found || found->kind != doc::ElemKind::Face)
    return fail("plocha závitu nenalezena");
  const auto face_id = static_cast<std::int32_t>(found->index) + 1;
  const auto cylinder = occt::shape_cylinder_face_params(shape, face_id);
  if (!cylinder)
    return fail("plocha závitu není válcová");
  const bool internal = cylinder->internal;
  // The cylinder's tenth number serves as its radius; everything below compares diameters.
  const double d = 2 * cylinder->numbers[9];

  auto D = length(ctx, t.size);
  if (!D)
    return fail(std::move(D.error()));
  // A size of zero or less asks for the table size nearest to the cylinder. Written as a negation
  // so that NaN takes this path too.
  if (!(*D > 0))
    *D = features::thread_table_nearest(d, internal).diameter;
  auto P = length(ctx, t.pitch);
  if (!P)
    return fail(std::move(P.error()));
  // A missing pitch is looked up by size. A size outside the table is accepted only together with
  // an explicit pitch.
  if (!(*P > 0)) {
    const auto row = features::eval_thread_step_part2(*D);
    if (!row)
      return fail(fmt::format("M{} není v tabulce ISO, zadej stoupání", number_text_trimmed(*D)));
    *P = row->pitch;
  }
  // For a full-length thread the offset and length expressions are not evaluated, so an error in
  // them does not matter; the zeros go along with a flag saying that no length is given.
  double offset = 0;
  double thread_length = 0;
  if (!t.full_length) {
    auto o = length(ctx, t.offset);
    if (!o)
      return fail(std::move(o.error()));
    auto l = length(ctx, t.length);
    if (!l)
      return fail(std::move(l.error()));
    offset = *o;
    thread_length = *l;
  }
  auto geometry = features::feature_thread_checks(shape, face_id, *D, *P, offset, !t.full_length,
                                                  thread_length, t.flip, t.left_hand);
  if (!geometry)
    return fail(shape_error_to_text(std::move(geometry.error())));
  // Needed for an automatic size as well, since the nearest one in the table may still not fit the
  // cylinder.
  if (!size_fits(d, *D, *P, internal))
    return fail(fit_error(d, *D, *P, internal));

  auto info = std::make_shared<ThreadInfo>();
  info->designation = "M" + number_text_trimmed(*D) + "x" + number_text_trimmed(*P) + " - " +
                      (t.class_.empty() ? std::string(internal ? "6H" : "6g") : t.class_) +
                      (t.left_hand ? " LH" : "");
  info->geometry = *geometry;
  info->modeled = t.modeled;
  auto out = std::make_shared<doc::COut>();
  // A cosmetic thread lists no body in its output, only the description.
  if (!t.modeled) {
    out->extra = std::move(info);
    return out;
  }

  // The key needs the body's display mesh; a body without one is threaded without the cache.
  const GeomHolder* holder = body_geom_holder(*input->body);
  // Stays empty without a display mesh, and then the cache is neither asked nor filled.
  std::optional<std::uint64_t> key;
  if (holder && holder->display)
    key = thread_shape_cache_key(holder->display->mesh, *geometry);
  std::optional<CachedThreadShape> threaded = key ? thread_shape_cache_get(*key) : std::nullopt;
  if (!threaded) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return fail(std::move(cancelled.error()));
    // Counted before the kernel is called, so a build that fails counts too, as does one for a
    // body without a key.
    thread_shape_build_counted();
    auto built = features::eval_thread_step_part(shape, *geometry);
    if (!built)
      return fail(shape_error_to_text(std::move(built.error())));
    threaded =
        CachedThreadShape{std::move(built->result.shape), {std::move(built->result.origins), {}, nullptr, 0}};
    ThreadShapeExtras& extras = threaded->extras;
    // Roles and display are worked out before the solid is stored, so that a later hit brings both
    // along.
    extras.roles = thread_face_roles(threaded->shape, extras.origins, *geometry);
    auto display = exact_display_tessellate(threaded->shape, tolerance);
    if (!display)
      return fail(features::feature_error_fmt(display.error()));
    extras.display = std::make_shared<const features::BodyDisplay>(std::move(*display));
    extras.display_tolerance = tolerance;
    // The extras are passed by value: the cache gets its own copy and the ones here remain usable
    // below.
    if (key)
      thread_shape_cache_put(*key, threaded->shape, extras);
  }
  ThreadShapeExtras& extras = threaded->extras;
  if (extras.roles.empty())
    extras.roles = thread_face_roles(threaded->shape, extras.origins, *geometry);
  // Element names depend on this step's id and on the input body's names, so they are made anew on
  // a hit; only the roles behind them are reused.
  auto elements = std::make_shared<const doc::ElementMap>(name_thread_faces_by_roles(
      threaded->shape, extras.origins, extras.roles, ctx.step.id, input->body->elements.get(), ""));
  // The display of the threaded solid depends only on it and the tolerance: a hit reuses it.
  std::expected<doc::CBody, std::string> body = std::unexpected(std::string());
  // The tolerances must be exactly equal: a display stored at 0.1 does not serve a request at
  // 0.05, and the body is then built from the shape with the new tolerance. The body keeps the
  // input's key and name either way.
  if (extras.display && extras.display_tolerance == tolerance)
    body = doc::CBody{input->body->key, input->body->name,
                      std::make_shared<const GeomHolder>(exact_solid_here(std::move(threaded->shape)),
                                                         std::move(extras.display), tolerance),
                      std::move(elements), std::nullopt};
  else
    body = new_exact_body_from_shape(tolerance, std::move(threaded->shape), input->body->key,
                                     input->body->name, std::move(elements));
  if (!body)
    return fail(std::move(body.error()));
  // Writes the input solid, not the threaded one.
  try {
    if (auto text = occt::shape_brep_write(shape))
      info->unthreaded = std::make_shared<const std::string>(std::move(*text));
  } catch (...) {
    // Without the text a later move of the thread's faces cannot rebuild it; the thread stands.
  }
  out->bodies.push_back(std::move(*body));
  out->extra = std::move(info);
  return out;
}

StepOutcome eval_thread_kind(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return eval_thread_step(env.tolerance, ctx, std::get<doc::Thread>(kind));
}

} // namespace kovra::eval
