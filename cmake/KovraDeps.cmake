# Third-party packages, all from Debian. Each is looked up once here so that the
# component folders only name imported targets.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
if(KOVRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KOVRA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
