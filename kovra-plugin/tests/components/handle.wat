;; A plugin of an interface with a resource type.
(module
  (import "kovra:plugin/geometry@0.1.0" "handle-of" (func (param i32) (result i32)))
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 4096))
  (func (export "build") (param i32 i32) (result i32) (i32.const 2048)))
