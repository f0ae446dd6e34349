;; A plugin taking extrude and boolean: the two functions whose types carry every record, the
;; variant and the enum of the interface.
(module
  (import "kovra:plugin/geometry@0.1.0" "extrude"
    (func (param f64 f64 f64 f64 f64 f64 f64 f64 f64 i32 i32 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "boolean" (func (param i32 i32 i32 i32 i32)))
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 4096))
  (func (export "build") (param i32 i32) (result i32) (i32.const 2048)))
