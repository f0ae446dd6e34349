// kovra_e2e_check: reads back the files that the scripted runs of the program wrote, with the
// engine's own readers and with Debian's lib3mf, and prints one plain line per finding for
// check_outputs.py (which holds the expected values):
//   kovra_e2e_check png FILE     → "png W H COLOURS" (distinct colours, counted up to 4096)
//   kovra_e2e_check stl FILE     → "stl TRIANGLES PARTS minx miny minz maxx maxy maxz"
//   kovra_e2e_check 3mf FILE     → "3mf OBJECTS", then "object VERTICES TRIANGLES minx … maxz" each
//   kovra_e2e_check kovra FILE   → "opened REUSED EVALUATED", "step ID STATUS", "cached BODY VOLUME"
//                                  for the bodies as the file's cache gives them, and "fresh BODY
//                                  VOLUME" for the same recipe evaluated from nothing
// A file that does not read prints "error TEXT" and exits 1.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/tests/support/lib3mf_objects.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/mass.hpp"
#include "kovra-mesh/src/combine.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace {

using namespace kovra;

constexpr std::uintmax_t kFileLimit = std::uintmax_t{1} << 30;

int fail(std::string_view text) {
  fmt::print("error {}\n", text);
  return 1;
}

int check_png(const std::filesystem::path& path) {
  const auto bytes = app::read_file_bounded(path, kFileLimit);
  if (!bytes)
    return fail(bytes.error());
  const auto image = app::platform::decode_image(*bytes);
  if (!image)
    return fail(image.error());
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image->rgba.size() && colours.size() < 4096; i += 4)
    colours.insert(std::uint32_t{image->rgba[i]} << 16 | std::uint32_t{image->rgba[i + 1]} << 8 |
                   image->rgba[i + 2]);
  fmt::print("png {} {} {}\n", image->width, image->height, colours.size());
  return 0;
}

int check_stl(const std::filesystem::path& path) {
  const auto bytes = app::read_file_bounded(path, kFileLimit);
  if (!bytes)
    return fail(bytes.error());
  const auto body = mesh::stl_to_mesh_body(*bytes);
  if (!body)
    return fail(mesh::mesh_error_fmt(body.error()));
  const auto box = mesh::mesh_bounding_box(*body);
  if (!box)
    return fail("prázdná síť");
  fmt::print("stl {} {} {} {} {} {} {} {}\n", mesh::mesh_triangle_count(*body),
             mesh::mesh_pieces(*body).size(), box->min[0], box->min[1], box->min[2], box->max[0], box->max[1],
             box->max[2]);
  return 0;
}

int check_3mf(const std::filesystem::path& path) {
  const auto objects = app::test::lib3mf_objects(path);
  if (!objects)
    return fail("lib3mf: soubor nelze přečíst");
  fmt::print("3mf {}\n", objects->size());
  for (const auto& o : *objects) {
    const auto& b = o.bounds;
    fmt::print("object {} {} {} {} {} {} {} {}\n", o.vertices, o.triangles, b[0], b[1], b[2], b[3], b[4],
               b[5]);
  }
  return 0;
}

std::string_view status_word(const doc::StepStatus& s) {
  switch (s.kind) {
  case doc::StepStatus::Kind::Done:
    return "done";
  case doc::StepStatus::Kind::Warning:
    return "warning";
  case doc::StepStatus::Kind::Error:
    return "error";
  case doc::StepStatus::Kind::Suppressed:
    return "suppressed";
  }
  return "?";
}

void print_volumes(std::string_view label, const doc::Document& d) {
  for (const auto& [id, entry] : d.bodies) {
    const auto props = eval::body_volume_and_centroid(entry.body);
    fmt::print("{} {}.{} {}\n", label, id.step, id.index,
               props ? fmt::format("{:.6f}", props->volume) : "none");
  }
}

int check_kovra(const std::filesystem::path& path) {
  // Without a hook the first recompute runs here, so the solids belong to this thread.
  auto opened = app::open_document_file(path, eval::make_step_evaluator(0.05));
  if (!opened)
    return fail(opened.error());
  const doc::Document& d = **opened;
  fmt::print("opened {} {}\n", d.reused_steps.size(), d.evaluated_steps.size());
  for (const auto& [id, status] : d.step_status)
    fmt::print("step {} {}\n", id, status_word(status));
  print_volumes("cached", d);
  // The same recipe and files with an empty cache: what the steps give when evaluated anew.
  const auto fresh = doc::doc_from_parts(d.recipe, d.files, eval::make_step_evaluator(0.05), {});
  print_volumes("fresh", *fresh);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "pouziti: kovra_e2e_check png|stl|3mf|kovra SOUBOR\n");
    return 2;
  }
  const std::string_view what = argv[1];
  const std::filesystem::path path = argv[2];
  if (what == "png")
    return check_png(path);
  if (what == "stl")
    return check_stl(path);
  if (what == "3mf")
    return check_3mf(path);
  if (what == "kovra")
    return check_kovra(path);
  std::fprintf(stderr, "kovra_e2e_check: neznamy druh '%s'\n", argv[1]);
  return 2;
}
