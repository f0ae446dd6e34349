;; A plugin whose build does one wrong thing, picked by the value of its first parameter:
;;   1: extrude of a loop whose one segment has case number 4
;;   2: returns the return area 3 (not 4-aligned)
;;   3: boolean with the tools list past the end of memory
;;   4: returns ok with an empty list
;;   5: returns a return area that ends past memory
;;   6: returns a return area whose case byte is 2
;;   7: logs an empty text, then returns ok([])
(module
  (import "kovra:plugin/geometry@0.1.0" "extrude"
    (func $extrude (param f64 f64 f64 f64 f64 f64 f64 f64 f64 i32 i32 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "boolean" (func $boolean (param i32 i32 i32 i32 i32)))
  (import "kovra:plugin/geometry@0.1.0" "log" (func $log (param i32 i32)))
  (memory (export "memory") 1)
  (global $heap (mut i32) (i32.const 32768))
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (local $p i32)
    (local.set $p (i32.and (i32.add (global.get $heap) (i32.sub (local.get 2) (i32.const 1)))
                           (i32.sub (i32.const 0) (local.get 2))))
    (global.set $heap (i32.add (local.get $p) (local.get 3)))
    (local.get $p))
  (func (export "build") (param $params i32) (param $n i32) (result i32)
    (local $what i32)
    (local.set $what (i32.trunc_f64_s (f64.load offset=8 (local.get $params))))
    ;; ok([]) at 1100 unless a case below says otherwise
    (i32.store8 (i32.const 1100) (i32.const 0))
    (i32.store (i32.const 1104) (i32.const 1200))
    (i32.store (i32.const 1108) (i32.const 0))
    (if (i32.eq (local.get $what) (i32.const 1))
      (then
        (i32.store8 (i32.const 4096) (i32.const 4))
        (i32.store (i32.const 5000) (i32.const 4096))
        (i32.store (i32.const 5004) (i32.const 1))
        (call $extrude (f64.const 0) (f64.const 0) (f64.const 0) (f64.const 0) (f64.const 0) (f64.const 1)
                       (f64.const 1) (f64.const 0) (f64.const 0) (i32.const 5000) (i32.const 1)
                       (f64.const 10) (f64.const 0) (f64.const 0) (i32.const 1024))))
    (if (i32.eq (local.get $what) (i32.const 2)) (then (return (i32.const 3))))
    (if (i32.eq (local.get $what) (i32.const 3))
      (then (call $boolean (i32.const 0) (i32.const 70000) (i32.const 1) (i32.const 0) (i32.const 1024))))
    (if (i32.eq (local.get $what) (i32.const 5)) (then (return (i32.const 65532))))
    (if (i32.eq (local.get $what) (i32.const 6)) (then (i32.store8 (i32.const 1100) (i32.const 2))))
    (if (i32.eq (local.get $what) (i32.const 7)) (then (call $log (i32.const 0) (i32.const 0))))
    (i32.const 1100)))
