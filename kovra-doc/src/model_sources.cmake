# Document operations on parameters, components, joints, materials and the model parameter listing.
target_sources(kovra_doc PRIVATE src/param_edit.cpp src/components.cpp src/joints.cpp src/materials.cpp src/model_params.cpp)

kovra_component_tests(kovra-doc
  NAME kovra_doc_model_tests
  SOURCES tests/model/param_edit_test.cpp tests/model/components_test.cpp tests/model/joints_test.cpp
          tests/model/materials_test.cpp tests/model/model_params_test.cpp
  DEPS kovra_doc)
