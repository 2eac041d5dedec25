# Text recognition runs its OpenMP teams with one thread, as the program does:
# OMP_THREAD_LIMIT=1 is in every test's environment (tests/CMakeLists.txt).
# The PDF run reads its picture pages through the bundled page helper.
add_dependencies(test_pdf pagehelper)
# The PDF run's compression levels recompress in the bundled qf.
add_dependencies(test_pdf qf)
