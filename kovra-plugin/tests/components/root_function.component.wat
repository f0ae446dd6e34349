;; A plugin importing cuboid by itself at the root instead of through the interface instance.
(component
  (type $vec3 (record (field "x" f64) (field "y" f64) (field "z" f64)))
  (type $cuboid (func (param "corner" $vec3) (param "size" $vec3) (result (result u32 (error string)))))
  (import "cuboid" (func (type $cuboid)))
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
  (export "build" (func $f)))
