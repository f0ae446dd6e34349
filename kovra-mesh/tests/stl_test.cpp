/*
 * Checks the STL reader and writer mostly by round trips: solids of known size become float
 * records, then bytes, then a body whose counts and volume are compared with known values. Bad
 * input is mostly a good cube with one part edited, so a failure points at that part. The view of
 * the records, the whole-file weld and the chunked BinaryStlWeld are held to the result of welding
 * a plain list of corners. A record is twelve floats, the normal at 0 to 2 and corner j from 3 +
 * 3j, and takes 50 bytes after an 84-byte header.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <regex>

#include "kovra-mesh/src/combine.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/tests/shapes.hpp"
#include "kovra-mesh/tests/temp_dir.hpp"

namespace kovra::mesh {
namespace {

// The span points into the string and copies nothing, so a span of a temporary may be used only
// within the same full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string cube_binary() {
  return stl_binary_bytes(mesh_body_stl_triangles(testing::cube(10)));
}

// The normals are written as 0 0 0, so the orientation can come only from the order of the
// corners. std::to_string prints six decimals, and EverySolidOfAnAsciiFile searches for exactly
// that spelling.
std::string cube_ascii() {
  std::string s = "solid kostka\n";
  for (const auto& t : testing::box_soup({0, 0, 0}, {10, 10, 10})) {
    s += "  facet normal 0 0 0\n    outer loop\n";
    for (const auto& p : t) {
      s += "      vertex " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
           "\n";
    }
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid kostka\n";
}

TEST(StlRead, BinaryAndAsciiCubes) {
  for (const std::string& data : {cube_binary(), cube_ascii()}) {
    auto b = stl_to_mesh_body(bytes_of(data));
    ASSERT_TRUE(b) << mesh_error_fmt(b.error());
    // The 12 facets bring 36 corners, and welding has to bring them down to the 8 of a cube.
    EXPECT_EQ(b->solid.num_vert(), 8u);
    EXPECT_EQ(mesh_triangle_count(*b), 12u);
    EXPECT_DOUBLE_EQ(mesh_volume(*b), 1000.0);
  }
}

// With the line breaks gone, the solid's name is followed by "facet" on the same line, so the end
// of the line cannot mark the end of the name.
TEST(StlRead, AsciiOnOneLine) {
  std::string data = cube_ascii();
  for (auto& c : data) {
    if (c == '\n') {
      c = ' ';
    }
  }
  auto b = stl_to_mesh_body(bytes_of(data));
  ASSERT_TRUE(b) << mesh_error_fmt(b.error());
  EXPECT_DOUBLE_EQ(mesh_volume(*b), 1000.0);
}

TEST(StlRead, EverySolidOfAnAsciiFile) {
  // Two blocks, each a cube, on lines and on one line: one body of both.
  std::string second = cube_ascii();
  for (std::string_view from : {" 0.000000", " 10.000000"}) {
    // The leading space in the pattern keeps " 0.000000" from matching the tail of "10.000000".
    // Both passes write numbers without decimals, so a moved coordinate is not found again.
    for (auto at = second.find(from); at != std::string::npos; at = second.find(from, at + 1)) {
      // x of every vertex moves by 20: the first coordinate follows "vertex".
      if (second.compare(at - 6, 6, "vertex") == 0) {
        second.replace(at, from.size(), from == " 0.000000" ? " 20" : " 30");
      }
    }
  }
  std::string two = cube_ascii() + second;
  std::string one_line = two;
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  for (const std::string& data : {two, one_line}) {
    auto b = stl_to_mesh_body(bytes_of(data));
    ASSERT_TRUE(b) << mesh_error_fmt(b.error());
    // The cubes span x from 0 to 10 and from 20 to 30. They do not touch, so triangles and volumes
    // simply add up, and a reader that stopped at the first endsolid would give 12 and 1000.
    EXPECT_EQ(mesh_triangle_count(*b), 24u);
    EXPECT_DOUBLE_EQ(mesh_volume(*b), 2000.0);
    EXPECT_EQ(mesh_bounding_box(*b)->max[0], 30.0);
  }
}

TEST(StlRead, BinaryWhoseHeaderSaysSolid) {
  std::string data = cube_binary();
  // These six bytes lie inside the 80-byte free text, so the count and the records stay intact.
  // The first word alone cannot decide that a file is ASCII.
  data.replace(0, 6, "solid ");
  auto b = stl_to_mesh_body(bytes_of(data));
  ASSERT_TRUE(b) << mesh_error_fmt(b.error());
  EXPECT_DOUBLE_EQ(mesh_volume(*b), 1000.0);
}

// Without its first letter the text begins with "olid", and the test expects a File error instead
// of a lenient read.
TEST(StlRead, AsciiMustStartWithSolid) {
  std::string data = cube_ascii().substr(1);
  auto b = stl_to_mesh_body(bytes_of(data));
  ASSERT_FALSE(b);
  EXPECT_TRUE(std::holds_alternative<MeshError::File>(b.error().value));
}

TEST(StlRead, CollapsedFacetIsDropped) {
  auto tris = mesh_body_stl_triangles(testing::cube(10));
  StlTriangle extra{};
  // All three corners become (1, 1, 1), a facet without area. The file then holds 13 records, but
  // the body must keep 12 triangles.
  for (int k = 3; k < 12; ++k) {
    extra[k] = 1.0f;
  }
  tris.push_back(extra);
  auto b = stl_to_mesh_body(bytes_of(stl_binary_bytes(tris)));
  ASSERT_TRUE(b);
  EXPECT_EQ(mesh_triangle_count(*b), 12u);
}

TEST(StlRead, NonFiniteCoordinatesAreRefused) {
  auto tris = mesh_body_stl_triangles(testing::cube(10));
  // Index 5 is the z of the record's first corner.
  tris[3][5] = NAN;
  auto b = stl_to_mesh_body(bytes_of(stl_binary_bytes(tris)));
  ASSERT_FALSE(b);
  EXPECT_EQ(mesh_error_fmt(b.error()),
            "špatný format souboru: STL obsahuje neplatné souřadnice (NaN nebo nekonečno)");
}

// Records of the triangles as they are (not simplified), corners rounded to floats.
std::vector<StlTriangle> records_of(const std::vector<std::array<Vec3, 3>>& triangles) {
  std::vector<StlTriangle> out;
  for (const auto& t : triangles) {
    StlTriangle r{};
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        // Corner j, coordinate k lands at 3 + 3j + k, so the y of the third corner is at 10. The
        // normal stays zero.
        r[3 + 3 * j + k] = static_cast<float>(t[j][k]);
      }
    }
    out.push_back(r);
  }
  return out;
}

// The corners of the records widened to doubles, three a triangle, as a list of their own.
std::vector<Vec3> widened_corners(std::span<const StlTriangle> records) {
  std::vector<Vec3> out;
  for (const auto& r : records) {
    for (int j = 0; j < 3; ++j) {
      // Nothing is merged or left out, so corner j of record i is entry 3i + j, and the weld's map
      // can be compared entry by entry.
      out.push_back({r[3 + 3 * j], r[4 + 3 * j], r[5 + 3 * j]});
    }
  }
  return out;
}

TEST(StlRead, OneCornerNotFiniteAnywhereInALargeFileIsRefused) {
  // 43 200 records, written as they are (not simplified), to be read in parts.
  const std::vector<StlTriangle> whole = records_of(mesh_triangle_corners(testing::gridded_box(60)));
  const std::size_t n = whole.size();
  // The untouched file must read first, so that the refusals below can be due only to the one
  // changed float.
  ASSERT_TRUE(stl_to_mesh_body(bytes_of(stl_binary_bytes(whole))));
  for (std::size_t at : {std::size_t{0}, n / 2 + 1, n - 1}) {
    auto tris = whole;
    // The places are records 0, 21601 and 43199, whose remainders by 3 are 0, 1 and 2. The
    // infinity thus falls on the y of the first, second and third corner, at indices 4, 7 and 10.
    tris[at][3 + 3 * (at % 3) + 1] = INFINITY;
    auto b = stl_to_mesh_body(bytes_of(stl_binary_bytes(tris)));
    ASSERT_FALSE(b) << at;
    EXPECT_EQ(b.error(),
              (MeshError{MeshError::Format{"STL obsahuje neplatné souřadnice (NaN nebo nekonečno)"}}));
  }
}

TEST(StlRead, RecordsWeldAsTheirCornersWidenedIntoAList) {
  struct Case {
    const char* name;
    std::vector<StlTriangle> records;
  };
  std::vector<Case> cases;
  // Enough corners for the weld in regions.
  const std::vector<StlTriangle> large =
      records_of(mesh_triangle_corners(testing::gridded_box(110, {-3, 2, 7})));
  cases.push_back({"large", large});
  // A box a few tolerances wide: floats one step apart lie within 1e-9 and merge, some across
  // cell borders, into whichever corner came first.
  std::vector<std::array<Vec3, 3>> scaled = mesh_triangle_corners(testing::gridded_box(6, {0, 0, 0}, 6));
  for (auto& t : scaled) {
    for (auto& p : t) {
      for (double& x : p) {
        x *= 1e-9;
      }
    }
  }
  std::vector<StlTriangle> tiny = records_of(scaled);
  for (std::size_t i = 0; i < tiny.size(); i += 3) {
    // i is a multiple of 3, so the index is 3, 6 or 9: the x of one of the corners. Moving it up
    // by one float step makes copies of a corner that are nearly equal but not the same bits.
    float& c = tiny[i][3 + (i % 9)];
    c = std::nextafter(c, 1.0f);
  }
  cases.push_back({"tiny", tiny});
  // Signed zeros, a collapsed facet and a facet repeated in reverse at the end.
  std::vector<StlTriangle> zeros = records_of(mesh_triangle_corners(testing::cube(10, {-5, 0, -5})));
  for (auto& r : zeros) {
    for (int k = 3; k < 12; ++k) {
      // Only y is zero in this cube, at indices 4, 7 and 10. The even ones turn negative, so the
      // same vertex comes with both signs of zero and still has to weld into one.
      r[k] = r[k] == 0.0f && k % 2 == 0 ? -0.0f : r[k];
    }
  }
  StlTriangle collapsed{};
  collapsed[3] = collapsed[6] = collapsed[9] = 1.0f;
  zeros.push_back(collapsed);
  cases.push_back({"zeros", zeros});
  std::vector<StlTriangle> doubled = zeros;
  StlTriangle back = zeros.front();
  // Swapping the second and third corners turns the facet over. Each of its three edges then
  // belongs to three facets, so the mesh is no longer a closed surface.
  std::swap_ranges(back.begin() + 6, back.begin() + 9, back.begin() + 9);
  doubled.push_back(back);
  cases.push_back({"not closed", doubled});
  // A large file whose facets are met far from their neighbours.
  std::vector<StlTriangle> shuffled = large;
  for (std::size_t i = 0; i < shuffled.size(); ++i) {
    // Swaps keep each record exactly once, and the fixed step makes the order the same on each
    // run. With 145 200 records, i = 19 trades places with 150461 - 145200 = 5261.
    std::swap(shuffled[i], shuffled[(i * 7919) % shuffled.size()]);
  }
  cases.push_back({"shuffled", shuffled});
  // So many distinct corners that they are welded in regions too.
  cases.push_back({"larger", records_of(mesh_triangle_corners(testing::gridded_box(210, {1, -4, 2})))});
  // Along z in nanometres: p (1.5) matches q (2.4), the first within the tolerance; u (0.6) comes
  // later, within it of p but not of q, in a cell searched before q's, so p's copies after u
  // match u, and its copy before u matches q.
  const auto nm = [](float z) { return z * 1e-9f; };
  // p lies 0.9 from both q and u, while q and u are 1.8 apart, against a tolerance of 1. A weld
  // that reused its first answer for later corners equal to p would send them to q, and so differ
  // from one that searches anew each time.
  const std::vector<StlTriangle> later = {
      {0, 0, 0, 0, 0, nm(2.4f), 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, nm(1.5f), 1, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 1, 0, 0, 0, nm(1.5f), 0, 0, 1}, {0, 0, 0, 0, 0, nm(0.6f), 0, 1, 0, 0, 0, 1},
      {0, 0, 0, 0, 0, nm(1.5f), 0, 1, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, nm(1.5f), 0, 0, nm(2.4f)},
  };
  cases.push_back({"a copy after a nearer position", later});
  const auto expect_same = [](const MeshResult<SolidMesh>& a, const MeshResult<SolidMesh>& b,
                              const std::string& what) {
    // ASSERT leaves only this lambda, so after a mismatch here the rest of the case still runs.
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (a) {
      EXPECT_EQ(a->positions, b->positions) << what;
      EXPECT_EQ(a->triangles, b->triangles) << what;
    } else {
      EXPECT_EQ(a.error(), b.error()) << what;
    }
  };
  for (const auto& c : cases) {
    const std::string bytes = stl_binary_bytes(c.records);
    const std::vector<Vec3> corners = widened_corners(c.records);
    // 96 is the header of 84 bytes plus the 12 of the first normal, so corner j of record i starts
    // at 96 + 50i + 12j; corner 1 of record 2 is at 208. As 50 is not a multiple of 4, the floats
    // of neighbouring records cannot all be aligned. The view points into bytes, which must
    // outlive it.
    const FloatCornerRecords view{bytes_of(bytes).data() + 96, c.records.size(), 50};
    const Welded from_records = weld_vertices(view, 1e-9);
    const Welded from_list = weld_vertices(corners, 1e-9);
    // The map and the positions are compared on their own first, so a difference in the weld shows
    // before later steps can hide it.
    EXPECT_EQ(from_records.map, from_list.map) << c.name;
    EXPECT_EQ(from_records.positions, from_list.positions) << c.name;
    // The lists made of the records, whole and taken in chunks that cut records anywhere (the
    // header too), are those of the list, before any check of the solid.
    const MeshResult<SolidMesh> listed_lists = weld_soup(corners);
    expect_same(stl_welded(bytes_of(bytes)), listed_lists, c.name);
    BinaryStlWeld chunked;
    const std::size_t sizes[] = {1, 49, 50, 51, 4103};
    // The body uses the size at k before the increment moves on, so the chunks meet without gaps.
    // The cuts fall at 1, 50, 100, 151 and 4254; a full round is 4 bytes more than a multiple of
    // 50, so later rounds cut the records at other places.
    for (std::size_t at = 0, k = 0; at < bytes.size(); at += sizes[k++ % std::size(sizes)]) {
      chunked.take(bytes_of(bytes).subspan(at, std::min(sizes[k % std::size(sizes)], bytes.size() - at)));
    }
    expect_same(std::move(chunked).finish(), listed_lists, std::string(c.name) + " in chunks");
    const auto read = stl_to_mesh_body(bytes_of(bytes));
    const auto listed = mesh_body_from_soup(corners);
    ASSERT_EQ(read.has_value(), listed.has_value()) << c.name;
    // For input that is no solid, both ways must fail with the same error, and there is no body to
    // compare.
    if (!read) {
      EXPECT_EQ(read.error(), listed.error()) << c.name;
      continue;
    }
    EXPECT_EQ(read->solid.mesh().positions, listed->solid.mesh().positions) << c.name;
    EXPECT_EQ(read->solid.mesh().triangles, listed->solid.mesh().triangles) << c.name;
    // Comparing the bits demands the same volume to the last digit, where EXPECT_DOUBLE_EQ would
    // let a few float steps pass. It holds only if both meshes have the same order too.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(mesh_volume(*read)),
              std::bit_cast<std::uint64_t>(mesh_volume(*listed)))
        << c.name;
  }
}

TEST(StlRead, TheReaderRefusesCornersThatAreNotFinite) {
  const std::string refused = "STL obsahuje neplatné souřadnice (NaN nebo nekonečno)";
  auto binary_with = [](float value) {
    auto tris = mesh_body_stl_triangles(testing::cube(10));
    // Index 10 is the y of the third corner.
    tris[7][10] = value;
    return stl_binary_bytes(tris);
  };
  auto ascii_with = [](std::string_view word) {
    std::string s = cube_ascii();
    const auto at = s.find("vertex ") + 7;
    // The word replaces the x of the first vertex, up to the next space. replace returns a
    // reference to s, but the lambda's deduced return type is a plain string, so the caller gets a
    // copy.
    return s.replace(at, s.find(' ', at) - at, word);
  };
  struct Case {
    const char* what;
    std::string data;
    bool finite;
  };
  const Case cases[] = {
      {"binary NaN", binary_with(NAN), false},
      {"binary +inf", binary_with(INFINITY), false},
      {"binary -inf", binary_with(-INFINITY), false},
      {"ASCII inf", ascii_with("inf"), false},
      {"ASCII -Infinity", ascii_with("-Infinity"), false},
      {"ASCII nan", ascii_with("NaN"), false},
      // Far, but a number: the view has to cope with it, the reader keeps it.
      {"binary 1e30", binary_with(1e30f), true},
      {"ASCII 1e30", ascii_with("1e30"), true},
  };
  for (const auto& c : cases) {
    auto m = read_stl(bytes_of(c.data));
    if (c.finite) {
      ASSERT_TRUE(m) << c.what << ": " << m.error();
      EXPECT_TRUE(std::ranges::any_of(m->vertices, [](const auto& v) {
        // The ASCII case puts the number in x and the binary case in y, so either may hold it.
        return v[0] == 1e30f || v[1] == 1e30f;
      })) << c.what;
      continue;
    }
    // A read that wrongly succeeds yields a placeholder text, so the failure message shows it
    // instead of an error being taken from a good result.
    EXPECT_EQ(m ? std::string("(přečteno)") : m.error(), refused) << c.what;
    auto b = stl_to_mesh_body(bytes_of(c.data));
    ASSERT_FALSE(b) << c.what;
    EXPECT_EQ(mesh_error_fmt(b.error()), "špatný format souboru: " + refused) << c.what;
  }
}

TEST(StlRead, MalformedFilesAreFileErrors) {
  struct Case {
    std::string data;
    const char* text;
  };
  // Five records are left, 84 + 250 = 334 bytes, while the count still says 12, which would need
  // 684. The x makes sure the header cannot begin with "solid".
  std::string truncated = cube_binary().substr(0, 84 + 50 * 5);
  truncated[0] = 'x';
  const Case cases[] = {
      {"", "chyba souboru: binární STL je kratší než hlavička (0 z 84 bajtů)"},
      {truncated, "chyba souboru: binární STL: 12 trojúhelníků se nevejde do souboru o 334 bajtech"},
      {"solid x\nfacet normal 0 0 0\nouter loop\nvertex 0 0 zero\n",
       "chyba souboru: ASCII STL: na řádku 4 je špatné číslo"},
      {"solid x\nfacet normal 0 0 0\nloop\n", "chyba souboru: ASCII STL: na řádku 3 chybí slovo outer"},
  };
  for (const auto& c : cases) {
    auto b = stl_to_mesh_body(bytes_of(c.data));
    ASSERT_FALSE(b);
    EXPECT_EQ(mesh_error_fmt(b.error()), c.text);
  }
  // A single well-formed facet: the file itself is readable, so the error has to come from the
  // check that the solid is closed.
  std::vector<StlTriangle> open = {{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}};
  auto b = stl_to_mesh_body(bytes_of(stl_binary_bytes(open)));
  ASSERT_FALSE(b);
  EXPECT_EQ(mesh_error_fmt(b.error()), "mesh není uzavřený: manifold3d status: NotManifold");
}

TEST(StlRead, TheReadInChunksRefusesAsTheWholeRead) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  std::string past_limit(84, '\0');
  const std::uint32_t count = kMaxStlTriangles + 1;
  // The count is copied in the byte order of the host, while the file holds its low byte first, so
  // this works on a little-endian machine.
  std::memcpy(past_limit.data() + 80, &count, 4);
  auto tris = mesh_body_stl_triangles(testing::cube(10));
  // The last float of the last record, at bytes 678 to 681 of 684, so the bad value turns up only
  // at the very end.
  tris[11][11] = NAN;
  const Case cases[] = {
      // Refused by its header alone: no record of it needs to come.
      {"count past the limit", past_limit,
       "chyba souboru: STL má 20000001 trojúhelníků, víc než dovolených 20000000"},
      {"not finite in the last record", stl_binary_bytes(tris),
       "špatný format souboru: STL obsahuje neplatné souřadnice (NaN nebo nekonečno)"},
      {"header cut short", std::string(10, 'x'),
       "chyba souboru: binární STL je kratší než hlavička (10 z 84 bajtů)"},
  };
  for (const Case& c : cases) {
    BinaryStlWeld weld;
    // Seven bytes are less than a record and not a multiple of 4, so records and floats are split
    // between calls. A refusal is read from finish, even when the header already decided it; the
    // 10-byte header comes as 7 + 3 and can be known to be short only there.
    for (std::size_t at = 0; at < c.bytes.size(); at += 7) {
      weld.take(bytes_of(c.bytes).subspan(at, std::min<std::size_t>(7, c.bytes.size() - at)));
    }
    const auto welded = std::move(weld).finish();
    ASSERT_FALSE(welded) << c.name;
    EXPECT_EQ(mesh_error_fmt(welded.error()), c.text) << c.name;
  }
}

TEST(StlWrite, RecordsAndLayout) {
  MeshGL64 m;
  // Four numbers a vertex: the position and an extra 9 that must not reach the records.
  m.num_prop = 4;
  m.vert_properties = {0, 0, 0, 9, 2, 0, 0, 9, 0, 2, 0, 9, 1, 0, 0, 9};
  // The second triangle, (0,0,0), (2,0,0), (1,0,0), lies on a line, so its normal must be zeros
  // and not NaN. The 7 left over makes no full triangle and has to be ignored; as an index it
  // would be out of range.
  m.tri_verts = {0, 1, 2, 0, 1, 3, 7};
  auto t = mesh_gather_triangle_vertices(m);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (StlTriangle{0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0}));
  EXPECT_EQ((std::array<float, 3>{t[1][0], t[1][1], t[1][2]}), (std::array<float, 3>{0, 0, 0}));

  EXPECT_EQ(stl_binary_bytes({}), std::string(84, '\0'));
  std::string one = stl_binary_bytes(t);
  ASSERT_EQ(one.size(), 84u + 100);
  // The count's low byte comes first. The check below covers the two bytes that close the first
  // record, after its 48 bytes of floats.
  EXPECT_EQ(one[80], 2);
  EXPECT_EQ(one.substr(84 + 48, 2), std::string(2, '\0'));
}

TEST(StlWrite, FileReadsBackAndAgreesWithAdmesh) {
  testing::TempDir dir;
  // The cylinder reaches from z = -5 to 15, past both faces of the box, so no faces coincide in
  // the cut. The 32-sided hole removes about 28.09 × 5 = 140.5 of 2000, leaving about 1859.5.
  auto body = mesh_difference(testing::box({-10, -10, 0}, {10, 10, 5}),
                              mesh_translate(testing::cylinder(3, 20, 32), {0, 0, -5}));
  ASSERT_TRUE(body);
  auto path = dir / "díl.stl";
  ASSERT_TRUE(write_stl(path, mesh_body_stl_triangles(*body)));
  std::string data = testing::read_file(path);
  auto back = stl_to_mesh_body(bytes_of(data));
  ASSERT_TRUE(back);
  // The file stores floats, so the corners come back rounded and the volume can only be near.
  EXPECT_NEAR(mesh_volume(*back), mesh_volume(*body), 1e-3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left

  // This needs the admesh program on the machine. Its error output is joined to the rest, so a
  // failed run shows in the message of the assertion below.
  std::string out = testing::run_command("admesh '" + path.string() + "' 2>&1");
  std::smatch m;
  // The pattern takes no minus sign, so a mesh written inside out, with a negative volume, would
  // not match.
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Volume\s*:\s*([0-9.]+))"))) << out;
  EXPECT_NEAR(std::stod(m[1]), mesh_volume(*body), 1e-2);
}

TEST(StlWrite, MissingFolderIsAFileError) {
  // Even with no triangles to write, the missing folder must come back as an error value.
  auto r = write_stl("/nonexistent-kovra-folder/x.stl", {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<MeshError::File>(r.error().value));
}

} // namespace
} // namespace kovra::mesh
