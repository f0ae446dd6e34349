// The version form on the wire: its parts in their fixed order, and a boundary that none of the
// form's bytes can end early.

#include <gtest/gtest.h>

#include "kovra-services/src/web/multipart.hpp"

namespace kovra::services {
namespace {

TEST(VersionForm, PartsInOrder) {
  const VersionForm form{"DESIGN", "dílna", 12, std::string("PNG")};
  const auto b = build_version_form(form, "BND");
  EXPECT_EQ(b.content_type, "multipart/form-data; boundary=BND");
  EXPECT_EQ(b.body, "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"navrh.kovra\"\r\n\r\n"
                    "DESIGN\r\n"
                    "--BND\r\nContent-Disposition: form-data; name=\"device\"\r\n\r\ndílna\r\n"
                    "--BND\r\nContent-Disposition: form-data; name=\"base\"\r\n\r\n12\r\n"
                    "--BND\r\nContent-Disposition: form-data; name=\"preview\"; filename=\"nahled.png\"\r\n"
                    "Content-Type: image/png\r\n\r\nPNG\r\n"
                    "--BND--\r\n");
  const auto bare = build_version_form(VersionForm{"D", "", std::nullopt, std::nullopt}, "X");
  EXPECT_EQ(bare.body,
            "--X\r\nContent-Disposition: form-data; name=\"file\"; filename=\"navrh.kovra\"\r\n\r\nD\r\n"
            "--X\r\nContent-Disposition: form-data; name=\"device\"\r\n\r\n\r\n--X--\r\n");
}

TEST(VersionForm, BoundaryIsFreshAndAbsentFromTheData) {
  VersionForm form{std::string(4096, '-'), "pc", std::nullopt, std::nullopt};
  const auto a = random_boundary(form);
  const auto b = random_boundary(form);
  EXPECT_NE(a, b);
  form.design += a; // a design that happens to hold the first boundary
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(form.design.find(random_boundary(form)), std::string::npos);
}

} // namespace
} // namespace kovra::services
