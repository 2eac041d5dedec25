# The runs read every page through the bundled page helper.
add_dependencies(test_convert pagehelper)
add_dependencies(convert_tst_conversionrun pagehelper)
# The loader once more with no page helper where the bundle should hold it.
add_test(NAME test_convert_without_reader
  COMMAND test_convert --gtest_filter=SourceDocumentWithoutReader.*)
folvane_isolate_test(test_convert_without_reader)
set_property(TEST test_convert_without_reader APPEND PROPERTY ENVIRONMENT
  "FOLVANE_BUNDLE_DIR=${CMAKE_CURRENT_BINARY_DIR}/no-bundle")
# A page reader broken itself, for the run's handling of a reader that fails.
add_dependencies(test_convert pagehelper_fake)
target_compile_definitions(test_convert PRIVATE FOLVANE_FAKE_HELPER="$<TARGET_FILE:pagehelper_fake>")
