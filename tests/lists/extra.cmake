# The preview tests start the bundled page helper.
add_dependencies(test_lists pagehelper)
add_dependencies(lists_tst_conversionpreview pagehelper)
