;; Features plugins keep: SIMD, multi-value, sign extension, saturating conversion, bulk memory.
(module
  (memory 1)
  (func $pair (result i32 i32) (i32.const 40) (i32.const 2))
  (func (export "run") (result i32)
    (local $a i32) (local $b i32)
    (call $pair) (local.set $b) (local.set $a)
    (memory.fill (i32.const 0) (i32.const 0) (i32.const 16))
    (i32.add
      (i32.add (local.get $a) (local.get $b))
      (i32.add
        (i32x4.extract_lane 1 (i32x4.add (v128.const i32x4 1 2 3 4) (v128.const i32x4 10 20 30 40)))
        (i32.add (i32.extend8_s (i32.const 255)) (i32.trunc_sat_f32_s (f32.const 1e20)))))))
