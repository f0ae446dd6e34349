/*
 * Gives the tests rectangle profiles on a chosen plane and two ways to open a result: must where a
 * call should succeed, error_of where it should be refused.
 */
#pragma once
// Sketch profiles for the tests of the operations built from profiles.

#include "kovra-features/src/create/extrude.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovra::features::create_test {

// Origin, normal and x direction, three numbers each.
inline const std::array<double, 9> kXY = {0, 0, 0, 0, 0, 1, 1, 0, 0};

// The four lines run head to tail with exactly equal end points, so the loop closes. With x0 < x1
// and y0 < y1 it runs counter-clockwise.
inline CLoop rect_loop(double x0, double y0, double x1, double y1) {
  return {CSegLine{{x0, y0}, {x1, y0}}, CSegLine{{x1, y0}, {x1, y1}}, CSegLine{{x1, y1}, {x0, y1}},
          CSegLine{{x0, y1}, {x0, y0}}};
}

inline CProfile rect(double x0, double y0, double x1, double y1, const std::array<double, 9>& plane = kXY) {
  return {plane, {rect_loop(x0, y0, x1, y1)}};
}

template <class T> std::string error_of(const FeatureResult<T>& r) {
  // A success yields a text that matches no expected error, so the comparison fails with a
  // readable message.
  return r ? std::string("(no error)") : feature_error_fmt(r.error());
}

// On an error the test is marked as failed but runs on with an empty T, so the caller may still be
// holding nothing.
template <class T> T must(FeatureResult<T> r) {
  if (!r) {
    ADD_FAILURE() << "unexpected error: " << feature_error_fmt(r.error());
    return T{};
  }
  return std::move(*r);
}

} // namespace kovra::features::create_test
