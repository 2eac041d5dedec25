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
# The rename that takes no name from another file, in a process of its own
# into which its test preloads a file system that does not know
# RENAME_NOREPLACE (support/flaglessfs.cpp).
add_executable(renameprobe platform/renameprobe.cpp)
target_link_libraries(renameprobe PRIVATE folvane_calls)
add_library(folvane_flaglessfs MODULE support/flaglessfs.cpp)
target_link_libraries(folvane_flaglessfs PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(test_platform renameprobe folvane_flaglessfs)
target_compile_definitions(test_platform PRIVATE FOLVANE_RENAME_PROBE="$<TARGET_FILE:renameprobe>"
                                                 FOLVANE_FLAGLESS_FS="$<TARGET_FILE:folvane_flaglessfs>")
# The file dialogs' process takes key presses on a display of its own
# (support/xclient.h).
if(NOT TARGET PkgConfig::XCB_XTEST)
  pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
endif()
target_link_libraries(test_platform PRIVATE PkgConfig::XCB_XTEST)
add_dependencies(test_platform filedialog)
