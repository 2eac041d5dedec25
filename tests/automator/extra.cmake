# The automator renders its pages through the bundled page helper.
add_dependencies(test_automator pagehelper)
add_dependencies(automator_tst_automatorrun pagehelper)
