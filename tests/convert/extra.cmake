# The runs read every page through the bundled page helper.
add_dependencies(test_convert pagehelper)
add_dependencies(convert_tst_conversionrun pagehelper)
