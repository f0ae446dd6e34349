;; A module whose build does not leave the i32 it promises: well-formed, but invalid.
(module
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 0))
  (func (export "build") (param i32 i32) (result i32)))
