# The preview tests start the bundled page helper.
add_dependencies(test_lists pagehelper)
add_dependencies(lists_tst_conversionpreview pagehelper)
# A page helper that dies or stalls on the files its tests name so.
add_dependencies(test_lists pagehelper_fake)
target_compile_definitions(test_lists PRIVATE FOLVANE_FAKE_HELPER="$<TARGET_FILE:pagehelper_fake>")
# Lists and their windows read no PDF in the application: what they show of
# one comes from a page helper. Bates reads none either: its stamping is
# compiled into qf alone (a feature's qf/ folder).
add_test(NAME lists_parse_no_pdf_in_the_application
  COMMAND sh -c "! grep -rnE --exclude-dir=qf '#include [<\"](platform/pdfdocument|platform/pdfwriter|platform/pagetree|platform/fileoutput|platform/unpackmeasure|qpdf/|poppler)' lists optimizer/gui bates rename convert/gui"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/src")
