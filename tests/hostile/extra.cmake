# The PDF runs, the optimizer and Bates write in the bundled qf.
add_dependencies(test_hostile qf)

# Every run kind of the real window on a folder that stands for a share, with
# the call watch preloaded into the test itself: the window's own process
# makes no call there (support/callwatch.cpp).
# As the application resolves it: the watch compares paths without links.
file(REAL_PATH "${CMAKE_CURRENT_BINARY_DIR}" tests_binary_dir)
set(sharecalls_home "${tests_binary_dir}/home/hostile_tst_sharecalls")
set_property(TEST hostile_tst_sharecalls APPEND PROPERTY ENVIRONMENT
  "LD_PRELOAD=$<TARGET_FILE:folvane_callwatch>"
  "FOLVANE_WATCH_FOLDER=${sharecalls_home}/share"
  "FOLVANE_SHARE_FOLDERS=${sharecalls_home}/share"
  "FOLVANE_WATCH_LOG=${sharecalls_home}/watch.log"
  # A row takes real runs and their checkers through on a busy machine: its
  # own waits are bounded, above Qt Test's five minutes a function.
  "QTEST_FUNCTION_TIMEOUT=1800000")
# Its rows together take longer than ctest's limit for one test on a busy
# machine, each bounded on its own.
set_tests_properties(hostile_tst_sharecalls PROPERTIES TIMEOUT 3600)
# The watch names the test's own functions in its stacks.
set_target_properties(hostile_tst_sharecalls PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(hostile_tst_sharecalls pagehelper filecalls filedialog qf folvane_callwatch)

# Every run kind of the real window over a real share whose server stops
# answering in the middle of the run (a FUSE mount of support/deadshare.py):
# each row runs the window in a process of its own, which Quit must end.
# Its rows take minutes, most of them waiting on the share: those that let
# each run end by itself are a test of their own, and both are started
# first, so that they run beside each other and the rest.
add_test(NAME hostile_tst_deadshare_ends COMMAND hostile_tst_deadshare endsByItself)
folvane_isolate_test(hostile_tst_deadshare_ends)
set_property(TEST hostile_tst_deadshare APPEND PROPERTY ENVIRONMENT "FOLVANE_ENDS_APART=1")
foreach(test hostile_tst_deadshare hostile_tst_deadshare_ends)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=1800000")
  set_tests_properties(${test} PROPERTIES TIMEOUT 3600 COST 100000)
endforeach()
add_dependencies(hostile_tst_deadshare pagehelper filecalls qf)
# Its file dialogs over the share take input on a display of their own
# through the display's own key presses and clicks (support/xclient.h).
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
target_link_libraries(hostile_tst_deadshare PRIVATE PkgConfig::XCB_XTEST)
add_dependencies(hostile_tst_deadshare filedialog)
