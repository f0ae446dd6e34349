// STEP files and BRep text, written and read back.
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepTools.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>

namespace kovra::occt {
namespace {

namespace fs = std::filesystem;
using test::box;
using test::cylinder;
using test::must;

class Exchange : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kovra-occt-exchange-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Exchange, StepRoundTripOfABox) {
  ShapeHandle b = box(10, 20, 30);
  ASSERT_TRUE(shape_step_write(b, path("box.step")));
  EXPECT_EQ(files(), std::vector<std::string>{"box.step"}); // no temporary sibling left
  ShapeHandle back = must(shape_step_read(path("box.step")));
  ASSERT_TRUE(back);
  EXPECT_NEAR(shape_volume(back), 6000, 1e-6);
  EXPECT_EQ(shape_face_count(back), 6);
  EXPECT_TRUE(shape_face_origins(back).empty());

  // Writing again replaces the file as a whole.
  ShapeHandle bigger = box(10, 20, 40);
  ASSERT_TRUE(shape_step_write(bigger, path("box.step")));
  EXPECT_EQ(files(), std::vector<std::string>{"box.step"});
  EXPECT_NEAR(shape_volume(must(shape_step_read(path("box.step")))), 8000, 1e-6);
}

TEST_F(Exchange, StepBytesHeldInMemory) {
  ShapeHandle b = box(1, 2, 3);
  ASSERT_TRUE(shape_step_write(b, path("b.step")));
  const std::string bytes = read_file(path("b.step"));
  const auto leftovers = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
      n += e.path().filename().string().starts_with("kovra-step-");
    }
    return n;
  };
  const int before = leftovers();
  ShapeHandle back = must(shape_step_read_bytes(bytes));
  ASSERT_TRUE(back);
  EXPECT_NEAR(shape_volume(back), 6, 1e-9);
  EXPECT_EQ(leftovers(), before); // the temporary file is gone
  const auto garbage = shape_step_read_bytes(std::string("not a step file"));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "STEP nejde přečíst");
}

TEST_F(Exchange, TwoRootsReadAsOneCompound) {
  ShapeHandle a = box(1, 1, 1);
  ShapeHandle b = box(1, 1, 1, 5, 0, 0);
  {
    STEPControl_Writer writer;
    writer.Transfer(a->shape, STEPControl_AsIs);
    writer.Transfer(b->shape, STEPControl_AsIs);
    ASSERT_EQ(writer.Write(path("two.step").c_str()), IFSelect_RetDone);
  }
  ShapeHandle both = must(shape_step_read(path("two.step")));
  ASSERT_TRUE(both);
  EXPECT_EQ(shape_solid_count(both), 2);
  EXPECT_NEAR(shape_volume(both), 2, 1e-9);
}

TEST_F(Exchange, InchFileIsConvertedToMillimetresOnce) {
  // A file whose numbers are inches: the kernel's writer labels its numbers with the unit it is
  // told and writes them as they are, so a 1 × 2 × 3 box becomes a 1 × 2 × 3 inch part.
  ShapeHandle b = box(1, 2, 3);
  {
    STEPControl_Writer writer; // registers the translator's parameters
    ASSERT_TRUE(Interface_Static::SetCVal("write.step.unit", "INCH"));
    writer.Transfer(b->shape, STEPControl_AsIs);
    const auto status = writer.Write(path("inch.step").c_str());
    Interface_Static::SetCVal("write.step.unit", "MM");
    ASSERT_EQ(status, IFSelect_RetDone);
  }
  const std::string text = read_file(path("inch.step"));
  ASSERT_NE(text.find("'INCH'"), std::string::npos);
  ASSERT_NE(text.find("CARTESIAN_POINT('',(0.,0.,3.))"), std::string::npos);
  ShapeHandle back = must(shape_step_read(path("inch.step")));
  ASSERT_TRUE(back);
  const double mm3 = 25.4 * 50.8 * 76.2;
  EXPECT_NEAR(shape_volume(back), mm3, 1e-9 * mm3);
  const std::vector<double> bb = shape_bounding_box_tight(back);
  ASSERT_EQ(bb.size(), 6u);
  EXPECT_NEAR(bb[3] - bb[0], 25.4, 1e-9);
  EXPECT_NEAR(bb[5] - bb[2], 76.2, 1e-9);
}

TEST_F(Exchange, SampleStepPartsReadToValidSolids) {
  for (const char* name : {"linkrods.step", "screw.step"}) {
    const std::string p = std::string(KOVRA_OCCT_SAMPLES_DIR) + "/" + name;
    ASSERT_TRUE(fs::exists(p)) << p << " (package occt-misc)";
    ShapeHandle part = must(shape_step_read(p));
    ASSERT_TRUE(part) << name;
    EXPECT_TRUE(shape_is_valid(part)) << name;
    EXPECT_GT(shape_solid_count(part), 0) << name;
    EXPECT_GT(shape_volume(part), 0) << name;
  }
}

TEST_F(Exchange, StepErrors) {
  ShapeHandle b = box(1, 1, 1);
  // A folder that does not exist, and a "folder" that is a regular file.
  const auto missing_dir = shape_step_write(b, path("no/such/folder/b.step"));
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error(), "STEP nejde zapsat");
  std::ofstream(path("plain")) << "x";
  const auto not_a_dir = shape_step_write(b, path("plain/b.step"));
  ASSERT_FALSE(not_a_dir);
  EXPECT_EQ(not_a_dir.error(), "STEP nejde zapsat");

  const auto missing = shape_step_read(path("missing.step"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "STEP nejde přečíst");
  std::ofstream(path("junk.step")) << "hello";
  const auto junk = shape_step_read(path("junk.step"));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), "STEP nejde přečíst");
}

TEST_F(Exchange, StepWithoutGeometry) {
  std::ofstream(path("empty.step"))
      << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
         "FILE_NAME('empty','2024-01-01T00:00:00',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
         "#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
  const auto r = shape_step_read(path("empty.step"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "výsledek je prázdný tvar");
}

// Records the reader cannot fill as they stand never reach the translator (it dereferences what
// they leave empty): a box written by the kernel, damaged one record at a time, and the files
// of tests/data that crashed it. Each fails with the bridge's text, none crashes.
TEST_F(Exchange, DamagedStepRecordsAreRefused) {
  ASSERT_TRUE(shape_step_write(box(20, 20, 10), path("box.step")));
  const std::string sound = read_file(path("box.step"));
  std::smatch direction;
  ASSERT_TRUE(std::regex_search(sound, direction, std::regex(R"((#\d+) = DIRECTION)")));
  struct Case {
    const char* what;
    std::string pattern;
    std::string replacement;
  };
  const Case cases[] = {
      {"a coordinate that is not a number", R"(CARTESIAN_POINT\('',\(0\.,0\.,0\.\)\))",
       "CARTESIAN_POINT('',(0.,'a',0.))"},
      {"a placement whose point is a direction", R"(AXIS2_PLACEMENT_3D\('',#\d+,)",
       "AXIS2_PLACEMENT_3D(''," + direction[1].str() + ","},
      {"a reference to no record", R"(ADVANCED_FACE\('',\(#\d+\))", "ADVANCED_FACE('',(#999999)"},
      {"an argument missing", R"(MANIFOLD_SOLID_BREP\('',#\d+\))", "MANIFOLD_SOLID_BREP('')"},
      {"a syntax error inside a list", R"(CLOSED_SHELL\('',\(#\d+,)", "CLOSED_SHELL('',(#1#2,"},
      // The kernel's parser took each of the next three for a record it never makes and crashed.
      {"an argument left out before a nested list", R"(MANIFOLD_SOLID_BREP\('',#\d+\))",
       "MANIFOLD_SOLID_BREP('',X((,(#1))))"},
      {"the same in nested lists", R"(MANIFOLD_SOLID_BREP\('',#\d+\))", "MANIFOLD_SOLID_BREP(((,())))"},
      {"a bare word in a typed argument's list", R"(MANIFOLD_SOLID_BREP\('',#\d+\))",
       "MANIFOLD_SOLID_BREP('',X((In,(#1))))"},
      {"a list's first argument left out", R"(CLOSED_SHELL\('',\(#\d+,)", "CLOSED_SHELL('',(,"},
      {"an enumeration without its closing dot", R"(,\.F\.\))", ",.F)"},
  };
  for (const Case& c : cases) {
    const std::string damaged = std::regex_replace(sound, std::regex(c.pattern), c.replacement,
                                                   std::regex_constants::format_first_only);
    ASSERT_NE(damaged, sound) << c.what;
    std::ofstream(path("damaged.step"), std::ios::binary) << damaged;
    const auto r = shape_step_read(path("damaged.step"));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), "STEP data jsou poškozená") << c.what;
  }
  int files = 0;
  for (const auto& entry : fs::directory_iterator(KOVRA_OCCT_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".step")
      continue;
    ++files;
    const auto r = shape_step_read(entry.path().string());
    ASSERT_FALSE(r) << entry.path();
    EXPECT_EQ(r.error(), "STEP data jsou poškozená") << entry.path();
  }
  EXPECT_GT(files, 0);
}

// Records that contain themselves, directly or through others, and chains of records deep enough
// to overflow the stack: the kernel follows both by recursion (its reader's check and its
// translator), so each is refused before the kernel parses the file. Every cycle below crashed or
// hung the kernel. Each case damages a box written by the kernel: `pattern` is replaced once by
// `replacement`, and `added` (with the same match's groups) goes after the other records. The
// file of tests/data that crashed the reader has a cycle only as the reader resolves it: an
// unresolved name there is bound to the record at that position.
TEST_F(Exchange, StepReferenceCyclesAndDeepChainsAreRefused) {
  ASSERT_TRUE(shape_step_write(box(20, 20, 10), path("box.step")));
  const std::string sound = read_file(path("box.step"));
  const auto damage = [&](const std::string& pattern, const std::string& replacement,
                          const std::string& added, bool added_first = false) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(sound, match, std::regex(pattern))) << pattern;
    std::string out = match.prefix().str() + match.format(replacement) + match.suffix().str();
    out.insert(added_first ? out.find("DATA;\n") + 6 : out.rfind("ENDSEC;"), match.format(added));
    return out;
  };
  const auto read = [&](const std::string& text) {
    std::ofstream(path("damaged.step"), std::ios::binary) << text;
    return shape_step_read(path("damaged.step"));
  };
  struct Case {
    const char* what;
    std::string pattern;
    std::string replacement;
    std::string added;
  };
  const Case cases[] = {
      {"an oriented edge that is its own edge", R"((#\d+) = ORIENTED_EDGE\('',\*,\*,#\d+,)",
       "$1 = ORIENTED_EDGE('',*,*,$1,", ""},
      {"two oriented edges, each the other's edge", R"(ORIENTED_EDGE\('',\*,\*,#\d+,)",
       "ORIENTED_EDGE('',*,*,#900001,",
       "#900001 = ORIENTED_EDGE('',*,*,#900002,.T.);\n#900002 = ORIENTED_EDGE('',*,*,#900001,.F.);\n"},
      {"a closed shell oriented over itself (the kernel looped)", R"(MANIFOLD_SOLID_BREP\('',#\d+\))",
       "MANIFOLD_SOLID_BREP('',#900001)", "#900001 = ORIENTED_CLOSED_SHELL('',*,#900001,.T.);\n"},
      {"a trimmed curve of itself", R"((#\d+) = LINE\('',#\d+,#\d+\))",
       "$1 = TRIMMED_CURVE('',$1,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(10.)),.T.,.PARAMETER.)", ""},
      {"a surface curve on itself", R"((#\d+) = SURFACE_CURVE\('',#\d+,)", "$1 = SURFACE_CURVE('',$1,", ""},
      {"an offset surface of itself", R"((#\d+) = PLANE\('',#\d+\))", "$1 = OFFSET_SURFACE('',$1,1.,.F.)",
       ""},
      {"a trimmed surface of itself", R"((#\d+) = PLANE\('',#\d+\))",
       "$1 = RECTANGULAR_TRIMMED_SURFACE('',$1,0.,1.,0.,1.,.T.,.T.)", ""},
      {"a representation that maps itself in",
       R"((#\d+) = ADVANCED_BREP_SHAPE_REPRESENTATION\('',\((#\d+),(#\d+)\),)",
       "$1 = ADVANCED_BREP_SHAPE_REPRESENTATION('',($2,$3,#900001),",
       "#900001 = MAPPED_ITEM('',#900002,$2);\n#900002 = REPRESENTATION_MAP($2,$1);\n"},
  };
  for (const Case& c : cases) {
    const auto r = read(damage(c.pattern, c.replacement, c.added));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), "STEP data jsou poškozená") << c.what;
  }

  // A chain of trimmed curves, each over the next, down to the edge's own line: written root
  // first after the other records, or deepest first before them. Well within the bound it reads
  // to the same box; as long as the bound, the chain with the records above it is too deep.
  const auto chain = [&](std::size_t curves, bool deepest_first) {
    std::vector<std::string> records;
    for (std::size_t i = 0; i < curves; ++i) {
      const std::string basis = i + 1 < curves ? "#" + std::to_string(900001 + i) : "$2";
      records.push_back("#" + std::to_string(900000 + i) + " = TRIMMED_CURVE(''," + basis +
                        ",(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(10.)),.T.,.PARAMETER.);\n");
    }
    if (deepest_first) {
      std::reverse(records.begin(), records.end());
    }
    std::string added;
    for (const std::string& r : records) {
      added += r;
    }
    return damage(R"((#\d+) = SURFACE_CURVE\('',(#\d+),)", "$1 = SURFACE_CURVE('',#900000,", added,
                  deepest_first);
  };
  for (const bool deepest_first : {false, true}) {
    const auto deep = read(chain(kStepMaxReferenceDepth - 50, deepest_first));
    ASSERT_TRUE(deep) << deep.error();
    EXPECT_NEAR(shape_volume(*deep), 4000, 1e-6);
    const auto deeper = read(chain(kStepMaxReferenceDepth, deepest_first));
    ASSERT_FALSE(deeper) << deepest_first;
    EXPECT_EQ(deeper.error(), "STEP data jsou poškozená") << deepest_first;
  }
}

TEST(BRep, RoundTripKeepsElementIds) {
  ShapeHandle plate = box(20, 20, 10);
  ShapeHandle pin = cylinder(10, 10, -1, 0, 0, 1, 5, 12);
  ShapeHandle part = must(shape_boolean(plate, pin, kBooleanCut, false));
  const auto text = shape_brep_write(part);
  ASSERT_TRUE(text);
  ShapeHandle back = must(shape_brep_read(*text));
  ASSERT_TRUE(back);
  ASSERT_EQ(shape_face_count(back), shape_face_count(part));
  ASSERT_EQ(shape_edge_count(back), shape_edge_count(part));
  ASSERT_EQ(shape_vertex_count(back), shape_vertex_count(part));
  EXPECT_TRUE(shape_face_origins(back).empty());
  // The text keeps numbers to their last bits or nearly so: compare to 1e-9.
  const auto near = [](const Vec3& a, const Vec3& b) {
    return std::abs(a[0] - b[0]) < 1e-9 && std::abs(a[1] - b[1]) < 1e-9 && std::abs(a[2] - b[2]) < 1e-9;
  };
  const auto centroid = [](const FaceInfo& info) {
    return std::visit([](const auto& i) { return i.centroid; }, info);
  };
  for (int f = 1; f <= shape_face_count(part); ++f) {
    const auto a = shape_face_info(back, f);
    const auto b = shape_face_info(part, f);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->index(), b->index()) << f;
    EXPECT_TRUE(near(centroid(*a), centroid(*b))) << f;
    EXPECT_EQ(shape_face_edge_ids(back, f), shape_face_edge_ids(part, f)) << f;
  }
  for (int v = 1; v <= shape_vertex_count(part); ++v) {
    EXPECT_TRUE(near(*shape_vertex_point(back, v), *shape_vertex_point(part, v))) << v;
  }
}

// The text of a solid must not depend on whether it was just made or read back from its text:
// a document opened and saved again unchanged must give the bytes of its file. Directions that a
// rotation left a unit in the last place off, zeros of either sign and the kernel's record of
// which faces it has checked all differ between the two unless the writer settles them.
TEST(BRep, TextOfASolidReadBackIsTheTextItWasReadFrom) {
  constexpr double pi = std::numbers::pi;
  const double c = std::cos(pi / 6), s = std::sin(pi / 6);
  const double turn_about_z[] = {c, s, 0, -s, c, 0, 0, 0, 1, 3, -2, 1};
  const double axis[] = {0, 0, 0, 1, 1, 1, 4, 10};
  const double torus[] = {1, 2, 3, 0, 1, 1, 10, 2};
  const double sphere[] = {0, 0, 0, 5};
  struct Case {
    const char* name;
    ShapeHandle shape;
    double volume; // its closed form, 0 where there is none
  };
  ShapeHandle plate = box(20, 20, 10);
  ShapeHandle pin = cylinder(10, 10, -1, 0, 0, 1, 5, 12);
  ShapeHandle tilted = must(shape_make_primitive(1, axis));
  // The kernel's update of a face's end points on its curves marks the face checked.
  ShapeHandle updated = box(20, 30, 40);
  BRepTools::Update(occt_deref(updated).shape);
  Case cases[] = {
      {"box", box(20, 30, 40, -5, -5, -5), 24000},
      {"box with its faces checked", std::move(updated), 24000},
      {"plate with a hole", must(shape_boolean(plate, pin, kBooleanCut, false)), 4000 - pi * 25 * 10},
      {"cylinder on a slanted axis", must(shape_make_primitive(1, axis)), pi * 16 * 10},
      {"slanted cylinder cut from a box", must(shape_boolean(box(10, 10, 10), tilted, kBooleanCut, false)),
       0},
      {"box turned about z", must(shape_move_by_matrix(box(20, 30, 40), turn_about_z)), 24000},
      {"sphere", must(shape_make_primitive(3, sphere)), 4.0 / 3 * pi * 125},
      {"torus on a slanted axis", must(shape_make_primitive(4, torus)), 2 * pi * pi * 10 * 4},
      // Sides of 14 between the roundings, quarter cylinders along the edges, eighth spheres at the
      // corners.
      {"rounded cube", fixtures::filleted_cube(),
       14 * 14 * 14 + 6 * 14 * 14 * 3 + 12 * 14 * pi * 9 / 4 + 8 * pi * 27 / 6},
  };
  const std::regex signed_zero(R"((^|\s)-0(\s|$))");
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.shape);
    const auto text = shape_brep_write(k.shape);
    ASSERT_TRUE(text) << text.error();
    EXPECT_FALSE(std::regex_search(*text, signed_zero));
    // Read back and written again, three times over: the same text each time, a valid solid of
    // the same volume.
    std::string current = *text;
    for (int round = 1; round <= 3; ++round) {
      ShapeHandle back = must(shape_brep_read(current));
      ASSERT_TRUE(back);
      EXPECT_TRUE(shape_is_valid(back)) << round;
      const double volume = shape_volume(back);
      EXPECT_NEAR(volume, shape_volume(k.shape), 1e-9 * volume) << round;
      if (k.volume > 0) {
        EXPECT_NEAR(volume, k.volume, 1e-6 * k.volume) << round;
      }
      const auto again = shape_brep_write(back);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(*again, *text) << round;
      current = *again;
    }
  }
}

TEST(BRep, ErrorsAsTable) {
  const auto invalid_text = shape_brep_write(fixtures::invalid_solid());
  ASSERT_TRUE(invalid_text);
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"", "BRep data neobsahují tvar"},
      {"nothing to see here", "BRep data neobsahují tvar"},
      {*invalid_text, "BRep data neobsahují platný tvar"},
  };
  for (const Case& c : cases) {
    const auto r = shape_brep_read(c.bytes);
    ASSERT_FALSE(r);
    // The kernel may refuse foreign text itself; then its message comes labelled.
    if (!r.error().starts_with("čtení BRep: ")) {
      EXPECT_EQ(r.error(), c.expected);
    }
  }
  EXPECT_EQ(shape_brep_read("").error(), "BRep data neobsahují tvar");
  EXPECT_EQ(shape_brep_read(*invalid_text).error(), "BRep data neobsahují platný tvar");
}

} // namespace
} // namespace kovra::occt
