#include "kovra-occt/src/mesh.hpp"

#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/mesh_kernel.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_Surface.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>

namespace kovra::occt {

namespace {

// The mesher never returns for a NaN deflection and runs out of memory for a tiny one, so the
// deflections are checked before it starts.
void check_deflections(double linear, double angular) {
  if (!(linear >= kMinDeflection) || !std::isfinite(linear)) {
    occt_fail("odchylka sítě musí být aspoň 0,001 mm");
  }
  if (!(angular > 0) || !std::isfinite(angular)) {
    occt_fail("úhlová odchylka sítě musí být kladná");
  }
}

void mesh_shape(const TopoDS_Shape& shape, double linear, double angular) {
  check_deflections(linear, angular);
  IMeshTools_Parameters parameters;
  parameters.Deflection = linear;
  parameters.Angle = angular;
  parameters.Relative = Standard_False;
  parameters.InParallel = Standard_True;
  // The kernel's default triangulator looks up circumcircles in a grid sized for the whole face:
  // on a face with hundreds of holes its thin triangles span most of the grid and a plate took
  // seconds. The sweep-hull triangulator gives the same boundary and deflection control and the
  // same triangles' worth of nodes, in a fraction of the time.
  parameters.MeshAlgo = IMeshTools_MeshAlgoType_Delabella;
  BRepMesh_IncrementalMesh mesher(shape, parameters);
}

Vec3f narrow(const gp_XYZ& p) {
  return {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())};
}

// Node normals of one face's triangulation in the face's own (untransformed) frame, oriented like
// the surface. A normal stored with the triangulation where it has one; the surface normal at
// the node's UV point where the surface gives one; otherwise
// the area-weighted mean of the normals of the node's triangles; where that vanishes too (an
// isolated degenerate point), the face's mean normal, and as the last resort +z. So no node ever
// gets a zero normal, and one pole or apex cannot spoil the display of a whole body.
std::vector<gp_XYZ> node_normals(const TopoDS_Face& face, const Poly_Triangulation& tri) {
  const int nodes = tri.NbNodes();
  std::vector<gp_XYZ> normals(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
  std::vector<bool> from_surface(static_cast<std::size_t>(nodes), false);

  if (tri.HasNormals()) {
    // Normals stored with the triangulation are used where they are not zero.
    for (int i = 1; i <= nodes; ++i) {
      gp_Vec3f n;
      tri.Normal(i, n);
      const gp_XYZ v(n.x(), n.y(), n.z());
      if (v.Modulus() > 1e-12) {
        normals[static_cast<std::size_t>(i - 1)] = v;
        from_surface[static_cast<std::size_t>(i - 1)] = true;
      }
    }
  }
  TopLoc_Location surface_location;
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face, surface_location);
  if (!surface.IsNull() && tri.HasUVNodes()) {
    GeomLProp_SLProps props(surface, 1, 1e-9);
    for (int i = 1; i <= nodes; ++i) {
      if (from_surface[static_cast<std::size_t>(i - 1)]) {
        continue;
      }
      const gp_Pnt2d uv = tri.UVNode(i);
      props.SetParameters(uv.X(), uv.Y());
      if (props.IsNormalDefined()) {
        const gp_XYZ n = props.Normal().XYZ();
        if (n.Modulus() > 1e-12) {
          normals[static_cast<std::size_t>(i - 1)] = n;
          from_surface[static_cast<std::size_t>(i - 1)] = true;
        }
      }
    }
  }

  std::vector<gp_XYZ> averaged(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
  gp_XYZ face_sum(0, 0, 0);
  for (int t = 1; t <= tri.NbTriangles(); ++t) {
    int n1, n2, n3;
    tri.Triangle(t).Get(n1, n2, n3);
    const gp_XYZ p1 = tri.Node(n1).XYZ();
    const gp_XYZ n = (tri.Node(n2).XYZ() - p1).Crossed(tri.Node(n3).XYZ() - p1);
    for (int k : {n1, n2, n3}) {
      averaged[static_cast<std::size_t>(k - 1)] += n;
    }
    face_sum += n;
  }
  const gp_XYZ fallback = face_sum.Modulus() > 1e-300 ? face_sum / face_sum.Modulus() : gp_XYZ(0, 0, 1);
  for (std::size_t i = 0; i < normals.size(); ++i) {
    if (from_surface[i]) {
      normals[i] /= normals[i].Modulus();
    } else if (const double m = averaged[i].Modulus(); m > 1e-300) {
      normals[i] = averaged[i] / m;
    } else {
      normals[i] = fallback;
    }
  }
  return normals;
}

struct FaceMesh {
  std::vector<Vec3f> positions;
  std::vector<Vec3f> normals;
  std::vector<std::uint32_t> local_indices;
};

FaceMesh face_mesh(const TopoDS_Face& face) {
  FaceMesh out;
  TopLoc_Location location;
  const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
  if (tri.IsNull()) {
    return out;
  }
  const gp_Trsf transform = location.Transformation();
  const bool reversed = face.Orientation() == TopAbs_REVERSED;
  const std::vector<gp_XYZ> normals = node_normals(face, *tri);
  const int nodes = tri->NbNodes();
  out.positions.reserve(static_cast<std::size_t>(nodes));
  out.normals.reserve(static_cast<std::size_t>(nodes));
  for (int i = 1; i <= nodes; ++i) {
    out.positions.push_back(narrow(tri->Node(i).Transformed(transform).XYZ()));
    gp_Dir n(normals[static_cast<std::size_t>(i - 1)]);
    n.Transform(transform);
    if (reversed) {
      n.Reverse();
    }
    out.normals.push_back(narrow(n.XYZ()));
  }
  out.local_indices.reserve(static_cast<std::size_t>(tri->NbTriangles()) * 3);
  for (int t = 1; t <= tri->NbTriangles(); ++t) {
    int n1, n2, n3;
    tri->Triangle(t).Get(n1, n2, n3);
    if (reversed) {
      std::swap(n2, n3);
    }
    for (int k : {n1, n2, n3}) {
      out.local_indices.push_back(static_cast<std::uint32_t>(k - 1));
    }
  }
  return out;
}

} // namespace

RenderMesh occt_render_mesh(const TopoDS_Shape& shape, double linear, double angular) {
  mesh_shape(shape, linear, angular);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  // The per-face work is cheap next to the meshing (which the kernel runs in parallel itself):
  // gathering the faces on several threads measured no gain, so it stays sequential.
  std::vector<FaceMesh> parts(static_cast<std::size_t>(faces.Extent()));
  for (int i = 0; i < faces.Extent(); ++i) {
    parts[static_cast<std::size_t>(i)] = face_mesh(TopoDS::Face(faces(i + 1)));
  }
  RenderMesh mesh;
  std::size_t vertex_count = 0;
  std::size_t index_count = 0;
  for (const FaceMesh& part : parts) {
    vertex_count += part.positions.size();
    index_count += part.local_indices.size();
  }
  mesh.positions.reserve(vertex_count);
  mesh.normals.reserve(vertex_count);
  mesh.indices.reserve(index_count);
  mesh.triangle_faces.reserve(index_count / 3);
  for (std::size_t f = 0; f < parts.size(); ++f) {
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    const FaceMesh& part = parts[f];
    mesh.positions.insert(mesh.positions.end(), part.positions.begin(), part.positions.end());
    mesh.normals.insert(mesh.normals.end(), part.normals.begin(), part.normals.end());
    for (std::size_t k = 0; k < part.local_indices.size(); ++k) {
      mesh.indices.push_back(base + part.local_indices[k]);
      if (k % 3 == 0) {
        mesh.triangle_faces.push_back(static_cast<std::uint32_t>(f));
      }
    }
  }
  return mesh;
}

namespace {

std::vector<double> occt_triangulate(const TopoDS_Shape& shape, double linear) {
  mesh_shape(shape, linear, 0.3);
  std::vector<double> out;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull()) {
      continue;
    }
    const gp_Trsf transform = location.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
      int n1, n2, n3;
      tri->Triangle(t).Get(n1, n2, n3);
      if (reversed) {
        std::swap(n2, n3);
      }
      for (int k : {n1, n2, n3}) {
        const gp_Pnt p = tri->Node(k).Transformed(transform);
        out.insert(out.end(), {p.X(), p.Y(), p.Z()});
      }
    }
  }
  return out;
}

EdgePolylines occt_edge_polylines(const TopoDS_Shape& shape, double deflection) {
  check_deflections(deflection, 0.1);
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  EdgePolylines out;
  for (int i = 1; i <= edges.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
    if (BRep_Tool::Degenerated(edge)) {
      continue;
    }
    bool seam = false;
    if (const TopTools_ListOfShape* faces = edge_faces.Seek(edge)) {
      for (const TopoDS_Shape& face : *faces) {
        seam = seam || BRep_Tool::IsClosed(edge, TopoDS::Face(face));
      }
    }
    if (seam) {
      continue;
    }
    const BRepAdaptor_Curve curve(edge);
    const GCPnts_TangentialDeflection sampler(curve, 0.1, deflection, 2, 1e-9, 1e-7);
    if (sampler.NbPoints() < 2) {
      continue;
    }
    std::vector<Vec3f> line;
    line.reserve(static_cast<std::size_t>(sampler.NbPoints()));
    for (int k = 1; k <= sampler.NbPoints(); ++k) {
      line.push_back(narrow(sampler.Value(k).XYZ()));
    }
    out.polylines.push_back(std::move(line));
    out.edge_indices.push_back(static_cast<std::uint32_t>(i - 1));
  }
  return out;
}

std::vector<double> occt_edge_points(const TopoDS_Shape& shape, std::int32_t id, std::int32_t n) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  if (id < 1 || id > edges.Extent() || n < 1) {
    return {};
  }
  const BRepAdaptor_Curve curve(TopoDS::Edge(edges(id)));
  const double f = curve.FirstParameter();
  const double l = curve.LastParameter();
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n + 1) * 3);
  for (std::int32_t k = 0; k <= n; ++k) {
    const gp_Pnt p = curve.Value(f + (l - f) * k / n);
    out.insert(out.end(), {p.X(), p.Y(), p.Z()});
  }
  return out;
}

} // namespace

std::vector<double> shape_triangulate(ShapeRef shape, double linear_deflection) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<double>>(
      {}, [&] { return occt_triangulate(s.shape, linear_deflection); });
}

KernelResult<RenderMesh> shape_render_mesh(ShapeRef shape, double linear_deflection,
                                           double angular_deflection) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("síť",
                         [&] { return occt_render_mesh(s.shape, linear_deflection, angular_deflection); });
}

KernelResult<EdgePolylines> shape_edge_polylines(ShapeRef shape, double deflection) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("hrany", [&] { return occt_edge_polylines(s.shape, deflection); });
}

std::vector<double> shape_edge_points(ShapeRef shape, std::int32_t edge_id, std::int32_t n) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::vector<double>>({}, [&] { return occt_edge_points(s.shape, edge_id, n); });
}

} // namespace kovra::occt
