;; The host hands back a text by asking the guest's allocator for room, as bindings do.
(module
  (import "kovra" "text" (func $text (result i32)))
  (memory (export "memory") 1)
  (global $heap (mut i32) (i32.const 1024))
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (local $p i32)
    (local.set $p (global.get $heap))
    (global.set $heap (i32.add (global.get $heap) (local.get 3)))
    (local.get $p))
  ;; The pointer the host returned, times 1000, plus the text's first and last byte.
  (func (export "run") (result i32)
    (local $p i32)
    (local.set $p (call $text))
    (i32.add (i32.mul (local.get $p) (i32.const 1000))
      (i32.add (i32.load8_u (local.get $p)) (i32.load8_u offset=2 (local.get $p))))))
