;; A plugin importing all 16 functions of the interface with the core signatures the canonical ABI
;; gives them, so that the host's copy of the interface is checked against the WIT file whole.
(module
  (type $r (func (param i32)))
  (import "kovra:plugin/geometry@0.1.0" "cuboid" (func (param f64 f64 f64 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "cylinder" (func (param f64 f64 f64 f64 f64 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "cone" (func (param f64 f64 f64 f64 f64 f64 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "sphere" (func (param f64 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "torus" (func (param f64 f64 f64 f64 f64 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "extrude"
    (func (param f64 f64 f64 f64 f64 f64 f64 f64 f64 i32 i32 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "revolve" (func (param i32 i32)))
  (import "kovra:plugin/geometry@0.1.0" "loft" (func (param i32 i32 i32 i32)))
  (import "kovra:plugin/geometry@0.1.0" "sweep"
    (func (param f64 f64 f64 f64 f64 f64 f64 f64 f64 i32 i32 i32 i32 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "boolean" (func (param i32 i32 i32 i32 i32)))
  (import "kovra:plugin/geometry@0.1.0" "translate" (func (param i32 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "rotate" (func (param i32 f64 f64 f64 f64 f64 f64 f64 i32)))
  (import "kovra:plugin/geometry@0.1.0" "transform" (func (param i32 i32 i32 i32)))
  (import "kovra:plugin/geometry@0.1.0" "volume" (func (param i32) (result f64)))
  (import "kovra:plugin/geometry@0.1.0" "log" (func (param i32 i32)))
  (import "kovra:plugin/geometry@0.1.0" "warn" (func (param i32 i32)))
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 4096))
  (func (export "build") (param i32 i32) (result i32) (i32.const 2048)))
