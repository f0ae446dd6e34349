;; Moves `n` points of three f64 each by a 3 × 4 matrix in place, `rounds` times: the loop a
;; plugin making geometry runs over its vertices. The loop body is 62 instructions.
(module
  (memory (export "memory") 1)
  (func (export "transform") (param $rounds i32) (result i32)
    (local $p i32) (local $x f64) (local $y f64) (local $z f64)
    (block $done
      (loop $round
        (br_if $done (i32.eqz (local.get $rounds)))
        (local.set $p (i32.const 0))
        (loop $point
          (local.set $x (f64.load (local.get $p)))
          (local.set $y (f64.load offset=8 (local.get $p)))
          (local.set $z (f64.load offset=16 (local.get $p)))
          (f64.store (local.get $p)
            (f64.add (f64.add (f64.mul (local.get $x) (f64.const 0.8)) (f64.mul (local.get $y) (f64.const -0.6)))
                     (f64.add (f64.mul (local.get $z) (f64.const 0.0)) (f64.const 10.0))))
          (f64.store offset=8 (local.get $p)
            (f64.add (f64.add (f64.mul (local.get $x) (f64.const 0.6)) (f64.mul (local.get $y) (f64.const 0.8)))
                     (f64.add (f64.mul (local.get $z) (f64.const 0.0)) (f64.const -2.5))))
          (f64.store offset=16 (local.get $p)
            (f64.add (f64.add (f64.mul (local.get $x) (f64.const 0.0)) (f64.mul (local.get $y) (f64.const 0.0)))
                     (f64.add (f64.mul (local.get $z) (f64.const 1.0)) (f64.const 0.5))))
          (local.set $p (i32.add (local.get $p) (i32.const 24)))
          (br_if $point (i32.lt_u (local.get $p) (i32.const 65520))))
        (local.set $rounds (i32.sub (local.get $rounds) (i32.const 1)))
        (br $round)))
    (local.get $p)))
