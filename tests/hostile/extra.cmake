# The PDF runs, the optimizer and Bates write in the bundled qf.
add_dependencies(test_hostile qf)
