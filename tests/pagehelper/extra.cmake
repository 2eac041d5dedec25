# The pool's tests start the bundled page helper; the protocol's tests make
# pictures as the helper makes them.
add_dependencies(test_pagehelper pagehelper)
target_link_libraries(test_pagehelper PRIVATE folvane_pagehelper_work)
# A helper that answers as its test tells it to, for what the real one never says.
add_executable(pagehelper_fake pagehelper/fakehelper.cpp)
target_link_libraries(pagehelper_fake PRIVATE folvane_pagehelper_work)
add_dependencies(test_pagehelper pagehelper_fake)
target_compile_definitions(test_pagehelper PRIVATE FOLVANE_FAKE_HELPER="$<TARGET_FILE:pagehelper_fake>")
