;; A plugin that makes one cuboid and logs a line: build calls cuboid(0,0,0, 1,2,3), logs "hi"
;; and returns ok with the one index cuboid gave. @IFACE@ is the interface name it was built for.
(module
  (import "@IFACE@" "cuboid" (func $cuboid (param f64 f64 f64 f64 f64 f64 i32)))
  (import "@IFACE@" "log" (func $log (param i32 i32)))
  (memory (export "memory") 1)
  (global $heap (mut i32) (i32.const 4096))
  (data (i32.const 16) "hi")
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32)
    (local $p i32)
    (local.set $p (global.get $heap))
    (global.set $heap (i32.add (global.get $heap) (local.get 3)))
    (local.get $p))
  (func (export "build") (param i32 i32) (result i32)
    (call $cuboid (f64.const 0) (f64.const 0) (f64.const 0)
                  (f64.const 1) (f64.const 2) (f64.const 3) (i32.const 1024))
    (call $log (i32.const 16) (i32.const 2))
    ;; result<list<u32>, string> at 2048: ok, list at 2060 of length 1
    (i32.store8 (i32.const 2048) (i32.const 0))
    (i32.store (i32.const 2052) (i32.const 2060))
    (i32.store (i32.const 2056) (i32.const 1))
    (i32.store (i32.const 2060) (i32.load (i32.const 1028)))
    (i32.const 2048)))
