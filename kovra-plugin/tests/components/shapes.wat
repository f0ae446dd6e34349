;; A plugin whose build sits in an exported interface "kovra:plugin/shapes@0.1.0", as the tools
;; name such an export in the core module.
(module
  (memory (export "memory") 1)
  (func (export "cabi_realloc") (param i32 i32 i32 i32) (result i32) (i32.const 4096))
  (func (export "kovra:plugin/shapes@0.1.0#build") (param i32 i32) (result i32) (i32.const 2048)))
