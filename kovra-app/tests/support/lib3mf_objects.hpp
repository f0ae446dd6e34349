#pragma once

// The mesh objects of a 3MF file as Debian's lib3mf reads them: another reader than our own, for
// the checks of the files the program writes. Only the units that check such files include this.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <Model/COM/NMR_DLLInterfaces.h>

namespace kovra::app::test {

struct Lib3mfObject {
  std::uint32_t vertices = 0;
  std::uint32_t triangles = 0;
  std::array<float, 6> bounds{}; // min x, y, z, then max x, y, z
};

// Every mesh object of the file in the reader's order; none when lib3mf cannot read it.
inline std::optional<std::vector<Lib3mfObject>> lib3mf_objects(const std::filesystem::path& path) {
  using namespace NMR;
  PLib3MFModel* model = nullptr;
  if (lib3mf_createmodel(&model) != LIB3MF_OK)
    return std::nullopt;
  PLib3MFModelReader* reader = nullptr;
  PLib3MFModelResourceIterator* it = nullptr;
  std::vector<Lib3mfObject> out;
  bool read = lib3mf_model_queryreader(model, "3mf", &reader) == LIB3MF_OK &&
              lib3mf_reader_readfromfileutf8(reader, path.string().c_str()) == LIB3MF_OK &&
              lib3mf_model_getmeshobjects(model, &it) == LIB3MF_OK;
  BOOL more = false;
  while (read && lib3mf_resourceiterator_movenext(it, &more) == LIB3MF_OK && more) {
    PLib3MFModelResource* res = nullptr;
    if (lib3mf_resourceiterator_getcurrent(it, &res) != LIB3MF_OK) {
      read = false;
      break;
    }
    Lib3mfObject o;
    DWORD vertices = 0, triangles = 0;
    (void)lib3mf_meshobject_getvertexcount(res, &vertices);
    (void)lib3mf_meshobject_gettrianglecount(res, &triangles);
    o.vertices = vertices;
    o.triangles = triangles;
    o.bounds = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (DWORD i = 0; i < vertices; ++i) {
      MODELMESHVERTEX v{};
      (void)lib3mf_meshobject_getvertex(res, i, &v);
      for (int a = 0; a < 3; ++a)
        o.bounds[a] = std::min(o.bounds[a], v.m_fPosition[a]),
        o.bounds[3 + a] = std::max(o.bounds[3 + a], v.m_fPosition[a]);
    }
    out.push_back(o);
    lib3mf_release(res);
  }
  if (it)
    lib3mf_release(it);
  if (reader)
    lib3mf_release(reader);
  lib3mf_release(model);
  if (!read)
    return std::nullopt;
  return out;
}

} // namespace kovra::app::test
