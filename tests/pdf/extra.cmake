# Text recognition runs its OpenMP teams with one thread, as the program does
# (libgomp reads the limit only when it is loaded).
set_property(TEST test_pdf APPEND PROPERTY ENVIRONMENT "OMP_THREAD_LIMIT=1")
