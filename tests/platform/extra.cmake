# A writer of ours that tests kill while it holds a work name (a temporary, a
# picture file, a renamed file set aside), so that a later run meets what a
# crash leaves. Every test executable may start it (support/workwriter.h).
add_executable(folvane_workwriter platform/workwriter.cpp)
target_link_libraries(folvane_workwriter PRIVATE folvane_engine)
add_dependencies(folvane_test_support folvane_workwriter)
target_compile_definitions(folvane_test_support PUBLIC FOLVANE_WORK_WRITER="$<TARGET_FILE:folvane_workwriter>")
# A stand-in for the application that its test kills, with file-call helpers
# idle and asleep on a share that stopped answering.
add_executable(filecallsprobe platform/filecallsprobe.cpp)
target_link_libraries(filecallsprobe PRIVATE folvane_test_support)
add_dependencies(test_platform filecallsprobe)
target_compile_definitions(test_platform PRIVATE FOLVANE_FILECALLS_PROBE="$<TARGET_FILE:filecallsprobe>")
