// Benchmarks of issue 3 (not tests): one expression parsed and evaluated (a few µs), a table of
// 500 parameters (< 5 ms), a deep copy plus equality of a 1000-step recipe (< 5 ms).

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "kovra-doc/src/expr.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kd = kovra::doc;

static void BM_ParseAndEvaluate(benchmark::State& state) {
  // The return type is spelled out because the branches return a Quantity and an unexpected, from
  // which a lambda cannot deduce one type.
  const kd::ParamResolver resolver = [](std::string_view name) -> kd::Result<kd::Quantity> {
    if (name == "a")
      return kd::Quantity{12.0, 1, 0};
    if (name == "b")
      return kd::Quantity{3.0, 1, 0};
    return std::unexpected(std::string("Neznámý parametr"));
  };
  const std::string text = "2 * (a + 5 mm) / sin(30) + max(1 cm, b) - sqrt(4 mm^2)";
  // The text is parsed again on each pass, so the time covers parsing and evaluation together.
  for (auto _ : state) {
    auto e = kd::parse_expression(text);
    auto q = kd::eval_expression_checked(*e, kd::Unit::mm, resolver);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_ParseAndEvaluate);

static void BM_ParamTable500(benchmark::State& state) {
  std::vector<kd::ParamInput> in;
  for (int i = 0; i < 500; ++i) {
    // The first ten are plain lengths, 1 mm to 10 mm; each later one reads only lower indices, so
    // there is no cycle but a chain through all the rows. For i = 10 the text is "p9 + p5 * 0.5 -
    // min(p0, 3 mm)", which is 10 + 3 - 1 = 12 mm.
    std::string expr = i < 10 ? std::to_string(i + 1) + " mm"
                              : "p" + std::to_string(i - 1) + " + p" + std::to_string(i / 2) +
                                    " * 0.5 - min(p" + std::to_string(i % 10) + ", 3 mm)";
    in.push_back({kd::ParamSourceUser{}, "p" + std::to_string(i), expr, kd::Unit::mm});
  }
  for (auto _ : state) {
    auto t = kd::eval_params_table(in);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_ParamTable500)->Unit(benchmark::kMillisecond);

// Names an edge of step s by the two faces that meet there. The index i goes into the side face's
// name and into the hint's first coordinate, so references to the same step with different i stay
// distinct.
static kd::TopoRef face_ref(kd::StepId s, int i) {
  kd::TopoRef r;
  r.body = {s, 0};
  r.name = kd::edge_name_from_faces({kd::FaceName{kd::OriginId{s}, "side", {}, static_cast<std::uint32_t>(i)},
                                     kd::FaceName{kd::OriginId{s}, "end", {}, 0}},
                                    0);
  r.hint = kd::GeomHint{{1.0 * i, 2.0, 3.0}, kd::Vec3d{0, 0, 1}};
  return r;
}

// Cycles through five kinds by id % 5, 200 steps of each, so that copying and comparing meet
// nested references, JSON, lists and plain expression texts. The recipe is only cloned and
// compared here, never evaluated.
static kd::Recipe recipe_1000() {
  kd::Recipe r;
  for (kd::StepId id = 1; id <= 1000; ++id) {
    kd::Step s;
    s.id = id;
    s.name = "Krok" + std::to_string(id);
    switch (id % 5) {
    case 0: {
      kd::Sketch sk;
      sk.plane = kd::OriginPlane::xy;
      sk.dims.push_back({"d" + std::to_string(id), kd::Unit::mm, "10 + a"});
      sk.data = kd::SketchJson{nlohmann::json::parse(
          R"({"entities":[{"type":"line","a":1,"b":2},{"type":"point","x":1.5,"y":-2.25}],"constraints":[]})")};
      s.kind = sk;
      break;
    }
    case 1: {
      kd::Extrude ex;
      // The step before is the sketch of the cycle: extrusion 6 takes its profile from sketch 5
      // and targets the body of step 4.
      ex.profile = kd::ProfileSketch{kd::StepRef{id - 1}, {kd::RegionRef{{1, 2, 3}, std::nullopt}}};
      ex.extent = kd::ExprText{"20 mm"};
      ex.taper = "0";
      ex.start_offset = "0";
      ex.targets = {{id - 2, 0}};
      s.kind = ex;
      break;
    }
    case 2: {
      kd::Fillet f;
      // Both edges belong to the extrusion just before, as fillet 7 names edges of step 6.
      f.sets.push_back({{face_ref(id - 1, 0), face_ref(id - 1, 1)}, "2 mm"});
      s.kind = f;
      break;
    }
    case 3: {
      kd::Hole h;
      h.face = kd::PlaneRef{face_ref(id - 1, 2)};
      h.points = {kd::PointRef{kd::ExprVec3{"1", "2", "0"}}, kd::PointRef{kd::ExprVec3{"5", "2", "0"}}};
      h.diameter = "6";
      h.extent = kd::ExtentAll{};
      h.tip_angle = "118 deg";
      s.kind = h;
      break;
    }
    // Only remainder 4 gets here.
    default: {
      kd::Coil c;
      c.diameter = "20";
      c.revolutions = "5";
      c.height = "30";
      c.pitch = "6";
      c.size = "2";
      s.kind = c;
    }
    }
    r.steps.push_back(std::move(s));
  }
  r.marker = 1000;
  // One above the highest id in use, so a new step would not repeat an id.
  r.next_id = 1001;
  r.params.push_back({"a", kd::Unit::mm, "5", "komentář"});
  return r;
}

static void BM_RecipeCopyAndEqual1000(benchmark::State& state) {
  // Built once outside the loop, so building it is not timed.
  const kd::Recipe r = recipe_1000();
  for (auto _ : state) {
    kd::Recipe c = kd::recipe_clone(r);
    // A clone equal to its source gives the comparison no difference to stop at early, so this is
    // its longest case.
    bool eq = kd::recipe_equals(r, c);
    benchmark::DoNotOptimize(eq);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_RecipeCopyAndEqual1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
