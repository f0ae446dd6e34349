// The "primitive" step.

#include "kovra-eval/src/steps/primitive.hpp"

#include <array>
#include <variant>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval {

namespace {

using features::PlaneAxes;

// The comparison is exact, with no tolerance: a frame that differs from the model axes by a
// rounding error counts as placed and takes the matrix move in eval_primitive_step.
bool is_identity_placement(const PlaneAxes& p) {
  return p.origin == occt::Vec3{0, 0, 0} && p.normal == occt::Vec3{0, 0, 1} && p.x_dir == occt::Vec3{1, 0, 0};
}

using kovra::core::cross;

// The dimensions of the shape as lengths, in field order.
template <std::size_t N>
std::expected<std::array<double, N>, std::string> lengths(const doc::EvalContext& ctx,
                                                          const std::array<const doc::ExprText*, N>& texts) {
  std::array<double, N> out{};
  // Evaluation stops at the first text that fails, and that text's error becomes the error of the
  // whole step.
  for (std::size_t i = 0; i < N; ++i) {
    auto v = doc::eval_expr_length(ctx, texts[i]->text);
    if (!v)
      return std::unexpected(std::move(v.error()));
    out[i] = *v;
  }
  return out;
}

// What describe hands back to eval_primitive_step: the request still in the plane's own frame, and
// the label that goes into the element names. The label points at a string literal, so it needs no
// owner.
struct Described {
  features::PrimitiveSpec request;
  const char* label = "";
};

// The primitive in the plane's own frame (z along the normal), placed at the offset point.
std::expected<Described, std::string> describe(const doc::EvalContext& ctx, const doc::Primitive& p,
                                               const occt::Vec3& at) {
  constexpr occt::Vec3 up{0, 0, 1};
  return std::visit(
      [&](const auto& s) -> std::expected<Described, std::string> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, doc::PrimBox>) {
          auto v = lengths<3>(ctx, {&s.length, &s.width, &s.height});
          if (!v)
            return std::unexpected(v.error());
          const auto [l, w, h] = *v;
          // Only length and width are halved, so a centred box still stands on the plane: l = 20,
          // w = 10 at offset (0, 0, 0) gives the corner (-10, -5, 0).
          occt::Vec3 corner = at;
          // A box dropped on a point of a face is centred there, unless its corner was clicked.
          if (std::holds_alternative<doc::PlaneFacePoint>(p.plane) && !p.click_corner) {
            corner[0] -= l / 2;
            corner[1] -= w / 2;
          }
          return Described{features::PrimitiveBox{corner, {l, w, h}}, "box"};
        } else if constexpr (std::is_same_v<S, doc::PrimCylinder>) {
          auto v = lengths<2>(ctx, {&s.diameter, &s.height});
          if (!v)
            return std::unexpected(v.error());
          // The step stores diameters while the request takes radii, so 30 across becomes 15; the
          // cone, sphere and torus branches halve theirs the same way.
          return Described{features::PrimitiveCylinder{(*v)[0] / 2, (*v)[1], at, up}, "cyl"};
        } else if constexpr (std::is_same_v<S, doc::PrimCone>) {
          auto v = lengths<3>(ctx, {&s.bottom_diameter, &s.top_diameter, &s.height});
          if (!v)
            return std::unexpected(v.error());
          return Described{features::PrimitiveCone{(*v)[0] / 2, (*v)[1] / 2, (*v)[2], at, up}, "cone"};
        } else if constexpr (std::is_same_v<S, doc::PrimSphere>) {
          auto v = lengths<1>(ctx, {&s.diameter});
          if (!v)
            return std::unexpected(v.error());
          return Described{features::PrimitiveSphere{at, (*v)[0] / 2}, "sphere"};
        } else {
          // The last branch takes whatever alternative was not tested above, so a new shape needs
          // its own branch before this one.
          auto v = lengths<2>(ctx, {&s.major_diameter, &s.minor_diameter});
          if (!v)
            return std::unexpected(v.error());
          return Described{features::PrimitiveTorus{(*v)[0] / 2, (*v)[1] / 2, at, up}, "torus"};
        }
      },
      static_cast<const doc::PrimShape::variant&>(p.shape));
}

} // namespace

// The solid is built near the model origin first and carried to the plane afterwards, so describe
// never has to know the plane's axes. Each stage returns its error at once, and targets are
// touched only by the last call.
StepOutcome eval_primitive_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& p = std::get<doc::Primitive>(kind);
  auto plane = resolve_plane_ref(ctx, p.plane);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  auto offset = lengths<3>(ctx, {&p.offset[0], &p.offset[1], &p.offset[2]});
  if (!offset)
    return std::unexpected(std::move(offset.error()));
  // The offset is measured along the plane's own axes; the matrix below turns it into model space
  // together with the solid.
  auto described = describe(ctx, p, {(*offset)[0], (*offset)[1], (*offset)[2]});
  if (!described)
    return std::unexpected(std::move(described.error()));
  auto solid = features::feature_primitive(described->request);
  if (!solid)
    return std::unexpected(shape_error_to_text(solid.error()));
  occt::ShapeHandle shape = std::move(*solid);
  if (!is_identity_placement(*plane)) {
    const occt::Vec3& x = plane->x_dir;
    const occt::Vec3& n = plane->normal;
    // Normal cross x gives the third axis of a right-handed frame: normal (0, 0, 1) and x (1, 0,
    // 0) give y (0, 1, 0). Swapping the operands would mirror the solid.
    const occt::Vec3 y = cross(n, x);
    const occt::Vec3& o = plane->origin;
    // The images of local x, y and z come first and the translation last, so a local point (a, b,
    // c) lands at o + a*x + b*y + c*n.
    const std::array<double, 12> m{x[0], x[1], x[2], y[0], y[1], y[2], n[0], n[1], n[2], o[0], o[1], o[2]};
    auto moved = occt::shape_move_by_matrix(shape, m);
    if (!moved)
      return std::unexpected(std::move(moved.error()));
    shape = std::move(*moved);
  }
  // Names are taken from the shape in its final place, and before the call below moves the handle
  // away.
  auto elements =
      std::make_shared<const doc::ElementMap>(name_primitive_elements(shape, ctx.step.id, described->label));
  return apply_operation_to_targets(env.tolerance, ctx, p.operation, p.targets, std::move(shape),
                                    std::move(elements));
}

} // namespace kovra::eval
