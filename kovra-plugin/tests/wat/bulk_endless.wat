;; Endless loops of single instructions that move much memory or many table elements, and one
;; whose fills move nothing.
(module
  (memory 2048)
  (table $t 1000000 funcref)
  (func (export "fill")
    (loop (memory.fill (i32.const 0) (i32.const 7) (i32.const 67108864)) (br 0)))
  (func (export "copy")
    (loop (memory.copy (i32.const 0) (i32.const 67108864) (i32.const 67108864)) (br 0)))
  (func (export "table_fill")
    (loop (table.fill $t (i32.const 0) (ref.null func) (i32.const 1000000)) (br 0)))
  (func (export "nothing")
    (loop (memory.fill (i32.const 0) (i32.const 7) (i32.const 0)) (br 0))))
