# The pool's tests start the bundled page helper; the protocol's tests make
# pictures as the helper makes them.
add_dependencies(test_pagehelper pagehelper)
target_link_libraries(test_pagehelper PRIVATE folvane_pagehelper_work)
# A helper that answers as its test tells it to, for what the real one never says.
add_executable(pagehelper_fake pagehelper/fakehelper.cpp)
target_link_libraries(pagehelper_fake PRIVATE folvane_pagehelper_work)
add_dependencies(test_pagehelper pagehelper_fake)
target_compile_definitions(test_pagehelper PRIVATE FOLVANE_FAKE_HELPER="$<TARGET_FILE:pagehelper_fake>")
# The helper starts with only the libraries it calls: none of the OCR, picture
# magic, HEIF, network, XMP or keychain libraries the application links.
add_test(NAME pagehelper_links_only_what_it_calls
  COMMAND sh -c "readelf -d \"$1\" | grep NEEDED > \"$2\" && grep -q poppler \"$2\" && ! grep -E 'tesseract|GraphicsMagick|heif|curl|exempi|keychain|Widgets' \"$2\""
          sh $<TARGET_FILE:pagehelper> ${CMAKE_CURRENT_BINARY_DIR}/pagehelper-needed.txt)
# A stand-in for the application that its test kills, with helpers and qf at work.
add_executable(pagehelper_deathprobe pagehelper/deathprobe.cpp)
target_link_libraries(pagehelper_deathprobe PRIVATE folvane_engine)
add_dependencies(test_pagehelper pagehelper_deathprobe qf)
target_compile_definitions(test_pagehelper PRIVATE FOLVANE_DEATH_PROBE="$<TARGET_FILE:pagehelper_deathprobe>")
