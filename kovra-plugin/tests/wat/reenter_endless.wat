;; The host asks the guest's allocator for room, and the allocator never returns.
(module
  (import "kovra" "text" (func $text (result i32)))
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (loop br 0)
    (i32.const 0))
  (func (export "run") (result i32)
    (call $text)))
