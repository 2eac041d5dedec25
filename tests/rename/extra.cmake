# A renaming on a file system that does not know RENAME_NOREPLACE, preloaded
# into the programs its test starts (support/flaglessfs.cpp, built with the
# platform tests).
add_dependencies(test_rename folvane_flaglessfs folvane_workwriter)
target_compile_definitions(test_rename PRIVATE FOLVANE_FLAGLESS_FS="$<TARGET_FILE:folvane_flaglessfs>")
