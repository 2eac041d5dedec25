# The automator renders its pages through the bundled page helper.
add_dependencies(test_automator pagehelper)
add_dependencies(automator_tst_automatorrun pagehelper)
# A page reader that dies on a document, for the loop's hostile files.
add_dependencies(test_automator pagehelper_fake)
target_compile_definitions(test_automator PRIVATE FOLVANE_FAKE_HELPER="$<TARGET_FILE:pagehelper_fake>")
