;; Imports a table with a maximum, which no host offers.
(module
  (import "kovra" "table" (table 2 10 funcref))
  (func (export "run") (result i32) (i32.const 1)))
