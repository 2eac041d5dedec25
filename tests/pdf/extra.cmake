# The PDF run reads its picture pages through the bundled page helper.
add_dependencies(test_pdf pagehelper)
# The PDF run's compression levels recompress in the bundled qf.
add_dependencies(test_pdf qf)
# A page reader broken itself, for the run's handling of a reader that fails.
add_dependencies(test_pdf pagehelper_fake)
target_compile_definitions(test_pdf PRIVATE FOLVANE_FAKE_HELPER="$<TARGET_FILE:pagehelper_fake>")
