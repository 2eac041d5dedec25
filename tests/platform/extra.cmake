# A writer of ours that tests kill while it holds a work name (a temporary, a
# picture file, a renamed file set aside), so that a later run meets what a
# crash leaves. Every test executable may start it (support/workwriter.h).
add_executable(folvane_workwriter platform/workwriter.cpp)
target_link_libraries(folvane_workwriter PRIVATE folvane_engine)
add_dependencies(folvane_test_support folvane_workwriter)
target_compile_definitions(folvane_test_support PUBLIC FOLVANE_WORK_WRITER="$<TARGET_FILE:folvane_workwriter>")
