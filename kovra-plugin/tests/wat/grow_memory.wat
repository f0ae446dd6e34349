;; No declared maximum: only the host's cap stops growth.
(module
  (memory 1)
  (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))
  (func (export "size") (result i32) (memory.size))
  ;; Asks for 600 MiB, then carries on with the memory it has.
  (func (export "grow_and_carry_on") (result i32)
    (local $r i32)
    (local.set $r (memory.grow (i32.const 9600)))
    (i32.store (i32.const 100) (i32.const 7))
    (i32.add (local.get $r) (i32.load (i32.const 100)))))
