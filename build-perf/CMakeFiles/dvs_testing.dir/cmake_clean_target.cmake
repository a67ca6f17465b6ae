file(REMOVE_RECURSE
  "libdvs_testing.a"
)
