#include "kovra-occt/bench/raw_combine.hpp"
double kovra::occt::bench::raw_combine_plate_cylinders(int) {
  return 0;
}
