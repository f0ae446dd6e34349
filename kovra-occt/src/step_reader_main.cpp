// The STEP reader helper program (step_reader.hpp).

#include "kovra-occt/src/step_reader.hpp"

int main(int argc, char** argv) {
  return kovra::occt::step_reader_main(argc, argv);
}
