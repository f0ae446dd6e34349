(module
  (func $start (loop br 0))
  (start $start))
