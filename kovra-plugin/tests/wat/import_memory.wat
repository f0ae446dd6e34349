(module
  (import "kovra" "memory" (memory 1))
  (func (export "run")))
