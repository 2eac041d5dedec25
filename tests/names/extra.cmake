# Every run reads its pages through the bundled page helper and rewrites PDFs
# in the bundled qf.
add_dependencies(test_names pagehelper qf)
