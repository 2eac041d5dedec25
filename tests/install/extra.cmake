# The started program keeps its name and the environment it was given.
add_test(NAME program_name_check
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/install/program_name_check.sh" "$<TARGET_FILE:Folvane>")
folvane_isolate_test(program_name_check)
