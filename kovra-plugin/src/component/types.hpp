#pragma once

// The value and function types a plugin component declares, and the rules by which its types are
// the host's: records by their field names in order and field types, variants by their case names
// and payloads, enums and flags by their names; type names and parameter names do not count.
// Types live in a table per component; a type refers to others by their position in that table,
// and only to earlier ones, so no type is cyclic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::plugin::component {

using TypeId = std::uint32_t;

enum class Prim : std::uint8_t { Bool, S8, U8, S16, U16, S32, U32, S64, U64, F32, F64, Char, String };

struct Named {
  std::string name;
  TypeId type = 0;
  bool operator==(const Named&) const = default;
};
struct Case {
  std::string name;
  std::optional<TypeId> payload;
  bool operator==(const Case&) const = default;
};

struct RecordType {
  std::vector<Named> fields;
};
struct VariantType {
  std::vector<Case> cases;
};
struct ListType {
  TypeId element = 0;
};
struct TupleType {
  std::vector<TypeId> items;
};
struct FlagsType {
  std::vector<std::string> names;
};
struct EnumType {
  std::vector<std::string> names;
};
struct OptionType {
  TypeId value = 0;
};
struct ResultType {
  std::optional<TypeId> ok;
  std::optional<TypeId> err;
};
// Parameters keep their names for the summary; they are not compared.
struct FuncType {
  std::vector<Named> params;
  std::optional<TypeId> result;
};

// What an instance exports: functions with their types, and type names bound to a type.
enum class ExportKind : std::uint8_t { Func, Type };
struct InstanceExport {
  std::string name;
  ExportKind kind = ExportKind::Func;
  TypeId type = 0;
};
struct InstanceType {
  std::vector<InstanceExport> exports;
};

using TypeDef = std::variant<Prim, RecordType, VariantType, ListType, TupleType, FlagsType, EnumType,
                             OptionType, ResultType, FuncType, InstanceType>;

// Value types nest at most this deep; deeper ones are refused when read.
inline constexpr std::size_t kMaxTypeDepth = 64;

class TypeTable {
public:
  TypeTable();
  // The primitive types sit at the positions of their Prim values.
  static TypeId prim(Prim p) { return static_cast<TypeId>(p); }
  // Refers to earlier types only; the caller has checked that.
  TypeId add(TypeDef def);
  const TypeDef& at(TypeId id) const { return defs_[id]; }
  // 1 for a primitive, one more than the deepest member otherwise.
  std::size_t depth(TypeId id) const { return depths_[id]; }
  std::size_t size() const { return defs_.size(); }
  // Whether `id` is a value type (not a function or instance type).
  bool is_value(TypeId id) const;

private:
  std::vector<TypeDef> defs_;
  std::vector<std::size_t> depths_;
};

// Empty when `x` of `a` and `y` of `b` are the same type by the rules above, otherwise the first
// difference found, in Czech.
std::optional<std::string> type_difference(const TypeTable& a, TypeId x, const TypeTable& b, TypeId y);
// The same for two function types: parameters as one tuple, then the result. `in_params` tells
// which of the two the difference is in.
std::optional<std::string> func_difference(const TypeTable& a, const FuncType& x, const TypeTable& b,
                                           const FuncType& y, bool& in_params);

// The type in WIT notation, members written out: "record { x: f64, y: f64 }".
std::string type_text(const TypeTable& types, TypeId id);
std::string func_text(const TypeTable& types, const FuncType& func);

// The core signature a function of this type has on the guest's side: of an imported function
// as the guest calls it (lowered), of an exported one as the host calls it (lifted). More than 16
// parameter values go through memory, as do more result values than one.
struct CoreSignature {
  std::vector<wasm::ValType> params;
  std::vector<wasm::ValType> results;
  bool operator==(const CoreSignature&) const = default;
};
CoreSignature lowered_signature(const TypeTable& types, const FuncType& func);
CoreSignature lifted_signature(const TypeTable& types, const FuncType& func);
// The number of core values the parameters flatten to (counting stops past 64).
std::size_t flat_param_count(const TypeTable& types, const FuncType& func);

} // namespace kovra::plugin::component
