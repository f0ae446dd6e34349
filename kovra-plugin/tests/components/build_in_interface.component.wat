;; build exported inside an instance "kovra:plugin/shapes@0.1.0" rather than at the root.
(component
  (core module $m
    (memory (export "memory") 1)
    (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 4096))
    (func (export "build") (param i32 i32) (result i32) (i32.const 2048)))
  (core instance $i (instantiate $m))
  (type $param (record (field "name" string) (field "value" f64)))
  (type $build (func (param "params" (list $param)) (result (result (list u32) (error string)))))
  (alias core export $i "memory" (core memory $mem))
  (alias core export $i "cabi_realloc" (core func $realloc))
  (func $f (type $build) (canon lift (core func $i "build") (memory $mem) (realloc $realloc)))
  (instance $shapes (export "build" (func $f)))
  (export "kovra:plugin/shapes@0.1.0" (instance $shapes)))
