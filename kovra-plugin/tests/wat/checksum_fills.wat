;; checksum.wat in a module whose code also fills memory: such code is looked at instruction by
;; instruction while it runs, so that fills are paid for what they move.
(module
  (memory (export "memory") 1)
  (func (export "checksum") (param $rounds i32) (result i32)
    (local $i i32) (local $h i32)
    (block $done
      (loop $round
        (br_if $done (i32.eqz (local.get $rounds)))
        (local.set $i (i32.const 0))
        (loop $word
          (local.set $h (i32.add (i32.mul (local.get $h) (i32.const 31)) (i32.load (local.get $i))))
          (i32.store (local.get $i) (i32.xor (local.get $h) (local.get $i)))
          (local.set $i (i32.add (local.get $i) (i32.const 4)))
          (br_if $word (i32.lt_u (local.get $i) (i32.const 65536))))
        (local.set $rounds (i32.sub (local.get $rounds) (i32.const 1)))
        (br $round)))
    (local.get $h))
  (func (export "clear") (memory.fill (i32.const 0) (i32.const 0) (i32.const 65536))))
