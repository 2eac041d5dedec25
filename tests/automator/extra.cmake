# The automator renders its pages through the bundled page helper.
add_dependencies(test_automator pagehelper)
add_dependencies(automator_tst_automatorrun pagehelper)
# A page reader that dies on a document, for the loop's hostile files.
add_dependencies(test_automator pagehelper_fake)
target_compile_definitions(test_automator PRIVATE FOLVANE_FAKE_HELPER="$<TARGET_FILE:pagehelper_fake>")
# A file system that does not know RENAME_NOREPLACE, preloaded into the
# file-call helpers its tests start (support/flaglessfs.cpp, built with the
# platform tests).
add_dependencies(test_automator folvane_flaglessfs)
target_compile_definitions(test_automator PRIVATE FOLVANE_FLAGLESS_FS="$<TARGET_FILE:folvane_flaglessfs>")
