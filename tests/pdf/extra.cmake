# The PDF run reads its picture pages through the bundled page helper.
add_dependencies(test_pdf pagehelper)
# The PDF run's compression levels recompress in the bundled qf.
add_dependencies(test_pdf qf)
