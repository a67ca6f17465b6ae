file(REMOVE_RECURSE
  "libdvs_core.a"
)
