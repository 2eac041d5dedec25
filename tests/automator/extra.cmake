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
# A stand-in for the application with its automator started, and the file
# system that kills it as a file takes its name (support/killat.cpp), for the
# tests of what a later start makes of what a kill left.
add_executable(folvane_hotrunner automator/hotrunner.cpp)
target_link_libraries(folvane_hotrunner PRIVATE folvane_test_support)
add_library(folvane_killat MODULE support/killat.cpp)
target_link_libraries(folvane_killat PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(test_automator folvane_hotrunner folvane_killat)
target_compile_definitions(test_automator PRIVATE FOLVANE_HOT_RUNNER="$<TARGET_FILE:folvane_hotrunner>"
                                                  FOLVANE_KILL_AT="$<TARGET_FILE:folvane_killat>")
