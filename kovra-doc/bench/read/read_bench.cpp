// Parse and read of a large "document.json": 5000 steps (sketches, extrusions and revolutions
// with persistent face names and sketch drawings), about 10 MB of indented JSON.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "kovra-doc/src/read/read.hpp"

namespace {

using nlohmann::json;

// Nested braces become JSON by nlohmann's rule: a list made up of pairs led by a string turns into
// an object, other lists into arrays. json::array spells out lists that must stay arrays even with
// a single item.
json face(std::uint64_t origin, const char* role, std::uint64_t sketch) {
  return {{"origin", origin},
          {"role", role},
          {"from", json::array({{{"sketch", {{"sketch", sketch}, {"entity", 3}}}}})},
          {"nth", 1}};
}

// {step, 0} starts with a number, so body becomes the array [step, 0].
json topo(std::uint64_t step, std::uint64_t sketch) {
  return {
      {"body", {step, 0}},
      {"name", {{"edge", {{"faces", json::array({face(step, "side", sketch), face(step, "end", sketch)})}}}}},
      {"hint", {{"point", {1.25, -2.5, 3.0}}, {"normal", {0.0, 0.0, 1.0}}}}};
}

// Steps come in threes that build on each other: ids 1, 2 and 3 are a sketch, an extrusion of
// sketch 1 and a revolution about an edge of step 2. Counting from 1 keeps i - 1 and i - 2 above
// zero where they are used, since the revolve case first meets i = 3.
std::string big_document(std::size_t steps) {
  json list = json::array();
  for (std::size_t i = 1; i <= steps; ++i) {
    json kind;
    switch (i % 3) {
    case 1: {
      json entities = json::array();
      // For e = 2 the line has id 3 and runs from (3.0, -0.5) to (2.5, 2.0).
      for (int e = 0; e < 5; ++e)
        entities.push_back(
            {{"id", e + 1}, {"kind", "line"}, {"a", {e * 1.5, -e * 0.25}}, {"b", {e + 0.5, 2.0}}});
      kind = {{"type", "sketch"},
              {"plane", {{"explicit", {{"origin", {"0", "0", "d1 / 2"}}, {"normal", {"0", "0", "1"}}}}}},
              {"dims",
               json::array({{{"name", "d" + std::to_string(i)}, {"unit", "mm"}, {"expr", "10 mm + vyska"}}})},
              {"data", {{"entities", entities}, {"constraints", json::array()}}}};
      break;
    }
    case 2:
      kind = {
          {"type", "extrude"},
          {"profile", {{"sketch", {{"sketch", i - 1}, {"regions", json::array({{{"ids", {1, 2, 3, 4}}}})}}}}},
          {"direction", {{"two", {{"second", {{"to_face", topo(i - 1, i - 1)}}}}}}},
          {"extent", {{"distance", "vyska * 2"}}},
          {"taper", "0 deg"},
          {"start_offset", "0"},
          {"operation", "join"},
          {"targets", json::array({{i - 1, 0}})}};
      break;
    default:
      kind = {{"type", "revolve"},
              {"profile", {{"face", topo(i - 1, i - 2)}}},
              {"axis", {{"edge", topo(i - 1, i - 2)}}},
              {"extent", {{"angle", "90 deg"}}},
              {"symmetric", false},
              {"operation", "cut"},
              {"targets", json::array({{i - 1, 0}})}};
      break;
    }
    list.push_back({{"id", i}, {"name", "Krok " + std::to_string(i)}, {"suppressed", false}, {"kind", kind}});
  }
  // With 5000 steps the marker is 5000, taking in the whole list, and next_id is 5001, one above
  // the highest id in use.
  json doc = {{"format", "kovra"},
              {"version", 8},
              {"saves", 1},
              {"recipe",
               {{"steps", list},
                {"params", json::array({{{"name", "vyska"}, {"unit", "mm"}, {"expr", "20"}}})},
                {"marker", steps},
                {"next_id", steps + 1}}}};
  return doc.dump(2);
}

void BM_ReadDocumentJson(benchmark::State& state) {
  // Built before the loop, so making the text is not timed.
  const std::string text = big_document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto file = kovra::doc::read_document_json(text);
    // SkipWithError stops further iterations but does not leave the body, so the rest of this pass
    // still runs.
    if (!file)
      state.SkipWithError(file.error().c_str());
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadDocumentJson)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
  const std::string text = big_document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(kovra::doc::parse_json_text(text));
}
BENCHMARK(BM_ParseOnly)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
