# The PDF runs, the optimizer and Bates write in the bundled qf, and the hot
# folder copies a PDF it moves to another disk there.
add_dependencies(test_hostile qf)
