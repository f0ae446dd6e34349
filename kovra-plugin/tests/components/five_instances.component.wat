;; A plugin whose instantiation needs five core module instances.
(component
  (core module $m
    (memory (export "memory") 1)
    (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 4096))
    (func (export "build") (param i32 i32) (result i32) (i32.const 2048)))
  (core module $empty)
  (core instance $i (instantiate $m))
  (core instance (instantiate $empty))
  (core instance (instantiate $empty))
  (core instance (instantiate $empty))
  (core instance (instantiate $empty))
  (type $param (record (field "name" string) (field "value" f64)))
  (type $build (func (param "params" (list $param)) (result (result (list u32) (error string)))))
  (alias core export $i "memory" (core memory $mem))
  (alias core export $i "cabi_realloc" (core func $realloc))
  (func $f (type $build) (canon lift (core func $i "build") (memory $mem) (realloc $realloc)))
  (export "build" (func $f)))
