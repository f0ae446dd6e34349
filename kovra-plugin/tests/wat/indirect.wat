;; Function references in every place a module keeps them: element segments, a global's
;; initialiser, ref.func in code, calls and exports.
(module
  (type $t (func (result i32)))
  (table $tab 2 funcref)
  (elem (i32.const 0) $ten $twenty)
  (global $g funcref (ref.func $ten))
  (func $ten (result i32) (i32.const 10))
  (func $twenty (result i32) (i32.const 20))
  (func (export "from_table") (result i32)
    (i32.add (call_indirect (type $t) (i32.const 0))
      (i32.add (call_indirect (type $t) (i32.const 1)) (call $twenty))))
  (func (export "from_code") (result i32)
    (table.set $tab (i32.const 0) (ref.func $twenty))
    (table.set $tab (i32.const 1) (global.get $g))
    (i32.sub (call_indirect (type $t) (i32.const 0)) (call_indirect (type $t) (i32.const 1)))))
