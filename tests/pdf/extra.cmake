# Text recognition runs its OpenMP teams with one thread, as the program does
# (libgomp reads the limit only when it is loaded).
set_property(TEST test_pdf APPEND PROPERTY ENVIRONMENT "OMP_THREAD_LIMIT=1")
# The PDF run reads its picture pages through the bundled page helper.
add_dependencies(test_pdf pagehelper)
# The PDF run's compression levels recompress in the bundled qf.
add_dependencies(test_pdf qf)
