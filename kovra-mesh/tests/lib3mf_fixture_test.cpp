// Packages between this program and another 3MF implementation (Debian's lib3mf): one written
// by it must read back here with its geometry, and one written here whose model text is deflated
// in many blocks must read back there, and pass the zip tool's own test.

#include <gtest/gtest.h>

#include <cstdlib>

#include <Model/COM/NMR_DLLInterfaces.h>

#include "kovra-mesh/src/threemf.hpp"
#include "kovra-mesh/tests/shapes.hpp"
#include "kovra-mesh/tests/temp_dir.hpp"

namespace kovra::mesh {
namespace {

using namespace NMR;

// Has lib3mf write a 20 x 10 x 5 box, placed by a shifted build item, and reads the package with
// read_3mf().
TEST(ThreeMfForeign, PackageOfAnotherWriterReadsBack) {
  testing::TempDir dir;
  auto path = (dir / "cizi.3mf").string();
  PLib3MFModel* model = nullptr;
  ASSERT_EQ(lib3mf_createmodel(&model), LIB3MF_OK);
  PLib3MFModelMeshObject* mesh = nullptr;
  ASSERT_EQ(lib3mf_model_addmeshobject(model, &mesh), LIB3MF_OK);
  MODELMESHVERTEX v[8];
  // The bits of i choose the corner, bit 0 for x, bit 1 for y and bit 2 for z: corner 5 is (20, 0,
  // 5).
  for (int i = 0; i < 8; ++i) {
    v[i].m_fPosition[0] = (i & 1) ? 20.0f : 0.0f;
    v[i].m_fPosition[1] = (i & 2) ? 10.0f : 0.0f;
    v[i].m_fPosition[2] = (i & 4) ? 5.0f : 0.0f;
  }
  // Each row goes round one side of the box so that its normal points outwards. The loop below
  // cuts it along the diagonal from its first to its third corner: {0, 2, 3, 1} gives 0, 2, 3 and
  // 0, 3, 1. A row listed the other way round would disagree with its neighbours about their
  // shared edges.
  const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  MODELMESHTRIANGLE t[12];
  for (int f = 0; f < 6; ++f) {
    t[2 * f] = {{static_cast<DWORD>(q[f][0]), static_cast<DWORD>(q[f][1]), static_cast<DWORD>(q[f][2])}};
    t[2 * f + 1] = {{static_cast<DWORD>(q[f][0]), static_cast<DWORD>(q[f][2]), static_cast<DWORD>(q[f][3])}};
  }
  ASSERT_EQ(lib3mf_meshobject_setgeometry(mesh, v, 8, t, 12), LIB3MF_OK);
  PLib3MFModelBuildItem* item = nullptr;
  MODELTRANSFORM m{};
  // The transform starts as all zeros, so without this diagonal the box would collapse to a point.
  for (int r = 0; r < 3; ++r) {
    m.m_fFields[r][r] = 1.0f;
  }
  // The fourth column holds the shift, here 100 along x.
  m.m_fFields[0][3] = 100.0f;
  ASSERT_EQ(lib3mf_model_addbuilditem(model, mesh, &m, &item), LIB3MF_OK);
  PLib3MFModelWriter* writer = nullptr;
  ASSERT_EQ(lib3mf_model_querywriter(model, "3mf", &writer), LIB3MF_OK);
  ASSERT_EQ(lib3mf_writer_writetofileutf8(writer, path.c_str()), LIB3MF_OK);
  lib3mf_release(writer);
  lib3mf_release(item);
  lib3mf_release(mesh);
  lib3mf_release(model);

  std::string data = testing::read_file(path);
  auto r = read_3mf({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  ASSERT_TRUE(r) << mesh_error_fmt(r.error());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_DOUBLE_EQ(mesh_volume((*r)[0].second), 1000.0);
  // Only this check shows that the build item's transform was applied: the volume is 1000 with or
  // without the shift, but the box would start at 0.
  EXPECT_DOUBLE_EQ(mesh_bounding_box((*r)[0].second)->min[0], 100.0);
}

// Checks a package of ours from outside, first as a zip archive and then as a model. Neither step
// uses our own reader, which could share a mistake with the writer.
TEST(ThreeMfForeign, ALargeModelOfOursReadsBackThere) {
  testing::TempDir dir;
  const auto path = dir / "velky.3mf";
  // A sphere of 159,200 triangles: a model text of some 12 MB, deflated in several blocks.
  const std::vector<NamedMeshBody> bodies = {{"koule", testing::sphere(100, 400, 200)},
                                             {"kostka", testing::cube(10)}};
  ASSERT_TRUE(write_3mf(path, bodies));
  // 4 << 20 is 4 MiB. The check fails if the text ever becomes too short to stand for a large
  // model.
  EXPECT_GT(threemf_model_text(bodies).size(), std::size_t{4} << 20);
  // Needs unzip on the path. It unpacks every entry in memory and compares checksums, and exits
  // with 0 only when all match; the quotes keep a path with spaces in one piece.
  EXPECT_EQ(std::system(("unzip -tqq '" + path.string() + "'").c_str()), 0);

  PLib3MFModel* model = nullptr;
  ASSERT_EQ(lib3mf_createmodel(&model), LIB3MF_OK);
  PLib3MFModelReader* reader = nullptr;
  ASSERT_EQ(lib3mf_model_queryreader(model, "3mf", &reader), LIB3MF_OK);
  ASSERT_EQ(lib3mf_reader_readfromfileutf8(reader, path.string().c_str()), LIB3MF_OK);
  PLib3MFModelResourceIterator* it = nullptr;
  ASSERT_EQ(lib3mf_model_getmeshobjects(model, &it), LIB3MF_OK);
  std::vector<std::pair<DWORD, DWORD>> counts;
  BOOL more = false;
  // A failed step ends the loop just as the end of the list does; the objects not reached are then
  // missing from the counts and the last comparison fails.
  while (lib3mf_resourceiterator_movenext(it, &more) == LIB3MF_OK && more) {
    PLib3MFModelResource* res = nullptr;
    ASSERT_EQ(lib3mf_resourceiterator_getcurrent(it, &res), LIB3MF_OK);
    DWORD vertices = 0, triangles = 0;
    EXPECT_EQ(lib3mf_meshobject_getvertexcount(res, &vertices), LIB3MF_OK);
    EXPECT_EQ(lib3mf_meshobject_gettrianglecount(res, &triangles), LIB3MF_OK);
    counts.emplace_back(vertices, triangles);
    // Each object fetched from the iterator is a handle of its own and is released in every round,
    // apart from the iterator.
    lib3mf_release(res);
  }
  lib3mf_release(it);
  lib3mf_release(reader);
  lib3mf_release(model);
  // 199 rings of 400 vertices and the poles, 2 · 400 · 199 triangles; the cube's 8 corners and 12.
  const std::vector<std::pair<DWORD, DWORD>> expected = {{79602, 159200}, {8, 12}};
  EXPECT_EQ(counts, expected);
}

} // namespace
} // namespace kovra::mesh
