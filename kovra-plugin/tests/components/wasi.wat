;; A plugin that also wants a system interface.
(module
  (import "kovra:plugin/geometry@0.1.0" "cuboid" (func (param f64 f64 f64 f64 f64 f64 i32)))
  (import "wasi:filesystem/types@0.2.0" "stat" (func (param i32)))
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 4096))
  (func (export "build") (param i32 i32) (result i32) (i32.const 2048)))
