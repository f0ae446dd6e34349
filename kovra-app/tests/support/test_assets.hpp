#pragma once

// The assets folder of a test process. The program looks its assets folder up once per process,
// so the tests that start an App share one folder, named by KOVRA_ASSETS before any test runs
// (a global test environment) and emptied by each test that fills it.

#include <filesystem>

namespace kovra::app::test {

// The folder, with an empty "iconpacks" in it.
[[nodiscard]] const std::filesystem::path& test_assets();
// Removes what earlier tests put there.
void clear_test_assets();

} // namespace kovra::app::test
