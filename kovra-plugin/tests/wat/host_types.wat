(module
  (import "kovra" "mix" (func $mix (param i32 i64 f32 f64) (result f64)))
  (func (export "run") (result f64)
    (call $mix (i32.const -2) (i64.const 5000000000) (f32.const 0.5) (f64.const 0.25))))
