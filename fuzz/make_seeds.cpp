// Writes the seed corpus of every harness with the project's own writers:
//   make_seeds <folder>   →   <folder>/<harness>/<seed>
// A document with a few steps saved by the real evaluator (so its cache holds outputs) gives the
// document file, its "document.json" and its cache index; shapes of the bridge give kernel text
// and STEP; a mesh gives STL and 3MF; a small sketch gives its stored JSON; the cached outputs of
// the saved document give the engine's cache entries (their exact bodies with the triangulation
// they were shown with, and once without it). Small kernel texts of one record each, alone
// and in place of a cached body's text, lead the fuzzer to the reader of every kind of curve and
// surface.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/src/threemf.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/step_reader.hpp"
#include "kovra-occt/tests/support/brep_records.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

#include <zip.h>

namespace fs = std::filesystem;

namespace {

int failures = 0;

void put(const fs::path& folder, const std::string& harness, const std::string& name,
         std::string_view bytes) {
  fs::create_directories(folder / harness);
  std::ofstream(folder / harness / name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
void put(const fs::path& folder, const std::string& harness, const std::string& name,
         const std::vector<std::uint8_t>& bytes) {
  put(folder, harness, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
void fail(std::string_view what, std::string_view why) {
  std::cerr << "make_seeds: " << what << ": " << why << "\n";
  ++failures;
}

// Where a cached body's kernel text starts in its entry.
constexpr std::string_view kBrepData = "\"kind\":\"brep\",\"data\":\"";

// The entry with the kernel text of its first body replaced, as the entry's JSON writes it.
std::string with_brep_data(const std::string& entry, std::string_view brep) {
  const std::size_t start = entry.find(kBrepData) + kBrepData.size();
  std::size_t end = start;
  while (end < entry.size() && entry[end] != '"')
    end += entry[end] == '\\' ? 2 : 1;
  if (end >= entry.size())
    return {};
  // The string between its quotes, replaced together with them.
  std::string out = entry.substr(0, start - 1);
  kovra::core::append_json_string(out, brep);
  return out + entry.substr(end + 1);
}

// The entry without the triangulation member of its first body (it holds numbers only, so its
// end is where its brackets close); empty when there is none.
std::string without_display(const std::string& entry) {
  constexpr std::string_view kMember = ",\"display\":";
  const std::size_t at = entry.find(kMember);
  if (at == std::string::npos)
    return {};
  int depth = 0;
  for (std::size_t i = at + kMember.size(); i < entry.size(); ++i) {
    depth += entry[i] == '{' || entry[i] == '[' ? 1 : entry[i] == '}' || entry[i] == ']' ? -1 : 0;
    if (depth == 0)
      return entry.substr(0, at) + entry.substr(i + 1);
  }
  return {};
}

kovra::sketch::SketchData sample_sketch() {
  using namespace kovra::sketch;
  SketchData s;
  s.entities.push_back({geom::Point{{0, 0}}, false});
  s.entities.push_back({geom::Point{{40, 0}}, false});
  s.entities.push_back({geom::Point{{40, 25}}, false});
  s.entities.push_back({geom::Line{1, 2}, false});
  s.entities.push_back({geom::Line{2, 3}, true});
  s.entities.push_back({geom::Circle{3, 5.0}, false});
  s.entities.push_back({geom::Arc{1, 2, 3}, false});
  s.entities.push_back({geom::Spline{{1, 2, 3}}, false});
  s.entities.push_back({geom::Deleted{}, false});
  s.constraints.push_back({con::Horizontal{4}, std::nullopt, false});
  s.constraints.push_back({con::Coincident{1, 0}, std::nullopt, false});
  s.constraints.push_back({con::Diameter{6, 10.0}, Vec2{50, 30}, false});
  s.constraints.push_back({con::Diameter{6, std::string("prumer")}, std::nullopt, true});
  s.texts.push_back({{5, 5}, 4.0, 15.0, "Kovra 1", "Arial"});
  return s;
}

void document_seeds(const fs::path& out) {
  using namespace kovra::doc;
  auto doc = doc_new(kovra::eval::make_step_evaluator(0.05));
  (void)doc_commit(*doc, [](Recipe& r) -> std::expected<void, std::string> {
    r = test::make_recipe({test::make_step(1, test::box_kind("20"), "Kvádr"),
                           test::make_step(2, test::box_kind("a * 2 + 1"), "Druhý kvádr"),
                           test::make_step(3, test::sketch_kind(), "Skica")},
                          {test::mm_param("a", "5"), test::mm_param("b", "a + 3 mm")});
    return {};
  });
  auto saved = save_document(*doc, 3);
  if (!saved) {
    fail("document", saved.error());
    return;
  }
  put(out, "open_kovra", "three_steps.kovra", *saved);
  auto empty = doc_new(kovra::eval::make_step_evaluator(0.05));
  if (auto bytes = save_document(*empty, 1))
    put(out, "open_kovra", "empty.kovra", *bytes);
  auto archive = OpenedZip::open(*saved);
  if (!archive) {
    fail("document archive", archive.error());
    return;
  }
  for (const auto& [entry, harness] :
       {std::pair{"document.json", "document_json"}, std::pair{"cache/index.json", "cache_index"}}) {
    auto bytes = read_zip_entry(*archive, entry);
    if (bytes && *bytes)
      put(out, harness, "saved.json", **bytes);
    else
      fail(entry, "missing from the saved document");
  }
  put(out, "cache_index", "empty.json", std::string_view("[]"));
  // Every cached step output of the saved document.
  std::string exact_entry;
  zip_t* handle = archive->handle();
  for (zip_int64_t i = 0, n = zip_get_num_entries(handle, 0); i < n; ++i) {
    const char* name = zip_get_name(handle, static_cast<zip_uint64_t>(i), 0);
    const std::string_view entry = name ? name : "";
    if (!entry.starts_with("cache/") || !entry.ends_with(".bin"))
      continue;
    if (auto bytes = read_zip_entry(*archive, entry); bytes && *bytes) {
      put(out, "cache_entry", std::string(entry.substr(6)), **bytes);
      const std::string text((**bytes).begin(), (**bytes).end());
      if (exact_entry.empty() && text.find(kBrepData) != std::string::npos)
        exact_entry = text;
    }
  }
  if (exact_entry.empty()) {
    fail("cache entries", "none holds kernel text");
    return;
  }
  // The same entry as a reader before the stored triangulations wrote it, whose bodies are
  // tessellated when first shown.
  if (const std::string entry = without_display(exact_entry); entry.empty())
    fail("cache entry", "its exact body carries no triangulation");
  else
    put(out, "cache_entry", "without_display.bin", entry);
  for (const auto& record : kovra::occt::test::kBrepRecords) {
    const std::string entry =
        with_brep_data(exact_entry, kovra::occt::test::brep_text_with(record.table, record.text));
    if (entry.empty())
      fail("cache entry", "its kernel text has no end");
    else
      put(out, "cache_entry", std::string("record_") + record.name + ".bin", entry);
  }
}

void expression_seeds(const fs::path& out) {
  const char* texts[] = {"20",
                         "a * 2 + 1",
                         "(delka - 2 mm) / 3",
                         "-sin(30 deg)^2",
                         "sqrt(a^2 + b^2)",
                         "10 in + 3 cm",
                         "max(a, 2 mm, b) * 0.5",
                         "1e3 um",
                         "atan2(1, 2) + 45 deg",
                         "-(-(-a))"};
  int n = 0;
  for (const char* t : texts)
    put(out, "expression", "e" + std::to_string(n++), std::string_view(t));
}

void kernel_seeds(const fs::path& out) {
  using namespace kovra::occt;
  const double box_numbers[] = {0, 0, 0, 20, 20, 10};
  const double pin_numbers[] = {10, 10, -1, 0, 0, 1, 5, 12};
  const double torus_numbers[] = {0, 0, 0, 0, 0, 1, 10, 2};
  auto plate = shape_make_primitive(0, box_numbers);
  auto pin = shape_make_primitive(1, pin_numbers);
  auto torus = shape_make_primitive(4, torus_numbers);
  if (!plate || !pin || !torus) {
    fail("kernel shapes", "primitives failed");
    return;
  }
  auto part = shape_boolean(*plate, *pin, kBooleanCut, false);
  for (const auto& record : test::kBrepRecords)
    put(out, "brep", std::string("record_") + record.name + ".brep",
        test::brep_text_with(record.table, record.text));
  int n = 0;
  for (ShapeRef shape : {ShapeRef(*plate), ShapeRef(*torus), part ? ShapeRef(*part) : ShapeRef(*plate)}) {
    const std::string name = "s" + std::to_string(n++);
    if (auto text = shape_brep_write(shape))
      put(out, "brep", name + ".brep", *text);
    const fs::path step = fs::temp_directory_path() / ("kovra-seed-" + name + ".step");
    if (shape_step_write(shape, step.string())) {
      // The helper's answer for the file, as its run's output (an ending byte first).
      put(out, "step", name + ".answer", std::string(1, '\0') + step_reader_answer(step.string()));
      fs::remove(step);
    }
  }
}

void mesh_seeds(const fs::path& out) {
  using namespace kovra::mesh;
  const std::vector<Vec3> corners = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
  const std::vector<Tri64> faces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  auto body = mesh_body_from_indexed(corners, faces);
  if (!body) {
    fail("mesh", mesh_error_fmt(body.error()));
    return;
  }
  put(out, "stl", "tetra_binary.stl", stl_binary_bytes(mesh_body_stl_triangles(*body)));
  // The reader's other form, written from the same triangles.
  std::string ascii = "solid tetra\n";
  for (const StlTriangle& t : mesh_body_stl_triangles(*body)) {
    char line[256];
    std::snprintf(line, sizeof line, " facet normal %g %g %g\n  outer loop\n", t[0], t[1], t[2]);
    ascii += line;
    for (int v = 0; v < 3; ++v) {
      std::snprintf(line, sizeof line, "   vertex %g %g %g\n", t[3 + 3 * v], t[4 + 3 * v], t[5 + 3 * v]);
      ascii += line;
    }
    ascii += "  endloop\n endfacet\n";
  }
  ascii += "endsolid tetra\n";
  put(out, "stl", "tetra_ascii.stl", ascii);
  const std::vector<NamedMeshBody> bodies = {{"Čtyřstěn", *body}, {"Kopie", *body}};
  if (auto package = threemf_package_bytes(bodies))
    put(out, "threemf_package", "two_bodies.3mf", *package);
  put(out, "threemf_model", "two_bodies.model", threemf_model_text(bodies));
}

void sketch_seeds(const fs::path& out) {
  put(out, "sketch_json", "sample.json", kovra::sketch::sketch_data_to_json(sample_sketch()).dump());
  put(out, "sketch_json", "empty.json", kovra::sketch::sketch_data_to_json({}).dump());
  // No writer of ours makes SVG: a small drawing with every kind of element the reader resolves.
  put(out, "svg", "logo.svg",
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="20mm" viewBox="0 0 40 20">)~"
      R"~(<defs><path id="p" d="M1-2a1 1 0 01 5 5q1 1 2 0t2 0c1 1 2 1 3 0s2-1 3 0h2v2H1z"/></defs>)~"
      R"~(<g transform="translate(2,1) rotate(10 5 5)" style="visibility:visible"><use href="#p" x="3"/>)~"
      R"~(<rect width="40" height="20" rx="2"/><circle cx="10" cy="10" r="4"/><ellipse rx="3" ry="1"/>)~"
      R"~(<line x2="1in"/><polyline points="0,0 1,1 2,0"/><polygon points="22,4 26,4 26,12"/></g></svg>)~");
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds <folder>\n";
    return 2;
  }
  const fs::path out = argv[1];
  document_seeds(out);
  expression_seeds(out);
  kernel_seeds(out);
  mesh_seeds(out);
  sketch_seeds(out);
  return failures == 0 ? 0 : 1;
}
