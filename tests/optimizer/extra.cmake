# The optimizer rewrites every file in the bundled qf.
add_dependencies(test_optimizer qf)
