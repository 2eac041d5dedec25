# The merged PDF and Bates cases write in the bundled qf.
add_dependencies(test_busy qf)
# The cases on a busy machine hold every core with processes of their own:
# beside other tests they would slow those down, so ctest runs them alone.
# The cases are known only once ctest has listed them, so the property is
# set by a file ctest reads after that list.
set(busy_serial "${CMAKE_CURRENT_BINARY_DIR}/test_busy_serial.cmake")
file(WRITE "${busy_serial}"
  "foreach(busy_case IN LISTS test_busy_cases)\n"
  "  if(busy_case MATCHES \"_Busy$\")\n"
  "    set_tests_properties(\"\${busy_case}\" PROPERTIES RUN_SERIAL TRUE)\n"
  "  endif()\n"
  "endforeach()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${busy_serial}")
