;; Imports a global, which no host offers; the meter's counter goes after it.
(module
  (import "kovra" "scale" (global $scale (mut f64)))
  (global $count (mut i32) (i32.const 0))
  (func (export "run") (result f64)
    (global.set $count (i32.add (global.get $count) (i32.const 1)))
    (global.get $scale)))
