/*
 * Exercises the 3MF reader and writer, the XML escaping, and the way both mesh writers replace
 * files on disk. Helpers build the model XML as text, pack it into a zip held in memory and hand
 * the bytes to read_3mf; most reading tests therefore need no disk, and compare names, volumes,
 * bounding boxes or the exact error text. A streaming zip source and an edited size field provide
 * packages that unpack to far more than they weigh. The peak memory test starts the test binary
 * again, with an environment variable choosing the role of the new process. Writer tests work in
 * temporary folders, and the package test there also calls zipinfo, unzip and xmllint.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zip.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "kovra-core/tests/timing.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/src/threemf.hpp"
#include "kovra-mesh/tests/shapes.hpp"
#include "kovra-mesh/tests/temp_dir.hpp"

namespace kovra::mesh {
namespace {

// A zip in memory with the given entries, stored without compression.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  // zip_close releases the archive's hold on the buffer source. This extra reference keeps the
  // finished bytes alive for the read below, and the zip_source_free at the end gives it back.
  zip_source_keep(buffer);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    // The last argument 0 leaves the bytes with the caller. libzip reads them only in zip_close,
    // so the strings in entries must live until then.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    const zip_int64_t at = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  // The archive is put together here: before this call the buffer holds nothing to read.
  zip_close(za);
  zip_source_open(buffer);
  std::string out;
  char buf[4096];
  zip_int64_t n;
  while ((n = zip_source_read(buffer, buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&err);
  return out;
}

// A view, not a copy: the string must outlive its use. A temporary such as make_zip(...) lasts
// until the end of the full expression, so it may be passed straight into a read_3mf call.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An object id with the unit cube as its mesh (8 vertices, 12 triangles).
std::string cube_object(int id, const std::string& extra = "", const std::string& tag = "") {
  // extra goes in unescaped right behind the id, so it has to begin with a space, as in "
  // name=\"kostka\"". tag is a namespace prefix with its colon, as in "m:".
  std::string s = "<" + tag + "object id=\"" + std::to_string(id) + "\"" + extra + "><" + tag + "mesh><" +
                  tag + "vertices>";
  // The bits of i are the coordinates: x is bit 0, y bit 1, z bit 2. Vertex 5 (binary 101) is
  // therefore (1, 0, 1).
  for (int i = 0; i < 8; ++i) {
    s += "<" + tag + "vertex x=\"" + std::to_string(i & 1) + "\" y=\"" + std::to_string((i >> 1) & 1) +
         "\" z=\"" + std::to_string((i >> 2) & 1) + "\"/>";
  }
  s += "</" + tag + "vertices><" + tag + "triangles>";
  // Faces as quads, wound so that their normals point outward. The loop cuts them along the
  // diagonal from corner 0 to corner 2: {0, 2, 3, 1} becomes the triangles 0 2 3 and 0 3 1, whose
  // normal is -z, as the bottom needs.
  const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : q) {
    s += "<" + tag + "triangle v1=\"" + std::to_string(f[0]) + "\" v2=\"" + std::to_string(f[1]) +
         "\" v3=\"" + std::to_string(f[2]) + "\"/>";
    s += "<" + tag + "triangle v1=\"" + std::to_string(f[0]) + "\" v2=\"" + std::to_string(f[2]) +
         "\" v3=\"" + std::to_string(f[3]) + "\"/>";
  }
  return s + "</" + tag + "triangles></" + tag + "mesh></" + tag + "object>";
}

// The arguments are inserted as raw XML, which lets the tests pass broken content. An empty unit
// drops the attribute altogether, so the reader has to apply its default; the unit cube then keeps
// the volume 1.
std::string model(const std::string& resources, const std::string& build, const std::string& unit = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><model" + (unit.empty() ? "" : " unit=\"" + unit + "\"") +
         " xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>" + resources +
         "</resources><build>" + build + "</build></model>";
}

const std::string kRelType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

// Relationships come out in the order of targets, with the ids r0, r1 and so on. The order matters
// to the test in which the first target does not exist.
std::string rels(const std::vector<std::string>& targets) {
  std::string s = "<?xml version=\"1.0\"?><Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < targets.size(); ++i) {
    s += "<Relationship Target=\"" + targets[i] + "\" Id=\"r" + std::to_string(i) + "\" Type=\"" + kRelType +
         "\"/>";
  }
  return s + "</Relationships>";
}

// The package has no relationships part, so the tests that go through here also depend on the
// reader's fallback to 3D/3dmodel.model.
MeshResult<std::vector<NamedMeshBody>> read_model(const std::string& text) {
  return read_3mf(bytes_of(make_zip({{"3D/3dmodel.model", text}})));
}

// A success gives a fixed phrase instead of an error text, so comparing it with an expected
// message fails readably when the reader accepts what it should refuse.
std::string error_of(const MeshResult<std::vector<NamedMeshBody>>& r) {
  return r ? std::string("(kein Fehler)") : mesh_error_fmt(r.error());
}

TEST(ThreeMfRead, PackageWithoutRelationshipsUsesTheDefaultPart) {
  auto r = read_model(model(cube_object(1, " name=\"kostka\""), "<item objectid=\"1\"/>"));
  ASSERT_TRUE(r) << error_of(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].first, "kostka");
  EXPECT_DOUBLE_EQ(mesh_volume((*r)[0].second), 1.0);
}

TEST(ThreeMfRead, RelationshipsChooseThePart) {
  // The first package has no 3D/3dmodel.model at all, so it can be read only by following the
  // relationship. The target's leading slash is not part of the zip entry's name.
  std::string m = model(cube_object(1), "<item objectid=\"1\"/>");
  auto slash = read_3mf(bytes_of(make_zip({{"_rels/.rels", rels({"/dily/a.model"})}, {"dily/a.model", m}})));
  ASSERT_TRUE(slash) << error_of(slash);
  EXPECT_EQ((*slash)[0].first, "");
  // A target that is not in the package is passed over as long as a later one exists.
  auto second =
      read_3mf(bytes_of(make_zip({{"_rels/.rels", rels({"/chybi.model", "/b.model"})}, {"b.model", m}})));
  EXPECT_TRUE(second) << error_of(second);
  // Once a relationship names a model, the default part is no substitute: it is present here and
  // the read still fails, naming the target as written.
  auto missing =
      read_3mf(bytes_of(make_zip({{"_rels/.rels", rels({"/chybi.model"})}, {"3D/3dmodel.model", m}})));
  EXPECT_EQ(error_of(missing), "špatný format souboru: v balicku chybí model /chybi.model");
}

TEST(ThreeMfRead, UnitsScaleVerticesAndTranslations) {
  auto r = read_model(
      model(cube_object(1), "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 1 0 0\"/>", "inch"));
  ASSERT_TRUE(r) << error_of(r);
  // The cube spans 0 to 1 inch and is moved by 1 inch, so x runs from 25.4 to 50.8 mm. If only the
  // vertices were scaled and not the translation, the minimum would be 1.
  auto bb = mesh_bounding_box((*r)[0].second);
  EXPECT_DOUBLE_EQ(bb->min[0], 25.4);
  EXPECT_DOUBLE_EQ(bb->max[0], 50.8);
  EXPECT_NEAR(mesh_volume((*r)[0].second), 25.4 * 25.4 * 25.4, 1e-9);
  EXPECT_EQ(threemf_unit_scale("micron").value(), 0.001);
  EXPECT_EQ(threemf_unit_scale("foot").value(), 304.8);
}

// Mirroring x puts the cube between -1 and 0 and turns the winding of its triangles inside out.
// The reader has to turn them back for the volume to stay +1.
TEST(ThreeMfRead, NegativeDeterminantKeepsTheBodyOutward) {
  auto r = read_model(model(cube_object(1), "<item objectid=\"1\" transform=\"-1 0 0 0 1 0 0 0 1 0 0 0\"/>"));
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_DOUBLE_EQ(mesh_volume((*r)[0].second), 1.0);
  EXPECT_EQ(mesh_bounding_box((*r)[0].second)->min[0], -1.0);
}

TEST(ThreeMfRead, ComponentsItemsAndNames) {
  // Object 2 holds object 1 twice, moved apart; object 1 is built alone as well, twice.
  std::string comps =
      "<object id=\"2\" name=\"pár\"><components><component objectid=\"1\"/>"
      "<component objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 3 0 0\"/></components></object>";
  // Three items give three bodies in build order. The first joins two cubes, at x 0 to 1 and 3 to
  // 4, into one body of volume 2 under the name of object 2. Building the same object twice is
  // allowed, and "+1" counts as the id 1.
  auto r = read_model(
      model(cube_object(1) + comps, "<item objectid=\"2\"/><item objectid=\"1\"/><item objectid=\"+1\"/>"));
  ASSERT_TRUE(r) << error_of(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].first, "pár");
  EXPECT_DOUBLE_EQ(mesh_volume((*r)[0].second), 2.0);
  EXPECT_EQ((*r)[1].first, "");
  EXPECT_EQ((*r)[2].first, "");
  // Objects that no item refers to produce no body, and an empty build is a success with an empty
  // list.
  auto empty = read_model(model(cube_object(1), ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ThreeMfRead, PrefixedNamesAndStrayVertices) {
  // Elements and attributes are recognised behind a prefix, even one bound to an unrelated
  // namespace. The vertex ahead of the resources belongs to no mesh and must not end up in the
  // cube.
  std::string text = "<?xml version=\"1.0\"?><m:model xmlns:m=\"urn:x\"><m:vertex x=\"1\" y=\"2\" z=\"3\"/>"
                     "<m:resources>" +
                     cube_object(4, "", "m:") +
                     "</m:resources><m:build><m:item m:objectid=\"4\"/></m:build></m:model>";
  auto r = read_model(text);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_DOUBLE_EQ(mesh_volume((*r)[0].second), 1.0);
}

TEST(ThreeMfRead, AnEmptyObjectInsideAnOpenOneKeepsItOpen) {
  // An empty object is inserted at once; only the start of a non-empty one discards the open one.
  std::string open = cube_object(1);
  // The insertion point lies inside the mesh of object 1, before its vertices, so object 9 begins
  // and ends while object 1 is still being read.
  open.insert(open.find("<vertices>"), "<object id=\"9\"/>");
  auto r = read_model(model(open, "<item objectid=\"1\"/><item objectid=\"9\"/>"));
  ASSERT_TRUE(r) << error_of(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_DOUBLE_EQ(mesh_volume((*r)[0].second), 1.0);
  EXPECT_EQ((*r)[1].first, "");
  // An object without a mesh can still be built: it gives a body with no triangles, not an error.
  EXPECT_EQ(mesh_triangle_count((*r)[1].second), 0u);
}

TEST(ThreeMfRead, EveryFailureHasItsText) {
  // A coordinate that is no number, read or placed, is refused as the body would be: no closed
  // solid. Every other failure is a format text.
  static constexpr const char* kNonFinite = "mesh není uzavřený: manifold3d status: NonFiniteVertex";
  struct Case {
    std::string model;
    const char* text;
  };
  const std::string item = "<item objectid=\"1\"/>";
  // Some rows sit right at a limit. 4294967296 is 2^32, one more than 32 bits hold. The triangle 0
  // 0 1 refers to a second vertex where there is just one. In the mismatched XML, <model> and
  // <resources> take 18 characters and "</" two more, so position 20 is where the wrong closing
  // name starts. The factor 1e306 is finite, but the unit meter multiplies it by 1000, and 1e309
  // is beyond a double.
  const Case cases[] = {
      {model(cube_object(1), item, "Millimeter"), "neznámá jednotka Millimeter"},
      {model(cube_object(1), "<item/>"), "chybí atribut objectid"},
      {model(cube_object(1), "<item objectid=\"x\"/>"), "špatná hodnota atributu objectid"},
      {model(cube_object(1), "<item objectid=\"-1\"/>"), "špatná hodnota atributu objectid"},
      {model(cube_object(1), "<item objectid=\"+\"/>"), "špatná hodnota atributu objectid"},
      {model(cube_object(1), "<item objectid=\"4294967296\"/>"), "špatná hodnota atributu objectid"},
      {model("<object id=\"1\"><mesh><vertices><vertex x=\"1\" y=\" 2\" z=\"3\"/></vertices></mesh></object>",
             item),
       "špatná hodnota atributu y"},
      {model(
           "<object id=\"1\"><mesh><vertices><vertex x=\"0x1\" y=\"2\" z=\"3\"/></vertices></mesh></object>",
           item),
       "špatná hodnota atributu x"},
      {model("<object id=\"1\"><mesh><vertices><vertex y=\"2\" z=\"3\"/></vertices></mesh></object>", item),
       "chybí atribut x"},
      {model("<object id=\"1\"><mesh><triangles><triangle v1=\"-1\" v2=\"0\" "
             "v3=\"0\"/></triangles></mesh></object>",
             item),
       "špatná hodnota atributu v1"},
      {model("<object name=\"a\"/>", item), "chybí atribut id"},
      {model(cube_object(1), "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0\"/>"),
       "matice transform nemá 12 čísel"},
      {model(cube_object(1), "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 0 0 nula\"/>"),
       "špatná matice transform"},
      {model(cube_object(1), "<item objectid=\"7\"/>"), "chybí objekt 7"},
      {model("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/></vertices><triangles>"
             "<triangle v1=\"0\" v2=\"0\" v3=\"1\"/></triangles></mesh></object>",
             item),
       "trojúhelník mimo vrcholy v objektu 1"},
      {model("<object id=\"1\"><components><component objectid=\"1\"/></components></object>", item),
       "příliš hluboko vnořené komponenty"},
      {"<model><resources></build></model>", "XML na pozici 20: koncová značka neodpovídá počáteční"},
      {model(
           "<object id=\"1\"><mesh><vertices><vertex x=\"inf\" y=\"0\" z=\"0\"/></vertices></mesh></object>",
           item),
       kNonFinite},
      {model("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"-Infinity\"/></vertices></mesh>"
             "</object>",
             item),
       kNonFinite},
      {model(
           "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"NaN\" z=\"0\"/></vertices></mesh></object>",
           item),
       kNonFinite},
      // Finite numbers that placing and the unit carry out of range, and a transform that is not.
      {model(cube_object(1), "<item objectid=\"1\" transform=\"1e306 0 0 0 1 0 0 0 1 0 0 0\"/>", "meter"),
       kNonFinite},
      {model(cube_object(1) + "<object id=\"2\"><components><component objectid=\"1\" "
                              "transform=\"1 0 0 0 1 0 0 0 1 nan 0 0\"/></components></object>",
             "<item objectid=\"2\"/>"),
       kNonFinite},
  };
  for (const auto& c : cases) {
    auto r = read_model(c.model);
    // Format errors share a prefix that the table leaves out. The non-finite rows carry their
    // whole message, because they are reported as a mesh that is not closed; comparing through
    // string_view compares the text and not the pointers.
    EXPECT_EQ(error_of(r), std::string_view(c.text) == kNonFinite
                               ? std::string(c.text)
                               : std::string("špatný format souboru: ") + c.text)
        << c.model;
  }
}

TEST(ThreeMfRead, ComponentsNestedThirtyTwoDeepAreAccepted) {
  // Object 1 is the cube and objects 2 to 33 wrap the one before, which puts 32 component steps
  // between object 33 and the cube. Object 34 adds the 33rd step and is refused, so both sides of
  // the limit are pinned.
  std::string objects = cube_object(1);
  for (int i = 2; i <= 33; ++i) {
    objects += "<object id=\"" + std::to_string(i) + "\"><components><component objectid=\"" +
               std::to_string(i - 1) + "\"/></components></object>";
  }
  auto ok = read_model(model(objects, "<item objectid=\"33\"/>"));
  ASSERT_TRUE(ok) << error_of(ok);
  objects += "<object id=\"34\"><components><component objectid=\"33\"/></components></object>";
  EXPECT_EQ(error_of(read_model(model(objects, "<item objectid=\"34\"/>"))),
            "špatný format souboru: příliš hluboko vnořené komponenty");
}

TEST(ThreeMfRead, FanOutAndCyclesOfComponentsAreBounded) {
  // Every level holds the one below twice: 2^30 cubes, or 2^32 empty objects, within the depth
  // limit. Both are refused at once, before anything is unfolded.
  auto doubling = [](int levels, const std::string& bottom) {
    // The top object is levels + 1 and reaches the bottom one 2^levels times, while the text grows
    // by only one short object per level. With 30 levels that is over a thousand million cubes,
    // against a limit of 20 million vertices.
    std::string objects = bottom;
    for (int i = 2; i <= levels + 1; ++i) {
      std::string c = "<component objectid=\"" + std::to_string(i - 1) + "\"/>";
      objects += "<object id=\"" + std::to_string(i) + "\"><components>" + c + c + "</components></object>";
    }
    return model(objects, "<item objectid=\"" + std::to_string(levels + 1) + "\"/>");
  };
  const std::string too_large =
      "špatný format souboru: model je po rozvinutí komponent příliš velký (nejvýše "
      "20000000 vrcholů, 20000000 trojúhelníků a 1000000 komponent)";
  const std::string too_deep = "špatný format souboru: příliš hluboko vnořené komponenty";
  // A mesh that holds itself twice, besides its own triangles: a cycle, however large it grows.
  std::string cube_text = cube_object(1);
  // Cutting off the closing tag and adding components gives one object both a mesh and components,
  // so the size grows along the cycle as well.
  std::string self =
      cube_text.substr(0, cube_text.size() - std::string("</object>").size()) +
      "<components><component objectid=\"1\"/><component objectid=\"1\"/></components></object>";
  struct Case {
    std::string model;
    std::string text;
  };
  // A mesh whose component holds it again, through a second object.
  std::string around = cube_text.substr(0, cube_text.size() - std::string("</object>").size()) +
                       "<components><component objectid=\"2\"/></components></object><object id=\"2\">"
                       "<components><component objectid=\"1\"/></components></object>";
  // The rows also fix which message wins. A cycle, or 33 levels, is reported as too deep although
  // the unfolded size would be over the limits too. The 32 levels over an empty mesh have no
  // vertices or triangles, so only the count of components can stop them.
  const Case cases[] = {
      {doubling(30, cube_object(1)), too_large},
      {model(around, "<item objectid=\"2\"/>"), too_deep},
      {doubling(32, "<object id=\"1\"><mesh><vertices/><triangles/></mesh></object>"), too_large},
      {model(self, "<item objectid=\"1\"/>"), too_deep},
      {doubling(33, cube_object(1)), too_deep},
  };
  // At once: the reader's own processor time, which a loaded machine does not stretch; unfolding
  // any of these would take many times longer.
  for (const auto& c : cases) {
    const double start = kovra::test::thread_cpu_seconds();
    EXPECT_EQ(error_of(read_model(c.model)), c.text);
    EXPECT_LT(kovra::test::thread_cpu_seconds() - start, 2.0 * kovra::test::kBuildSlowdown);
  }
}

// A package whose model is one object of `lines` equal vertex lines and nothing else, deflated
// as libzip reads the model from a callback: the text never exists in memory as a whole.
std::string vertex_flood_package(std::uint64_t lines) {
  // The model text as a function of position: head, then lines copies of line, then tail. Only the
  // three short strings are stored, whatever the size.
  struct Flood {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
                       "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n <resources>\n"
                       "  <object id=\"1\" type=\"model\">\n   <mesh>\n    <vertices>\n";
    std::string line = "     <vertex x=\"0\" y=\"0\" z=\"0\"/>\n";
    std::string tail = "    </vertices>\n   </mesh>\n  </object>\n </resources>\n <build>\n  <item "
                       "objectid=\"1\"/>\n </build>\n</model>\n";
    std::uint64_t lines = 0;
    std::uint64_t at = 0; // bytes handed out since the source was opened
    std::uint64_t size() const { return head.size() + lines * line.size() + tail.size(); }
    // i must be below size(). Past the head, the remainder by the line length picks the character:
    // with a line of 33 bytes, offset 70 is character 4 of the third line.
    char byte(std::uint64_t i) const {
      if (i < head.size())
        return head[i];
      i -= head.size();
      if (i < lines * line.size())
        return line[i % line.size()];
      return tail[i - lines * line.size()];
    }
  };
  // The lambda captures nothing, so it converts to the plain function pointer libzip wants; what
  // it works on arrives through state.
  auto callback = [](void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
    auto* f = static_cast<Flood*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Opening starts again from the first byte, so the source can be read more than once.
      f->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      // Cut to what is left of the text. At the end n is 0, which tells libzip that the data is
      // over.
      const std::uint64_t n = std::min<std::uint64_t>(len, f->size() - f->at);
      std::uint64_t i = 0;
      // Whole lines are copied at once; the head, the tail and the ends of a line byte by byte.
      const std::uint64_t body_end = f->head.size() + f->lines * f->line.size();
      while (i < n) {
        const std::uint64_t pos = f->at + i;
        // For a position still in the head the unsigned subtraction wraps round. The condition
        // below tests the head first, so that value is not used.
        const std::uint64_t in_line = (pos - f->head.size()) % f->line.size();
        // A whole line is copied only from its first byte, and only if it fits both the vertex
        // lines and the room left in the output. A line cut by the end of a block is finished byte
        // by byte in the next call.
        if (pos >= f->head.size() && in_line == 0 && pos + f->line.size() <= body_end &&
            i + f->line.size() <= n) {
          std::memcpy(out + i, f->line.data(), f->line.size());
          i += f->line.size();
        } else {
          out[i++] = f->byte(pos);
        }
      }
      f->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    // The total size is known in advance and is announced here; the valid bits tell libzip which
    // of the fields are filled in.
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = f->size();
      st->mtime = 0;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(nullptr, data, len);
    case ZIP_SOURCE_FREE:
      // Nothing to release: the Flood is a local of the enclosing function, not owned by the
      // source.
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list of supported commands ends with -1. A new case in the switch has to be listed
      // here too.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
    }
  };
  Flood flood;
  flood.lines = lines;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(buffer);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  // libzip keeps the address of flood and pulls the text through the callback during zip_close, so
  // flood must stay in place until that call has returned.
  zip_source_t* model_source = zip_source_function(za, callback, &flood);
  const zip_int64_t at = zip_file_add(za, "3D/3dmodel.model", model_source, ZIP_FL_ENC_UTF_8);
  EXPECT_GE(at, 0);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 6);
  EXPECT_EQ(zip_close(za), 0) << zip_strerror(za);
  zip_source_open(buffer);
  std::string out;
  std::vector<char> chunk(1 << 20);
  zip_int64_t n;
  while ((n = zip_source_read(buffer, chunk.data(), chunk.size())) > 0) {
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&err);
  return out;
}

// The uncompressed size of one entry, in the central directory and in its local header, made a
// false one.
void claim_uncompressed_size(std::string& zip, std::string_view name, std::uint32_t size) {
  // Reads four bytes in little-endian order, the order of zip headers: 00 10 00 00 is 4096. Going
  // through unsigned char keeps bytes of 0x80 and above from being sign-extended.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(zip[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(zip[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(zip[at + 3])) << 24;
  };
  // Writes size back in the same order, lowest byte first.
  auto put = [&](std::size_t at) {
    for (int k = 0; k < 4; ++k)
      zip[at + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  };
  // Looks for the signature of a central directory header from the end of the archive, where that
  // directory lies. The test at > 0 keeps at - 1 from wrapping round.
  for (std::size_t at = zip.rfind("PK\x01\x02"); at != std::string::npos && at > 0;
       at = zip.rfind("PK\x01\x02", at - 1)) {
    // The name's length has only 16 bits, so the upper half of the four bytes read, which belongs
    // to the next field, is masked off.
    const std::size_t name_len = u32(at + 28) & 0xFFFF;
    // The name follows the 46 fixed bytes of the header. Comparing it picks the right entry and
    // also passes over signature bytes that turn up by chance in other data.
    if (zip.compare(at + 46, name_len, name) == 0) {
      put(at + 24);
      // Offset 42 holds the position of the entry's local header, which keeps its own copy of the
      // size at offset 22. Both copies are changed so that they agree with each other.
      put(u32(at + 42) + 22);
      return;
    }
  }
  ADD_FAILURE() << "no entry " << name;
}

TEST(ThreeMfRead, ASmallPackageThatUnpacksToAGibibyteIsRefusedAtOnce) {
  // Just under the 1 GiB that a model may have, of one 33-byte vertex line under an object
  // without triangles: before, it was parsed until the vertex cap, 20 s and more later.
  const std::string package = vertex_flood_package(((std::uint64_t{1} << 30) - 4096) / 33);
  // Below 8 MiB the budget stays under 64 + 64 * 8 = 576 MiB, well short of the nearly 1 GiB of
  // text. The refusal therefore comes from the budget and not from the fixed 1 GiB limit.
  ASSERT_LT(package.size(), 8u << 20);
  // What the package may unpack: 64 MiB and 64 times its own size.
  const std::uint64_t budget = (std::uint64_t{64} << 20) + 64 * package.size();
  const std::string refused = fmt::format(
      "špatný format souboru: položka 3D/3dmodel.model je příliš velká (nejvýše {} bajtů)", budget);
  std::string lying = package;
  // The compressed data is untouched and still unpacks to almost 1 GiB. A declared 4096 bytes fits
  // the budget, so this copy can be stopped only while it is being unpacked.
  claim_uncompressed_size(lying, "3D/3dmodel.model", 4096);
  // package is a reference, so the table does not copy the archives; both strings have to outlive
  // it.
  struct Case {
    const char* what;
    const std::string& package;
    std::string text;
  };
  const Case cases[] = {
      {"the size the archive declares", package, refused},
      {"a declared size of 4 KiB, stopped where it unpacks to more", lying,
       "špatný format souboru: položka 3D/3dmodel.model se rozbalí na víc bajtů, než archiv uvádí"},
  };
  for (const auto& c : cases) {
    // std::clock counts the processor time of the whole process, so waiting for a busy machine
    // does not add to it.
    const std::clock_t cpu = std::clock();
    EXPECT_EQ(error_of(read_3mf(bytes_of(c.package))), c.text) << c.what;
    const double seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    // The bound is an optimised build's, widened by an unoptimised or instrumented build's slowdown.
    EXPECT_LT(seconds, 2.0 * kovra::test::kBuildSlowdown) << c.what;
  }
}

// The peak resident size of this process so far, in bytes.
double peak_resident_bytes() {
  // On Linux ru_maxrss is in KiB, hence the factor 1024. It is a high-water mark that does not
  // sink when memory is freed, so only the growth between two calls says anything about the work
  // in between.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024;
}

TEST(ThreeMfRead, PeakMemoryFollowsTheMeshNotTheText) {
  // The reading is measured in a fresh process (this test run again on the package), where the
  // peak is the reader's own and not what the allocator kept from the tests before.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep shadow memory and quarantined blocks of their own: the peak would be theirs.
  GTEST_SKIP() << "peak memory is not measured under a sanitizer";
#endif
  // With the variable set, this process is the one being measured: it reads the named package,
  // checks its peak and returns. Without it, the test builds the package and starts that process.
  if (const char* file = std::getenv("KOVRA_MESH_PEAK_PACKAGE")) {
    std::ifstream in(file, std::ios::binary);
    // Sized once from the file's length, so loading leaves no trail of outgrown buffers that would
    // raise the peak beforehand.
    std::string package(std::filesystem::file_size(file), '\0');
    in.read(package.data(), static_cast<std::streamsize>(package.size()));
    // Taken after the package is in memory, so the package itself is not charged to the reader.
    const double before = peak_resident_bytes();
    auto r = read_3mf(bytes_of(package));
    const double peak = peak_resident_bytes() - before;
    ASSERT_TRUE(r) << error_of(r);
    // The yardstick is the finished mesh: its positions and triangles. The reader may need up to
    // three times that, its result included.
    const SolidMesh& m = (*r)[0].second.solid.mesh();
    const double mesh =
        static_cast<double>(m.positions.size() * sizeof(Vec3) + m.triangles.size() * sizeof(Tri32));
    EXPECT_LE(peak, 3 * mesh) << "peak " << peak / 1e6 << " MB, mesh " << mesh / 1e6 << " MB";
    // Going on would make the measured process build a package and start yet another one, since
    // the child inherits the variable.
    return;
  }
  // Separate tetrahedra, one vertex more than a power of two: every list that grows by doubling
  // has just grown. The model text is twice the mesh it describes.
  const long tetrahedra = (1 << 17) + 1;
  // There are 131073 tetrahedra with 4 vertices and 4 triangles each, so both lists have 524292
  // entries, just past 2^19.
  std::string text = "<object id=\"1\"><mesh><vertices>";
  // Appends the digits straight into the text without a temporary string. A long has at most 20
  // characters with its sign, so 24 bytes are enough.
  auto number = [&](long v) {
    char buf[24];
    text.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  auto vertex = [&](long x, long y, long z) {
    text += "<vertex x=\"";
    number(x);
    text += "\" y=\"";
    number(y);
    text += "\" z=\"";
    number(z);
    text += "\"/>";
  };
  for (long k = 0; k < tetrahedra; ++k) {
    // A grid 512 wide with a step of 3, so number 513 stands at x 3, y 3. The tetrahedra are 1
    // wide, which leaves a gap of 2 and no shared vertices.
    const long x = 3 * (k % 512), y = 3 * (k / 512);
    vertex(x, y, 0);
    vertex(x + 1, y, 0);
    vertex(x, y + 1, 0);
    vertex(x, y, 1);
  }
  text += "</vertices><triangles>";
  // Corners within one tetrahedron, wound outward. Its vertices begin at 4 * k, so the first face
  // of tetrahedron 2 is 8 10 9.
  const long faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  for (long k = 0; k < tetrahedra; ++k) {
    for (const auto& f : faces) {
      text += "<triangle v1=\"";
      number(4 * k + f[0]);
      text += "\" v2=\"";
      number(4 * k + f[1]);
      text += "\" v3=\"";
      number(4 * k + f[2]);
      text += "\"/>";
    }
  }
  text += "</triangles></mesh></object>";
  testing::TempDir dir;
  const auto file = dir / "velký.3mf";
  {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the child process opens it.
    std::ofstream(file, std::ios::binary)
        << make_zip({{"3D/3dmodel.model", model(text, "<item objectid=\"1\"/>")}});
  }
  // The link leads to the running test binary itself, wherever it was built.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  // The variable is set for the child only, and the filter leaves it just this test. Its error
  // output is joined in so that a failure there shows up in the message here.
  const std::string out =
      testing::run_command("KOVRA_MESH_PEAK_PACKAGE='" + file.string() + "' '" + self.string() +
                           "' --gtest_filter=ThreeMfRead.PeakMemoryFollowsTheMeshNotTheText 2>&1");
  // run_command does not return the exit status, so success is read from the summary. Asking for 1
  // test also catches a filter that matches nothing after the test has been renamed, which would
  // pass with 0 tests.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(ThreeMfRead, DamagedPackages) {
  auto notzip = read_3mf(bytes_of(std::string("toto není zip")));
  EXPECT_EQ(error_of(notzip), "špatný format souboru: soubor není archiv zip");
  // The byte FF cannot occur in UTF-8. Only the kind of error is checked here, not its wording.
  auto bad_utf8 = read_model(std::string("<model>\xff</model>"));
  ASSERT_FALSE(bad_utf8);
  EXPECT_TRUE(std::holds_alternative<MeshError::File>(bad_utf8.error().value));
  // A single triangle is valid XML with valid indices, but it encloses nothing, so the refusal
  // comes from the geometry and not from the format.
  auto open =
      read_model(model("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" "
                       "y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles><triangle "
                       "v1=\"0\" v2=\"1\" v3=\"2\"/></triangles></mesh></object>",
                       "<item objectid=\"1\"/>"));
  EXPECT_EQ(error_of(open), "mesh není uzavřený: manifold3d status: NotManifold");
}

TEST(XmlEscape, MarkupAndControlCharacters) {
  EXPECT_EQ(xml_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
  // Text that already looks escaped is escaped again, so reading it back gives the same
  // characters. Calling the function twice on one string therefore changes it.
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  // Line breaks and tabs become numeric references, because an XML parser would turn them into
  // spaces inside an attribute. The control character 01 has no form in XML 1.0 and is replaced by
  // U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(xml_escape("řádek\n\tx\x01"), "řádek&#10;&#9;x\xEF\xBF\xBD");
  EXPECT_EQ(xml_escape("\xff"), "\xEF\xBF\xBD");
}

TEST(ThreeMfWrite, ModelTextLayout) {
  // The whole text is compared for an empty list, so a change of indentation, attribute order or
  // metadata shows here.
  EXPECT_EQ(threemf_model_text({}), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<model unit=\"millimeter\" xml:lang=\"cs-CZ\" "
                                    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
                                    " <metadata name=\"Application\">Kovra</metadata>\n"
                                    " <resources>\n"
                                    " </resources>\n"
                                    " <build>\n"
                                    " </build>\n"
                                    "</model>\n");
  // The -0.0 checks that the sign of zero is written, and the name checks that it is escaped
  // inside the attribute.
  std::vector<NamedMeshBody> bodies = {{"A&<B", testing::box({-0.0, 0.5, 0}, {2, 1.5, 1})},
                                       {"druhé", testing::cube(1)}};
  std::string text = threemf_model_text(bodies);
  EXPECT_NE(
      text.find("  <object id=\"1\" type=\"model\" name=\"A&amp;&lt;B\">\n   <mesh>\n    <vertices>\n"
                "     <vertex x=\"-0\" y=\"0.5\" z=\"0\"/>\n     <vertex x=\"-0\" y=\"1.5\" z=\"0\"/>\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("    <triangles>\n     <triangle v1=\"0\" v2=\"1\" v3=\"2\"/>\n"), std::string::npos);
  EXPECT_NE(text.find("  <object id=\"2\" type=\"model\" name=\"druhé\">"), std::string::npos);
  EXPECT_NE(text.find(" <build>\n  <item objectid=\"1\"/>\n  <item objectid=\"2\"/>\n </build>\n"),
            std::string::npos);
  std::size_t vertices = 0, triangles = 0;
  for (std::size_t p = 0; (p = text.find("<vertex ", p)) != std::string::npos; ++p) {
    ++vertices;
  }
  // The space in the pattern keeps the enclosing <triangles> tag out of the count. Two boxes have
  // 2 * 8 vertices and 2 * 12 triangles.
  for (std::size_t p = 0; (p = text.find("<triangle ", p)) != std::string::npos; ++p) {
    ++triangles;
  }
  EXPECT_EQ(vertices, 16u);
  EXPECT_EQ(triangles, 24u);
}

TEST(ThreeMfWrite, PackageRoundTripsAndPassesTheTools) {
  testing::TempDir dir;
  auto path = dir / "výstup.3mf";
  // The box reaches one unit past the cube at both ends, so the hole goes right through and no
  // faces coincide. The volume left is 1000 - 2 * 2 * 10 = 960.
  auto holed = mesh_difference(testing::cube(10), testing::box({2, 2, -1}, {4, 4, 11})).value();
  std::vector<NamedMeshBody> bodies = {{"kostka s dírou", holed},
                                       {"<válec & spol.>\x02", testing::cylinder(3, 5, 24)}};
  // An earlier file stays whole until the new one is complete.
  { std::ofstream(path) << "starý"; }
  ASSERT_TRUE(write_3mf(path, bodies));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
  std::string data = testing::read_file(path);
  auto back = read_3mf(bytes_of(data));
  ASSERT_TRUE(back) << error_of(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].first, "kostka s dírou");
  // The markup characters come back as they were, but the control character does not: it was
  // replaced when written.
  EXPECT_EQ((*back)[1].first, "<válec & spol.>\xEF\xBF\xBD");
  for (std::size_t i = 0; i < 2; ++i) {
    // EXPECT_DOUBLE_EQ allows only the last few bits to differ, so coordinates must be written
    // with enough digits to survive the round trip.
    EXPECT_DOUBLE_EQ(mesh_volume((*back)[i].second), mesh_volume(bodies[i].second));
  }
  // Written twice, the package is the same bytes.
  EXPECT_EQ(threemf_package_bytes(bodies).value(), data);

  std::string listing = testing::run_command("zipinfo '" + path.string() + "' 2>&1");
  auto a = listing.find("[Content_Types].xml"), b = listing.find("_rels/.rels"),
       c = listing.find("3D/3dmodel.model");
  ASSERT_NE(c, std::string::npos) << listing;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // Counts the entries that zipinfo lists as deflated and dated 1 January 1980. A fixed date is
  // needed for the identical bytes checked above, because the current time would differ between
  // two writes.
  std::size_t deflated = 0;
  for (std::size_t p = 0; (p = listing.find("defN 80-Jan-01 00:00", p)) != std::string::npos; ++p) {
    ++deflated;
  }
  EXPECT_EQ(deflated, 3u) << listing;

  // Run inside the temporary folder, so the unpacked files are removed along with it. unzip has to
  // accept the package with exit status 0.
  ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && unzip -q -o výstup.3mf -d rozbaleno").c_str()),
            0);
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model"}) {
    // With --noout xmllint prints nothing for well-formed XML. Because error output is included, a
    // tool that is not installed also fails the check instead of passing unnoticed.
    std::string cmd = "xmllint --noout '" + (dir.path() / "rozbaleno" / part).string() + "' 2>&1";
    EXPECT_EQ(testing::run_command(cmd), "") << part;
  }
}

TEST(MeshExport, WritesThroughLinksAndAroundTemporaryNames) {
  // Both writers that replace a file through a temporary sibling.
  using Writer = std::function<MeshResult<void>(const std::filesystem::path&)>;
  const std::vector<NamedMeshBody> bodies = {{"kostka", testing::cube(2)}};
  // One signature for both writers, so the steps below run unchanged for each format. The lambdas
  // refer to bodies, which must stay alive through the loop.
  const std::pair<const char*, Writer> writers[] = {
      {"3mf", [&](const std::filesystem::path& p) { return write_3mf(p, bodies); }},
      {"stl",
       [&](const std::filesystem::path& p) {
         return write_stl(p, mesh_body_stl_triangles(bodies[0].second));
       }},
  };
  for (const auto& [ext, write] : writers) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "skutečné");
    const auto real = dir / "skutečné" / (std::string("díl.") + ext);
    const auto link = dir / (std::string("odkaz.") + ext);
    { std::ofstream(real) << "starý"; }
    // The link's target is relative and is resolved from the folder of the link, not from the
    // working directory of the process.
    std::filesystem::create_symlink(std::filesystem::path("skutečné") / real.filename(), link);
    ASSERT_TRUE(write(link)) << ext;
    // Renaming a temporary file over the chosen path would replace the link by a file. The link
    // has to stay, with the new content in the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << ext;
    EXPECT_NE(testing::read_file(real), "starý") << ext;
    // One entry means that the real file was replaced and no temporary was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "skutečné"), {}), 1) << ext;

    // A chain of relative links whose end does not exist yet: the file is made there and every
    // link stays. Links in a loop are refused, and stay links.
    std::filesystem::create_symlink(std::string("skutečné/další.") + ext,
                                    dir / (std::string("řetěz.") + ext));
    // This second link is relative to skutečné, so the chain ends at skutečné/konec and not at
    // konec beside the first link.
    std::filesystem::create_symlink(std::string("konec.") + ext,
                                    dir / "skutečné" / (std::string("další.") + ext));
    ASSERT_TRUE(write(dir / (std::string("řetěz.") + ext))) << ext;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "skutečné" / (std::string("konec.") + ext))) << ext;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "skutečné" / (std::string("další.") + ext))) << ext;
    const auto loop = dir / (std::string("smyčka.") + ext);
    // Two links that point at each other. The target of the first does not exist yet, which
    // create_symlink allows.
    std::filesystem::create_symlink(std::string("zpět.") + ext, loop);
    std::filesystem::create_symlink(loop.filename(), dir / (std::string("zpět.") + ext));
    auto looped = write(loop);
    ASSERT_FALSE(looped) << ext;
    EXPECT_NE(mesh_error_fmt(looped.error()).find(loop.string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(loop) &&
                std::filesystem::is_symlink(dir / (std::string("zpět.") + ext)));

    // A folder of the name a temporary file might have had is no obstacle.
    const auto plain = dir / (std::string("výstup.") + ext);
    // The path with .tmp added is taken by a folder, so a writer relying on that one fixed name
    // could not create its temporary file.
    std::filesystem::create_directories(plain.string() + ".tmp");
    ASSERT_TRUE(write(plain)) << ext;
    EXPECT_TRUE(std::filesystem::is_regular_file(plain)) << ext;

    // Errors name the path the user chose, and nothing else.
    const std::string missing = (dir / "chybí" / (std::string("x.") + ext)).string();
    auto r = write(missing);
    ASSERT_FALSE(r) << ext;
    ASSERT_TRUE(std::holds_alternative<MeshError::File>(r.error().value)) << ext;
    const std::string text = mesh_error_fmt(r.error());
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
  }
}

TEST(ThreeMfWrite, UnwritableTargetIsAFileError) {
  // The list of bodies is empty, which is valid by itself, so the error can come only from the
  // folder that does not exist.
  auto r = write_3mf("/nonexistent-kovra-folder/x.3mf", {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<MeshError::File>(r.error().value));
}

} // namespace
} // namespace kovra::mesh
