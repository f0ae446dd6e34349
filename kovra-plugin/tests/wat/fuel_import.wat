(module
  (import "kovra_fuel" "refuel" (func (param i64) (result i64))))
