# The pool's tests start the bundled page helper.
add_dependencies(test_pagehelper pagehelper)
