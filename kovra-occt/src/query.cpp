#include "kovra-occt/src/query.hpp"

#include "kovra-occt/src/kernel.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <Geom2d_Curve.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kovra::occt {

namespace {

Vec3 vec(const gp_XYZ& p) {
  return {p.X(), p.Y(), p.Z()};
}
Vec3 vec(const gp_Pnt& p) {
  return vec(p.XYZ());
}
Vec3 vec(const gp_Dir& d) {
  return vec(d.XYZ());
}

bool in_range(std::int32_t id, int count) {
  return id >= 1 && id <= count;
}

// Area moments of a plane or cylinder face over its parameter domain, by Green's theorem along the
// face's boundary in the (u, v) plane: the integral of f over the domain is the integral of F dv
// around it, where dF/du = f. On a plane (point O + u X + v Y) the moments are 1, u and v; on a
// cylinder (O + R (cos u X + sin u Y) + v Z, area element R du dv) 1, cos u, sin u and v. Lines
// and whole circles of a plane have closed forms; along arcs, and along the lines and circles of
// a cylinder's domain, the integrands are smooth trigonometric polynomials, which an 8-point
// Gauss rule on parts of at most an eighth of a turn integrates to rounding. The kernel's own
// surface integration samples the whole domain (a small cylinder face cost it about 0.2 ms, a
// plate face with thousands of holes a tenth of a second); this walks the boundary once.
struct DomainMoments {
  double area = 0; // signed, as the boundary runs; the centroid does not depend on the sign
  double m[3] = {0, 0, 0};
};

constexpr double kGaussNodes[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                   -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                   0.7966664774136267,  0.9602898564975363};
constexpr double kGaussWeights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                     0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                     0.2223810344533745, 0.1012285362903763};

// Integrates F dv along a boundary curve from t0 to t1 in `turn` radians of its angle; `at(t)`
// gives (u, v, dv/dt) there.
template <class At> void add_gauss(DomainMoments& out, bool plane, double t0, double t1, double turn, At at) {
  const int parts = std::clamp(static_cast<int>(std::ceil(turn / (std::numbers::pi / 4))), 1, 64);
  const double step = (t1 - t0) / parts;
  for (int k = 0; k < parts; ++k) {
    const double mid = t0 + (k + 0.5) * step;
    for (int g = 0; g < 8; ++g) {
      const auto [u, v, dv] = at(mid + 0.5 * step * kGaussNodes[g]);
      const double w = 0.5 * step * kGaussWeights[g] * dv;
      out.area += w * u;
      if (plane) {
        out.m[0] += w * 0.5 * u * u;
        out.m[1] += w * u * v;
      } else {
        out.m[0] += w * std::sin(u);
        out.m[1] -= w * std::cos(u);
        out.m[2] += w * u * v;
      }
    }
  }
}

// One edge of a plane face, from its curve in space (a plane's parameters are the point's
// coordinates in the plane's frame); false for a curve that is neither a line nor a circle.
bool add_plane_edge(DomainMoments& out, const gp_Ax3& frame, const TopoDS_Edge& edge, bool forward) {
  const BRepAdaptor_Curve curve(edge);
  const gp_XYZ o = frame.Location().XYZ();
  const gp_XYZ x = frame.XDirection().XYZ();
  const gp_XYZ y = frame.YDirection().XYZ();
  const auto in_plane = [&](const gp_Pnt& p) {
    return std::array{(p.XYZ() - o).Dot(x), (p.XYZ() - o).Dot(y)};
  };
  const double first = curve.FirstParameter();
  const double last = curve.LastParameter();
  switch (curve.GetType()) {
  case GeomAbs_Line: {
    auto [u0, v0] = in_plane(curve.Value(first));
    auto [u1, v1] = in_plane(curve.Value(last));
    if (!forward) {
      std::swap(u0, u1);
      std::swap(v0, v1);
    }
    const double dv = v1 - v0;
    out.area += dv * (u0 + u1) / 2;
    out.m[0] += dv * (u0 * u0 + u0 * u1 + u1 * u1) / 6;
    out.m[1] += dv * (2 * u0 * v0 + u0 * v1 + u1 * v0 + 2 * u1 * v1) / 6;
    return true;
  }
  case GeomAbs_Circle: {
    const gp_Circ circle = curve.Circle();
    if (std::abs(last - first - 2 * std::numbers::pi) < 1e-12) {
      // A whole circle encloses its disc: counter-clockwise in the plane when its axis agrees
      // with the plane's x × y.
      const double turning = circle.Axis().Direction().XYZ().Dot(x.Crossed(y)) > 0 ? 1.0 : -1.0;
      const double disc =
          (forward ? turning : -turning) * std::numbers::pi * circle.Radius() * circle.Radius();
      const auto [cu, cv] = in_plane(circle.Location());
      out.area += disc;
      out.m[0] += disc * cu;
      out.m[1] += disc * cv;
      return true;
    }
    const auto at = [&](double t) {
      gp_Pnt p;
      gp_Vec d;
      curve.D1(t, p, d);
      const auto [u, v] = in_plane(p);
      return std::array{u, v, d.XYZ().Dot(y)};
    };
    if (forward) {
      add_gauss(out, true, first, last, last - first, at);
    } else {
      add_gauss(out, true, last, first, last - first, at);
    }
    return true;
  }
  default:
    return false;
  }
}

// One edge of a cylinder face, from its curve in the face's parameters; false for a curve that is
// neither a line nor a circle there.
bool add_cylinder_edge(DomainMoments& out, const TopoDS_Face& face, const TopoDS_Edge& edge, bool forward) {
  double first = 0;
  double last = 0;
  const opencascade::handle<Geom2d_Curve> pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
  if (pcurve.IsNull()) {
    return false;
  }
  const Geom2dAdaptor_Curve curve(pcurve, first, last);
  const GeomAbs_CurveType type = curve.GetType();
  if (type != GeomAbs_Line && type != GeomAbs_Circle) {
    return false;
  }
  if (type == GeomAbs_Line) {
    const gp_Pnt2d a = curve.Value(forward ? first : last);
    const gp_Pnt2d b = curve.Value(forward ? last : first);
    const double dv = b.Y() - a.Y();
    if (dv == 0) {
      return true; // a line of constant v (a circle round the axis) adds nothing
    }
    if (a.X() == b.X()) {
      // A line along the axis (a seam or a straight edge): the integrands are constant in u.
      const double u = a.X();
      out.area += dv * u;
      out.m[0] += dv * std::sin(u);
      out.m[1] -= dv * std::cos(u);
      out.m[2] += u * (b.Y() * b.Y() - a.Y() * a.Y()) / 2;
      return true;
    }
  }
  // Parts short enough in the angle the integrand turns through (the circle's own angle, or how
  // far a line goes round the axis).
  const double turn = type == GeomAbs_Circle ? std::abs(last - first)
                                             : std::abs(curve.Value(last).X() - curve.Value(first).X());
  const auto at = [&](double t) {
    gp_Pnt2d p;
    gp_Vec2d d;
    curve.D1(t, p, d);
    return std::array{p.X(), p.Y(), d.Y()};
  };
  if (forward) {
    add_gauss(out, false, first, last, turn, at);
  } else {
    add_gauss(out, false, last, first, turn, at);
  }
  return true;
}

// The centroid of a plane or cylinder face bounded by lines and circles; nothing for any other
// face (the kernel's integration serves those).
std::optional<Vec3> boundary_centroid(const TopoDS_Face& face, const BRepAdaptor_Surface& surface) {
  const GeomAbs_SurfaceType type = surface.GetType();
  if (type != GeomAbs_Plane && type != GeomAbs_Cylinder) {
    return std::nullopt;
  }
  // The domain as the surface is parametrised: the face taken forward, each edge as its wire has
  // it.
  const TopoDS_Face forward = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
  const gp_Ax3 frame = type == GeomAbs_Plane ? surface.Plane().Position() : surface.Cylinder().Position();
  DomainMoments moments;
  for (TopExp_Explorer it(forward, TopAbs_EDGE); it.More(); it.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
    const TopAbs_Orientation orientation = edge.Orientation();
    if (orientation != TopAbs_FORWARD && orientation != TopAbs_REVERSED) {
      continue; // an internal or external edge bounds nothing
    }
    if (BRep_Tool::Degenerated(edge)) {
      continue; // a point in space: along it the area element vanishes
    }
    const bool along = orientation == TopAbs_FORWARD;
    const bool ok = type == GeomAbs_Plane ? add_plane_edge(moments, frame, edge, along)
                                          : add_cylinder_edge(moments, forward, edge, along);
    if (!ok) {
      return std::nullopt;
    }
  }
  if (!(std::abs(moments.area) > 1e-300) || !std::isfinite(moments.area)) {
    return std::nullopt;
  }
  const gp_XYZ o = frame.Location().XYZ();
  const gp_XYZ x = frame.XDirection().XYZ();
  const gp_XYZ y = frame.YDirection().XYZ();
  gp_XYZ c;
  if (type == GeomAbs_Plane) {
    c = o + x * (moments.m[0] / moments.area) + y * (moments.m[1] / moments.area);
  } else {
    const double r = surface.Cylinder().Radius();
    c = o + x * (r * moments.m[0] / moments.area) + y * (r * moments.m[1] / moments.area) +
        frame.Direction().XYZ() * (moments.m[2] / moments.area);
  }
  if (!std::isfinite(c.X()) || !std::isfinite(c.Y()) || !std::isfinite(c.Z())) {
    return std::nullopt;
  }
  return vec(c);
}

Vec3 face_centroid(const TopoDS_Face& face, const BRepAdaptor_Surface& surface) {
  if (const std::optional<Vec3> c = boundary_centroid(face, surface)) {
    return *c;
  }
  GProp_GProps props;
  BRepGProp::SurfaceProperties(face, props, Standard_False, Standard_False);
  return vec(props.CentreOfMass());
}

std::optional<FaceInfo> occt_face_info(const KernelShape& s, std::int32_t id) {
  const ShapeMaps& maps = occt_build_shape_maps(s);
  if (!in_range(id, maps.faces.size())) {
    return std::nullopt;
  }
  const TopoDS_Face& face = TopoDS::Face(maps.faces.at(id));
  // Without the face's bounds in its parameters: nothing here needs them, and they cost a pass
  // over every boundary curve.
  const BRepAdaptor_Surface surface(face, Standard_False);
  switch (surface.GetType()) {
  case GeomAbs_Plane: {
    const gp_Ax3 ax = surface.Plane().Position();
    gp_Dir normal = ax.Direction();
    if (normal.Dot(ax.XDirection().Crossed(ax.YDirection())) <= 0) {
      normal.Reverse();
    }
    if (face.Orientation() == TopAbs_REVERSED) {
      normal.Reverse();
    }
    return PlaneFaceInfo{vec(ax.Location()), vec(normal), vec(ax.XDirection()), face_centroid(face, surface)};
  }
  case GeomAbs_Cylinder: {
    const gp_Cylinder c = surface.Cylinder();
    return CylinderFaceInfo{vec(c.Location()), vec(c.Axis().Direction()), c.Radius(),
                            face_centroid(face, surface)};
  }
  case GeomAbs_Cone: {
    const gp_Cone c = surface.Cone();
    return ConeFaceInfo{vec(c.Location()), vec(c.Axis().Direction()), c.RefRadius(),
                        c.SemiAngle() * 180.0 / std::numbers::pi, face_centroid(face, surface)};
  }
  case GeomAbs_Sphere: {
    const gp_Sphere sp = surface.Sphere();
    return SphereFaceInfo{vec(sp.Location()), sp.Radius(), face_centroid(face, surface)};
  }
  case GeomAbs_Torus: {
    const gp_Torus t = surface.Torus();
    return TorusFaceInfo{vec(t.Location()), vec(t.Axis().Direction()), t.MajorRadius(), t.MinorRadius(),
                         face_centroid(face, surface)};
  }
  default:
    return OtherFaceInfo{face_centroid(face, surface)};
  }
}

std::optional<EdgeCurveInfo> occt_edge_curve_info(const KernelShape& s, std::int32_t id) {
  const ShapeMaps& maps = occt_build_shape_maps(s);
  if (!in_range(id, maps.edges.size())) {
    return std::nullopt;
  }
  const BRepAdaptor_Curve curve(TopoDS::Edge(maps.edges.at(id)));
  const Vec3 start = vec(curve.Value(curve.FirstParameter()));
  const Vec3 end = vec(curve.Value(curve.LastParameter()));
  switch (curve.GetType()) {
  case GeomAbs_Line:
    return LineEdgeInfo{start, end};
  case GeomAbs_Circle: {
    const gp_Circ c = curve.Circle();
    return CircleEdgeInfo{vec(c.Location()), vec(c.Axis().Direction()), c.Radius(), start, end};
  }
  default:
    return OtherEdgeInfo{start, end};
  }
}

std::optional<EdgeTangent> occt_edge_tangent(const KernelShape& s, std::int32_t id, double t) {
  const ShapeMaps& maps = occt_build_shape_maps(s);
  if (!in_range(id, maps.edges.size())) {
    return std::nullopt;
  }
  const TopoDS_Edge& edge = TopoDS::Edge(maps.edges.at(id));
  const BRepAdaptor_Curve curve(edge);
  const double f = curve.FirstParameter();
  const double l = curve.LastParameter();
  gp_Pnt p;
  gp_Vec d;
  curve.D1(f + (l - f) * t, p, d);
  if (edge.Orientation() == TopAbs_REVERSED) {
    d.Reverse();
  }
  const double length = d.Magnitude();
  if (length > 1e-12) {
    d.Divide(length);
  }
  return EdgeTangent{vec(p), vec(d.XYZ())};
}

std::vector<std::int32_t> occt_edge_face_ids(const KernelShape& s, std::int32_t id) {
  const ShapeMaps& maps = occt_build_shape_maps(s);
  if (!in_range(id, maps.edge_face_count())) {
    return {};
  }
  const std::span<const std::int32_t> faces = maps.edge_faces(id);
  return {faces.begin(), faces.end()};
}

std::vector<std::int32_t> occt_face_edge_ids(const KernelShape& s, std::int32_t id) {
  const ShapeMaps& maps = occt_build_shape_maps(s);
  std::vector<std::int32_t> ids;
  if (!in_range(id, maps.faces.size())) {
    return ids;
  }
  for (TopExp_Explorer it(maps.faces.at(id), TopAbs_EDGE); it.More(); it.Next()) {
    const std::int32_t edge_id = maps.edges.index_of(it.Current());
    if (std::find(ids.begin(), ids.end(), edge_id) == ids.end()) {
      ids.push_back(edge_id);
    }
  }
  return ids;
}

std::optional<Vec3> occt_vertex_point(const KernelShape& s, std::int32_t id) {
  const ShapeMaps& maps = occt_build_shape_maps(s);
  if (!in_range(id, maps.vertices.size())) {
    return std::nullopt;
  }
  return vec(BRep_Tool::Pnt(TopoDS::Vertex(maps.vertices.at(id))));
}

// The first derivative of the edge's curve at the vertex; nothing when it vanishes.
std::optional<gp_Vec> occt_edge_tangent_at_vertex(const TopoDS_Edge& edge, const TopoDS_Vertex& vertex) {
  const BRepAdaptor_Curve curve(edge);
  gp_Pnt p;
  gp_Vec d;
  curve.D1(BRep_Tool::Parameter(vertex, edge), p, d);
  if (d.Magnitude() <= 1e-12) {
    return std::nullopt;
  }
  return d;
}

std::vector<std::int32_t> occt_edge_tangent_chain(const KernelShape& s, std::int32_t id) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(s.shape, TopAbs_EDGE, edges);
  TopTools_IndexedDataMapOfShapeListOfShape vertex_edges;
  TopExp::MapShapesAndAncestors(s.shape, TopAbs_VERTEX, TopAbs_EDGE, vertex_edges);
  if (!in_range(id, edges.Extent())) {
    return {};
  }
  std::vector<bool> visited(static_cast<std::size_t>(edges.Extent()) + 1, false);
  std::vector<std::int32_t> queue{id};
  visited[static_cast<std::size_t>(id)] = true;
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(queue[at]));
    TopoDS_Vertex ends[2];
    TopExp::Vertices(edge, ends[0], ends[1]);
    for (const TopoDS_Vertex& vertex : ends) {
      if (vertex.IsNull() || !vertex_edges.Contains(vertex)) {
        continue;
      }
      const std::optional<gp_Vec> own = occt_edge_tangent_at_vertex(edge, vertex);
      if (!own) {
        continue;
      }
      for (const TopoDS_Shape& other : vertex_edges.FindFromKey(vertex)) {
        const std::int32_t other_id = edges.FindIndex(other);
        if (other_id < 1 || visited[static_cast<std::size_t>(other_id)] ||
            BRep_Tool::Degenerated(TopoDS::Edge(other))) {
          continue;
        }
        const std::optional<gp_Vec> theirs = occt_edge_tangent_at_vertex(TopoDS::Edge(other), vertex);
        if (!theirs) {
          continue;
        }
        const double angle = own->Angle(*theirs);
        if (angle < 0.01 || std::numbers::pi - angle < 0.01) {
          visited[static_cast<std::size_t>(other_id)] = true;
          queue.push_back(other_id);
        }
      }
    }
  }
  return queue;
}

std::vector<double> occt_bounding_box(const KernelShape& s, bool tight) {
  Bnd_Box box;
  if (tight) {
    BRepBndLib::AddOptimal(s.shape, box, Standard_False, Standard_False);
  } else {
    BRepBndLib::Add(s.shape, box, Standard_True);
  }
  if (box.IsVoid()) {
    return {};
  }
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  return {x0, y0, z0, x1, y1, z1};
}

PointPlace occt_classify_point(const KernelShape& s, std::span<const double> point) {
  if (point.size() < 3) {
    occt_fail("bod potřebuje 3 čísla");
  }
  BRepClass3d_SolidClassifier classifier(s.shape, gp_Pnt(point[0], point[1], point[2]), 1e-6);
  switch (classifier.State()) {
  case TopAbs_IN:
    return PointPlace::Inside;
  case TopAbs_ON:
    return PointPlace::OnBoundary;
  default:
    return PointPlace::Outside;
  }
}

} // namespace

std::optional<FaceInfo> shape_face_info(ShapeRef shape, std::int32_t face_id) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::optional<FaceInfo>>(std::nullopt,
                                                     [&] { return occt_face_info(s, face_id); });
}

std::vector<std::optional<FaceHint>> shape_face_hints(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  const int n = occt_guarded_query(0, [&] { return occt_build_shape_maps(s).faces.size(); });
  std::vector<std::optional<FaceHint>> hints(static_cast<std::size_t>(n));
  for (int id = 1; id <= n; ++id) {
    const std::optional<FaceInfo> info =
        occt_guarded_query<std::optional<FaceInfo>>(std::nullopt, [&] { return occt_face_info(s, id); });
    if (!info) {
      continue;
    }
    FaceHint& hint = hints[static_cast<std::size_t>(id) - 1].emplace();
    std::visit([&](const auto& v) { hint.centroid = v.centroid; }, *info);
    if (const auto* plane = std::get_if<PlaneFaceInfo>(&*info)) {
      hint.normal = plane->normal;
    }
  }
  return hints;
}

std::optional<EdgeCurveInfo> shape_edge_curve_info(ShapeRef shape, std::int32_t edge_id) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::optional<EdgeCurveInfo>>(std::nullopt,
                                                          [&] { return occt_edge_curve_info(s, edge_id); });
}

std::optional<EdgeTangent> shape_edge_tangent(ShapeRef shape, std::int32_t edge_id, double t) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::optional<EdgeTangent>>(std::nullopt,
                                                        [&] { return occt_edge_tangent(s, edge_id, t); });
}

std::vector<std::int32_t> shape_edge_face_ids(ShapeRef shape, std::int32_t edge_id) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<std::int32_t>>({}, [&] { return occt_edge_face_ids(s, edge_id); });
}

std::vector<std::int32_t> shape_face_edge_ids(ShapeRef shape, std::int32_t face_id) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<std::int32_t>>({}, [&] { return occt_face_edge_ids(s, face_id); });
}

std::optional<Vec3> shape_vertex_point(ShapeRef shape, std::int32_t vertex_id) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::optional<Vec3>>(std::nullopt,
                                                 [&] { return occt_vertex_point(s, vertex_id); });
}

std::vector<std::int32_t> shape_edge_tangent_chain(ShapeRef shape, std::int32_t edge_id) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<std::int32_t>>({},
                                                       [&] { return occt_edge_tangent_chain(s, edge_id); });
}

// The plain and the adaptive Gauss integrations of the kernel undersample faces bounded by splines
// (an extruded closed spline profile came out 1-2 % off, differently at each precision); the
// Gauss-Kronrod integration over each face's spans converges.
double occt_volume(const TopoDS_Shape& shape, double precision) {
  GProp_GProps props;
  BRepGProp::VolumePropertiesGK(shape, props, precision, Standard_False, Standard_True, Standard_False,
                                Standard_False, Standard_False);
  return props.Mass();
}

namespace {

// True for a plane face bounded by straight edges only: the plain Gauss integration of its area
// is exact (the integrand is a polynomial of low degree), so the adaptive one would only repeat it.
bool straight_plane_face(const TopoDS_Face& face) {
  if (BRepAdaptor_Surface(face, Standard_False).GetType() != GeomAbs_Plane) {
    return false;
  }
  for (TopExp_Explorer edge(face, TopAbs_EDGE); edge.More(); edge.Next()) {
    if (BRepAdaptor_Curve(TopoDS::Edge(edge.Current())).GetType() != GeomAbs_Line) {
      return false;
    }
  }
  return true;
}

double occt_area(const TopoDS_Shape& shape) {
  double area = 0;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    GProp_GProps props;
    if (straight_plane_face(TopoDS::Face(it.Current()))) {
      BRepGProp::SurfaceProperties(it.Current(), props, Standard_False, Standard_False);
    } else {
      BRepGProp::SurfaceProperties(it.Current(), props, 1e-9, Standard_False);
    }
    area += props.Mass();
  }
  return area;
}

} // namespace

double shape_volume(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query(0.0, [&] { return occt_volume(s.shape, 1e-9); });
}

double shape_volume_eps(ShapeRef shape, double precision) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query(0.0, [&] { return occt_volume(s.shape, precision); });
}

double shape_area(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query(0.0, [&] { return occt_area(s.shape); });
}

std::vector<double> shape_bounding_box(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<double>>({}, [&] { return occt_bounding_box(s, false); });
}

std::vector<double> shape_bounding_box_tight(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<double>>({}, [&] { return occt_bounding_box(s, true); });
}

KernelResult<PointPlace> shape_classify_point(ShapeRef shape, std::span<const double> point) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("poloha bodu", [&] { return occt_classify_point(s, point); });
}

} // namespace kovra::occt
