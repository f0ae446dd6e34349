// Type equality, WIT-style printing and the core signatures of component functions.

#include "kovra-plugin/src/component/types.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kovra::plugin::component {

namespace {

// Indexed by the numeric value of Prim, so the names must stay in the order of the enumerators. A
// value added to Prim without a name here would shift the texts or read past the end.
constexpr const char* kPrimNames[] = {"bool", "s8",  "u8",  "s16", "u16",  "s32",   "u32",
                                      "s64",  "u64", "f32", "f64", "char", "string"};
// Indexed by TypeDef::index(), so the order must follow the alternatives of the variant, with the
// primitive first.
constexpr const char* kKindNames[] = {"primitivní typ", "record", "variant", "list",   "tuple",   "flags",
                                      "enum",           "option", "result",  "funkce", "instance"};

// Gives the depth of the deepest direct member, or 0 when there is none, as for primitives, flags,
// enums and empty records. Every member id must already be in the table.
std::size_t member_depth(const TypeTable& t, const TypeDef& def) {
  std::size_t d = 0;
  auto take = [&](TypeId id) { d = std::max(d, t.depth(id)); };
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, RecordType>) {
          for (const auto& f : v.fields)
            take(f.type);
        } else if constexpr (std::is_same_v<T, VariantType>) {
          for (const auto& c : v.cases)
            if (c.payload)
              take(*c.payload);
        } else if constexpr (std::is_same_v<T, ListType>) {
          take(v.element);
        } else if constexpr (std::is_same_v<T, TupleType>) {
          for (TypeId i : v.items)
            take(i);
        } else if constexpr (std::is_same_v<T, OptionType>) {
          take(v.value);
        } else if constexpr (std::is_same_v<T, ResultType>) {
          if (v.ok)
            take(*v.ok);
          if (v.err)
            take(*v.err);
        } else if constexpr (std::is_same_v<T, FuncType>) {
          for (const auto& p : v.params)
            take(p.type);
          if (v.result)
            take(*v.result);
        } else if constexpr (std::is_same_v<T, InstanceType>) {
          for (const auto& e : v.exports)
            take(e.type);
        }
      },
      def);
  return d;
}

std::string names_text(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Compares two optional parts of a type, `x` being what was found and `y` what was expected. Both
// absent counts as equal, and both present hands over to type_difference. With `what` = "obsah", a
// payload missing on the found side reads "obsah chybí, očekáváno s ním".
std::optional<std::string> optional_difference(const TypeTable& a, const std::optional<TypeId>& x,
                                               const TypeTable& b, const std::optional<TypeId>& y,
                                               const char* what) {
  if (x.has_value() != y.has_value())
    return fmt::format("{} {}, očekáváno {}", what, x ? "je uveden" : "chybí", y ? "s ním" : "bez něj");
  if (x)
    return type_difference(a, *x, b, *y);
  return std::nullopt;
}

} // namespace

// Puts the primitives in first, so the id of a primitive equals its Prim value, and types passed
// to add() are numbered after them. The loop ends at Prim::String, which therefore has to remain
// the last enumerator.
TypeTable::TypeTable() {
  for (std::uint8_t p = 0; p <= static_cast<std::uint8_t>(Prim::String); ++p) {
    defs_.emplace_back(static_cast<Prim>(p));
    depths_.push_back(1);
  }
}

// Appends without looking for an equal type, so the same shape added twice gets two ids; equality
// is decided by type_difference, not by comparing ids. Members have to be added before the type
// that holds them: list<u8> gets depth 2 because u8 has 1, and an option of that list gets 3.
TypeId TypeTable::add(TypeDef def) {
  // The depth has to be taken before `def` is moved from on the next line. Both vectors grow by
  // one entry here, which keeps depths_[id] matched to defs_[id].
  depths_.push_back(member_depth(*this, def) + 1);
  defs_.push_back(std::move(def));
  return static_cast<TypeId>(defs_.size() - 1);
}

// Looks at the outermost kind only, not at members. The id must come from this table, since
// operator[] does no bounds check.
bool TypeTable::is_value(TypeId id) const {
  return !std::holds_alternative<FuncType>(defs_[id]) && !std::holds_alternative<InstanceType>(defs_[id]);
}

// Compares by structure, because ids from two tables say nothing about each other. `x` in `a` is
// what was found, `y` in `b` what was expected; nullopt means equal. The search stops at the first
// difference, and each level puts its own place in front of the inner text: a field `w` of f32
// where f64 is expected gives "pole `w`: typ f32 místo f64".
std::optional<std::string> type_difference(const TypeTable& a, TypeId x, const TypeTable& b, TypeId y) {
  const TypeDef& dx = a.at(x);
  const TypeDef& dy = b.at(y);
  // Once the kinds agree, the std::get calls on `dy` below can't throw, because each follows a
  // get_if that matched `dx`.
  if (dx.index() != dy.index())
    return fmt::format("typ {} místo {}", kKindNames[dx.index()], kKindNames[dy.index()]);
  if (const auto* px = std::get_if<Prim>(&dx)) {
    const Prim py = std::get<Prim>(dy);
    if (*px != py)
      return fmt::format("typ {} místo {}", kPrimNames[static_cast<int>(*px)],
                         kPrimNames[static_cast<int>(py)]);
    return std::nullopt;
  }
  if (const auto* rx = std::get_if<RecordType>(&dx)) {
    const auto& ry = std::get<RecordType>(dy);
    if (rx->fields.size() != ry.fields.size())
      return fmt::format("record má {} polí, očekáváno {}", rx->fields.size(), ry.fields.size());
    // Fields are matched by position and then by name, so the same fields in another order are a
    // difference. The size check above keeps ry.fields[i] in range.
    for (std::size_t i = 0; i < rx->fields.size(); ++i) {
      if (rx->fields[i].name != ry.fields[i].name)
        return fmt::format("pole {} se jmenuje `{}`, očekáváno `{}`", i + 1, rx->fields[i].name,
                           ry.fields[i].name);
      if (auto d = type_difference(a, rx->fields[i].type, b, ry.fields[i].type))
        return fmt::format("pole `{}`: {}", rx->fields[i].name, *d);
    }
    return std::nullopt;
  }
  if (const auto* vx = std::get_if<VariantType>(&dx)) {
    const auto& vy = std::get<VariantType>(dy);
    if (vx->cases.size() != vy.cases.size())
      return fmt::format("variant má {} případů, očekáváno {}", vx->cases.size(), vy.cases.size());
    // Case order counts too, since the position of a case is the number that stands for it in the
    // flattened form.
    for (std::size_t i = 0; i < vx->cases.size(); ++i) {
      if (vx->cases[i].name != vy.cases[i].name)
        return fmt::format("případ {} se jmenuje `{}`, očekáváno `{}`", i + 1, vx->cases[i].name,
                           vy.cases[i].name);
      if (auto d = optional_difference(a, vx->cases[i].payload, b, vy.cases[i].payload, "obsah"))
        return fmt::format("případ `{}`: {}", vx->cases[i].name, *d);
    }
    return std::nullopt;
  }
  if (const auto* lx = std::get_if<ListType>(&dx)) {
    if (auto d = type_difference(a, lx->element, b, std::get<ListType>(dy).element))
      return "prvek seznamu: " + *d;
    return std::nullopt;
  }
  if (const auto* tx = std::get_if<TupleType>(&dx)) {
    const auto& ty = std::get<TupleType>(dy);
    if (tx->items.size() != ty.items.size())
      return fmt::format("tuple má {} členů, očekáváno {}", tx->items.size(), ty.items.size());
    for (std::size_t i = 0; i < tx->items.size(); ++i)
      if (auto d = type_difference(a, tx->items[i], b, ty.items[i]))
        return fmt::format("člen {}: {}", i + 1, *d);
    return std::nullopt;
  }
  if (const auto* fx = std::get_if<FlagsType>(&dx)) {
    const auto& fy = std::get<FlagsType>(dy);
    // The vectors are compared whole, so order matters as well as the names: the position of a
    // flag decides its bit.
    if (fx->names != fy.names)
      return fmt::format("flags {{{}}}, očekáváno {{{}}}", names_text(fx->names), names_text(fy.names));
    return std::nullopt;
  }
  if (const auto* ex = std::get_if<EnumType>(&dx)) {
    const auto& ey = std::get<EnumType>(dy);
    if (ex->names != ey.names)
      return fmt::format("enum {{{}}}, očekáváno {{{}}}", names_text(ex->names), names_text(ey.names));
    return std::nullopt;
  }
  if (const auto* ox = std::get_if<OptionType>(&dx)) {
    if (auto d = type_difference(a, ox->value, b, std::get<OptionType>(dy).value))
      return "obsah option: " + *d;
    return std::nullopt;
  }
  if (const auto* rx = std::get_if<ResultType>(&dx)) {
    const auto& ry = std::get<ResultType>(dy);
    if (auto d = optional_difference(a, rx->ok, b, ry.ok, "typ úspěchu"))
      return "result: " + *d;
    if (auto d = optional_difference(a, rx->err, b, ry.err, "typ chyby"))
      return "result: " + *d;
    return std::nullopt;
  }
  if (const auto* fx = std::get_if<FuncType>(&dx)) {
    // Only the text is needed at this level, so which half of the function differed is dropped.
    bool in_params = false;
    return func_difference(a, *fx, b, std::get<FuncType>(dy), in_params);
  }
  // Instance types are never compared as values: their exports are checked one by one.
  return "typy instancí se neporovnávají";
}

// Compares parameters first, then the result. When a difference is returned, `in_params` says
// which half it lies in; when nullopt is returned it is false. Parameter names are not compared,
// only their number, order and types.
std::optional<std::string> func_difference(const TypeTable& a, const FuncType& x, const TypeTable& b,
                                           const FuncType& y, bool& in_params) {
  in_params = true;
  if (x.params.size() != y.params.size())
    return fmt::format("funkce má {} parametrů, očekáváno {}", x.params.size(), y.params.size());
  for (std::size_t i = 0; i < x.params.size(); ++i)
    if (auto d = type_difference(a, x.params[i].type, b, y.params[i].type))
      return fmt::format("parametr {}: {}", i + 1, *d);
  // Must come after the last parameter check and before the first result check, or a difference in
  // the result would be reported as one in the parameters.
  in_params = false;
  if (x.result.has_value() != y.result.has_value())
    return fmt::format("funkce {} výsledek, očekáváno {}", x.result ? "má" : "nemá",
                       y.result ? "s ním" : "bez něj");
  if (x.result)
    return type_difference(a, *x.result, b, *y.result);
  return std::nullopt;
}

namespace {

// Written out in full, so a type built to double at every level would print without end: the
// text stops at this length.
constexpr std::size_t kMaxTypeText = 1 << 16;

// Declared ahead because write_optional and write_type call each other.
void write_type(const TypeTable& t, TypeId id, std::string& out);

void write_optional(const TypeTable& t, const std::optional<TypeId>& id, std::string& out) {
  if (id)
    write_type(t, *id, out);
  else
    out += "_";
}

// Appends to `out` instead of returning a string, so the length check sees all the text gathered
// so far, not just the current type.
void write_type(const TypeTable& t, TypeId id, std::string& out) {
  // Checked only on entry to a type, so the text can end somewhat above the limit: names and
  // closing brackets of the types already open are still written, and each member skipped adds its
  // own "…".
  if (out.size() > kMaxTypeText) {
    out += "…";
    return;
  }
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Prim>) {
          out += kPrimNames[static_cast<int>(v)];
        } else if constexpr (std::is_same_v<T, RecordType>) {
          out += "record { ";
          for (std::size_t i = 0; i < v.fields.size(); ++i) {
            out += (i ? ", " : "") + v.fields[i].name + ": ";
            write_type(t, v.fields[i].type, out);
          }
          out += " }";
        } else if constexpr (std::is_same_v<T, VariantType>) {
          out += "variant { ";
          for (std::size_t i = 0; i < v.cases.size(); ++i) {
            out += (i ? ", " : "") + v.cases[i].name;
            if (v.cases[i].payload) {
              out += "(";
              write_type(t, *v.cases[i].payload, out);
              out += ")";
            }
          }
          out += " }";
        } else if constexpr (std::is_same_v<T, ListType>) {
          out += "list<";
          write_type(t, v.element, out);
          out += ">";
        } else if constexpr (std::is_same_v<T, TupleType>) {
          out += "tuple<";
          for (std::size_t i = 0; i < v.items.size(); ++i) {
            out += i ? ", " : "";
            write_type(t, v.items[i], out);
          }
          out += ">";
        } else if constexpr (std::is_same_v<T, FlagsType>) {
          out += "flags { " + names_text(v.names) + " }";
        } else if constexpr (std::is_same_v<T, EnumType>) {
          out += "enum { " + names_text(v.names) + " }";
        } else if constexpr (std::is_same_v<T, OptionType>) {
          out += "option<";
          write_type(t, v.value, out);
          out += ">";
        } else if constexpr (std::is_same_v<T, ResultType>) {
          // Four forms are possible: "result" with neither side, "result<T>" with only a success
          // type, "result<_, E>" with only an error type, and "result<T, E>" with both. The "_"
          // keeps the error from being read as the success type.
          if (!v.ok && !v.err) {
            out += "result";
          } else if (!v.err) {
            out += "result<";
            write_type(t, *v.ok, out);
            out += ">";
          } else {
            out += "result<";
            write_optional(t, v.ok, out);
            out += ", ";
            write_type(t, *v.err, out);
            out += ">";
          }
        } else if constexpr (std::is_same_v<T, FuncType>) {
          out += func_text(t, v);
        } else {
          // An instance lists only the names of its exports; their types are not expanded here.
          out += "instance { ";
          for (std::size_t i = 0; i < v.exports.size(); ++i)
            out += (i ? ", " : "") + v.exports[i].name;
          out += " }";
        }
      },
      t.at(id));
}

using wasm::ValType;

// Picks one core type wide enough for a slot that different cases share. Equal types stay as they
// are, i32 with f32 fits in i32, and any other mix, such as f32 with f64 or i32 with i64, takes
// i64.
ValType join(ValType a, ValType b) {
  if (a == b)
    return a;
  if ((a == ValType::I32 && b == ValType::F32) || (a == ValType::F32 && b == ValType::I32))
    return ValType::I32;
  return ValType::I64;
}

// False once `out` holds more than `limit` values; the caller then passes through memory.
bool flatten(const TypeTable& t, TypeId id, std::vector<ValType>& out, std::size_t limit);

// Flattens a choice: an i32 for the case number, then slots shared by all payloads. For
// result<u64, f32> the first slot joins i64 with f32 into i64, giving i32, i64. With no payload at
// all only the case number remains.
bool flatten_cases(const TypeTable& t, const std::vector<std::optional<TypeId>>& payloads,
                   std::vector<ValType>& out, std::size_t limit) {
  out.push_back(ValType::I32);
  std::vector<ValType> joined;
  for (const auto& payload : payloads) {
    if (!payload)
      continue;
    // Each payload starts from an empty list so that its values line up with slot 0 of `joined`;
    // appending straight to `out` would place the cases one after another instead of over each
    // other.
    std::vector<ValType> one;
    if (!flatten(t, *payload, one, limit))
      return false;
    // A longer payload extends `joined` and a shorter one leaves the tail alone, so the slot count
    // is that of the longest payload.
    for (std::size_t i = 0; i < one.size(); ++i) {
      if (i < joined.size())
        joined[i] = join(joined[i], one[i]);
      else
        joined.push_back(one[i]);
    }
  }
  out.insert(out.end(), joined.begin(), joined.end());
  // Each payload was measured alone above; this check adds the case number and whatever `out`
  // already held.
  return out.size() <= limit;
}

// Appends the core values of one type to `out`, which may already hold those of earlier members,
// and `limit` applies to the total. After false, `out` holds a partial list that must not be used
// as a signature. Stopping at the first excess also saves walking the rest of a large type.
bool flatten(const TypeTable& t, TypeId id, std::vector<ValType>& out, std::size_t limit) {
  const TypeDef& def = t.at(id);
  if (const auto* p = std::get_if<Prim>(&def)) {
    switch (*p) {
    case Prim::S64:
    case Prim::U64:
      out.push_back(ValType::I64);
      break;
    case Prim::F32:
      out.push_back(ValType::F32);
      break;
    case Prim::F64:
      out.push_back(ValType::F64);
      break;
    case Prim::String:
      // A string travels as two i32 values, its address and its length.
      out.insert(out.end(), {ValType::I32, ValType::I32});
      break;
    // Everything else, meaning bool, char and the integers of up to 32 bits, takes a full i32.
    default:
      out.push_back(ValType::I32);
    }
  } else if (const auto* r = std::get_if<RecordType>(&def)) {
    for (const auto& f : r->fields)
      if (!flatten(t, f.type, out, limit))
        return false;
  } else if (const auto* tu = std::get_if<TupleType>(&def)) {
    for (TypeId i : tu->items)
      if (!flatten(t, i, out, limit))
        return false;
  } else if (std::holds_alternative<ListType>(def)) {
    // An address and a length again; the element type doesn't matter, as the elements lie in
    // memory.
    out.insert(out.end(), {ValType::I32, ValType::I32});
  } else if (const auto* f = std::get_if<FlagsType>(&def)) {
    // One i32 for every 32 flags begun, and at least one: 32 names give (32 + 31) / 32 = 1, 33
    // names give 2, and an empty set is raised from 0 to 1.
    out.insert(out.end(), std::max<std::size_t>(1, (f->names.size() + 31) / 32), ValType::I32);
  } else if (std::holds_alternative<EnumType>(def)) {
    out.push_back(ValType::I32);
  } else if (const auto* v = std::get_if<VariantType>(&def)) {
    std::vector<std::optional<TypeId>> payloads;
    for (const auto& c : v->cases)
      payloads.push_back(c.payload);
    return flatten_cases(t, payloads, out, limit);
  } else if (const auto* o = std::get_if<OptionType>(&def)) {
    // An option is a choice of two cases, the empty one first, so option<u8> becomes i32, i32.
    return flatten_cases(t, {std::nullopt, o->value}, out, limit);
  } else if (const auto* re = std::get_if<ResultType>(&def)) {
    return flatten_cases(t, {re->ok, re->err}, out, limit);
  }
  return out.size() <= limit;
}

// Parameters that flatten to more core values than this are passed through memory, as the
// component model's canonical ABI lays down.
constexpr std::size_t kMaxFlatParams = 16;
// Used only for counting in flat_param_count, where it is larger than kMaxFlatParams so that
// counts above 16 can still be told.
constexpr std::size_t kMaxFlatCount = 64;
// A result that needs more than one core value goes through memory.
constexpr std::size_t kMaxFlatResults = 1;

// The limit covers all parameters together, because they share `out`: eight strings fill the 16
// values exactly, and one more u8 makes this false.
bool flatten_params(const TypeTable& t, const FuncType& f, std::vector<ValType>& out) {
  for (const auto& p : f.params)
    if (!flatten(t, p.type, out, kMaxFlatParams))
      return false;
  return true;
}

} // namespace

std::string type_text(const TypeTable& types, TypeId id) {
  std::string out;
  write_type(types, id, out);
  return out;
}

std::string func_text(const TypeTable& types, const FuncType& func) {
  std::string out = "func(";
  for (std::size_t i = 0; i < func.params.size(); ++i) {
    out += (i ? ", " : "") + func.params[i].name + ": ";
    write_type(types, func.params[i].type, out);
  }
  out += ")";
  if (func.result) {
    out += " -> ";
    write_type(types, *func.result, out);
  }
  return out;
}

// The count is exact as long as the parameters fit in kMaxFlatCount values. Counting ends at the
// first parameter that doesn't fit, so past that point the number is not a full total.
std::size_t flat_param_count(const TypeTable& types, const FuncType& func) {
  std::vector<ValType> flat;
  for (const auto& p : func.params)
    if (!flatten(types, p.type, flat, kMaxFlatCount))
      break;
  return flat.size();
}

// The signature of an import as the guest calls it. func(a: string) -> string gives the parameters
// i32, i32 for the string plus i32 for the result address, and no core result. If the parameters
// also go through memory, the signature is just two i32 addresses.
CoreSignature lowered_signature(const TypeTable& types, const FuncType& func) {
  CoreSignature s;
  if (!flatten_params(types, func, s.params))
    s.params = {ValType::I32};
  if (func.result && !flatten(types, *func.result, s.results, kMaxFlatResults)) {
    // The failed flatten left values behind, which have to go before the result turns into a
    // parameter. The address is pushed last, after the parameters are settled.
    s.results.clear();
    s.params.push_back(ValType::I32); // where the guest wants the result written
  }
  return s;
}

// The signature of a guest function that the host calls. Parameters follow the same rule as in
// lowered_signature, but a large result goes the other way: the guest returns its address, so
// func(a: string) -> string gives parameters i32, i32 and one i32 result.
CoreSignature lifted_signature(const TypeTable& types, const FuncType& func) {
  CoreSignature s;
  if (!flatten_params(types, func, s.params))
    s.params = {ValType::I32};
  if (func.result && !flatten(types, *func.result, s.results, kMaxFlatResults))
    s.results = {ValType::I32}; // the address of the result in guest memory
  return s;
}

} // namespace kovra::plugin::component
