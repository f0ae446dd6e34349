;; The smallest useful plugin: build((x, y, z) as its first three parameters) makes one cuboid at
;; the origin of that size and returns it, or returns the host's refusal as its own error.
(module
  (import "kovra:plugin/geometry@0.1.0" "cuboid" (func $cuboid (param f64 f64 f64 f64 f64 f64 i32)))
  (memory (export "memory") 1)
  (global $heap (mut i32) (i32.const 32768))
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (local $p i32)
    (local.set $p (i32.and (i32.add (global.get $heap) (i32.sub (local.get 2) (i32.const 1)))
                           (i32.sub (i32.const 0) (local.get 2))))
    (global.set $heap (i32.add (local.get $p) (local.get 3)))
    (local.get $p))
  (func (export "build") (param $params i32) (param $n i32) (result i32)
    (call $cuboid (f64.const 0) (f64.const 0) (f64.const 0)
                  (f64.load offset=8 (local.get $params)) (f64.load offset=24 (local.get $params))
                  (f64.load offset=40 (local.get $params)) (i32.const 1024))
    ;; ok: the one index as a list at 1200; err: the host's text as it came
    (i32.store8 (i32.const 1100) (i32.load8_u (i32.const 1024)))
    (if (i32.load8_u (i32.const 1024))
      (then
        (i32.store (i32.const 1104) (i32.load (i32.const 1028)))
        (i32.store (i32.const 1108) (i32.load (i32.const 1032))))
      (else
        (i32.store (i32.const 1200) (i32.load (i32.const 1028)))
        (i32.store (i32.const 1104) (i32.const 1200))
        (i32.store (i32.const 1108) (i32.const 1))))
    (i32.const 1100)))
