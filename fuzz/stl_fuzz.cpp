// An STL file from bytes, read and, when small, made into a mesh body.

#include "fuzz/fuzz_support.hpp"
#include "kovra-mesh/src/stl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto mesh = kovra::mesh::read_stl(bytes);
  if (mesh && mesh->faces.size() <= 2000)
    (void)kovra::mesh::stl_to_mesh_body(bytes);
  return 0;
}
