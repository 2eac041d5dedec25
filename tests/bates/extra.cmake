# Bates stamps in the bundled qf.
add_dependencies(test_bates qf)
add_dependencies(bates_tst_bateswindow qf)
