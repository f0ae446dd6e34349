;; Endless loops that call: `run` calls a small function on every turn; `spin` is entered with
;; fuel already handed to the counter and then loops without calls.
(module
  (func $one (result i32) (i32.const 1))
  (func $loop_without_calls
    (loop br 0))
  (func (export "run")
    (loop
      (drop (call $one))
      (br 0)))
  (func (export "spin")
    (drop (call $one))
    (call $loop_without_calls)))
