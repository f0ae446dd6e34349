;; A plugin whose answer is dictated by its parameters: the first gives how many cubes to make
;; (cube i has the edge i + 1, so its volume tells it apart), the others the body indices to
;; return. A negative count returns the plugin's own error instead.
(module
  (import "kovra:plugin/geometry@0.1.0" "cuboid" (func $cuboid (param f64 f64 f64 f64 f64 f64 i32)))
  (memory (export "memory") 1)
  (data (i32.const 2048) "vlastn\c3\ad chyba")
  (global $heap (mut i32) (i32.const 32768))
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (local $p i32)
    (local.set $p (i32.and (i32.add (global.get $heap) (i32.sub (local.get 2) (i32.const 1)))
                           (i32.sub (i32.const 0) (local.get 2))))
    (global.set $heap (i32.add (local.get $p) (local.get 3)))
    (local.get $p))
  (func (export "build") (param $params i32) (param $n i32) (result i32)
    (local $count i32) (local $i i32) (local $edge f64)
    (if (f64.lt (f64.load offset=8 (local.get $params)) (f64.const 0))
      (then
        (i32.store8 (i32.const 1100) (i32.const 1))
        (i32.store (i32.const 1104) (i32.const 2048))
        (i32.store (i32.const 1108) (i32.const 14))
        (return (i32.const 1100))))
    (local.set $count (i32.trunc_f64_s (f64.load offset=8 (local.get $params))))
    (block $made
      (loop $make
        (br_if $made (i32.ge_s (local.get $i) (local.get $count)))
        (local.set $edge (f64.convert_i32_s (i32.add (local.get $i) (i32.const 1))))
        (call $cuboid (f64.const 0) (f64.const 0) (f64.const 0)
                       (local.get $edge) (local.get $edge) (local.get $edge) (i32.const 1024))
        (local.set $i (i32.add (local.get $i) (i32.const 1)))
        (br $make)))
    (local.set $i (i32.const 1))
    (block $listed
      (loop $list
        (br_if $listed (i32.ge_u (local.get $i) (local.get $n)))
        (i32.store (i32.add (i32.const 4096) (i32.shl (i32.sub (local.get $i) (i32.const 1)) (i32.const 2)))
                   (i32.trunc_f64_u (f64.load offset=8 (i32.add (local.get $params)
                                                                (i32.shl (local.get $i) (i32.const 4))))))
        (local.set $i (i32.add (local.get $i) (i32.const 1)))
        (br $list)))
    (i32.store8 (i32.const 1100) (i32.const 0))
    (i32.store (i32.const 1104) (i32.const 4096))
    (i32.store (i32.const 1108) (i32.sub (local.get $n) (i32.const 1)))
    (i32.const 1100)))
