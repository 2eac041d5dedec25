# The pool's tests start the bundled page helper; the protocol's tests make
# pictures as the helper makes them.
add_dependencies(test_pagehelper pagehelper)
target_link_libraries(test_pagehelper PRIVATE folvane_pagehelper_work)
