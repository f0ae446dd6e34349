// Writes the sample STEP file that the "stl-import" run adds beside its 3MF import: a 20 mm cube
// (8000 mm³) with its corner at the origin, through the kernel's own STEP writer. Run it as
// `kovra_make_kostka_step kovra-app/testdata/kostka.step` and commit the file.

#include <cstdio>

#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/primitives.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kovra_make_kostka_step FILE.step\n", stderr);
    return 2;
  }
  auto cube = kovra::occt::shape_make_box(20, 20, 20);
  if (!cube) {
    std::fprintf(stderr, "%s\n", cube.error().c_str());
    return 1;
  }
  if (auto written = kovra::occt::shape_step_write(*cube, argv[1]); !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
