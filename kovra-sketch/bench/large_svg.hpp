#pragma once

// The large drawing of the SVG benchmarks: about 5 MB with 100,000 path segments.

#include <string>

#include <fmt/format.h>

namespace kovra::sketch::bench {

// 10,000 paths of ten segments each (lines and cubics), with long decimals and a comment of
// padding so that the file is about 5 MB, as a drawing exported from a vector editor is.
inline std::string large_svg() {
  std::string s =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000mm" height="1000mm" viewBox="0 0 1000 1000">)";
  for (int i = 0; i < 10'000; ++i) {
    const double x = (i % 100) * 10.123456, y = (i / 100) * 10.654321;
    s += fmt::format(
        R"(<path style="fill:#123456;stroke:none" d="M{:.6f},{:.6f} L{:.6f},{:.6f} )"
        R"(C{:.6f},{:.6f} {:.6f},{:.6f} {:.6f},{:.6f} C{:.6f},{:.6f} {:.6f},{:.6f} {:.6f},{:.6f} )"
        R"(L{:.6f},{:.6f} L{:.6f},{:.6f} Q{:.6f},{:.6f} {:.6f},{:.6f} L{:.6f},{:.6f} )"
        R"(L{:.6f},{:.6f} Z"/>)",
        x, y, x + 4, y, x + 5, y, x + 6, y + 1, x + 6, y + 2, x + 6, y + 3, x + 5, y + 4, x + 4, y + 4, x + 3,
        y + 5, x + 2, y + 5, x + 1, y + 6, x, y + 5, x - 1, y + 4, x, y + 2);
    s += "<!-- ";
    s.append(200, '.');
    s += " -->\n";
  }
  return s + "</svg>";
}

} // namespace kovra::sketch::bench
