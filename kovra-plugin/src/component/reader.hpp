#pragma once

// Reads a plugin's WebAssembly component: its types, imports, embedded core modules, core
// instances, aliases, canonical functions and exports, into plain records with every index
// checked against what was defined before it. The reader takes the subset of the component model
// that a plugin of the one geometry interface needs; nested components, component instantiation,
// start functions, resources, asynchronous options and values are refused with their reason.
// Every count and size is bounded by the bytes that remain, so no input makes it allocate more
// than a small multiple of the input.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-plugin/src/component/types.hpp"
#include "kovra-plugin/src/wasm/engine.hpp"

namespace kovra::plugin::component {

// Bigger files are not read at all.
inline constexpr std::size_t kMaxComponentBytes = std::size_t{64} << 20;

enum class CoreSort : std::uint8_t { Func, Table, Memory, Global };
struct CoreItem {
  CoreSort sort = CoreSort::Func;
  std::uint32_t index = 0;
};

// A core instance: a module instantiated with named argument instances, or a bag of items
// gathered under export names (the "instance" a module's imports are taken from).
struct CoreInstantiate {
  std::uint32_t module = 0;
  std::vector<std::pair<std::string, std::uint32_t>> args;
};
struct CoreExportBag {
  std::vector<std::pair<std::string, CoreItem>> exports;
};
using CoreInstanceDef = std::variant<CoreInstantiate, CoreExportBag>;

// An item a core instance exports, by name.
struct CoreExportAlias {
  std::uint32_t instance = 0;
  std::string name;
};

enum class StringEncoding : std::uint8_t { Utf8, Utf16, Latin1Utf16 };
struct CanonOptions {
  StringEncoding encoding = StringEncoding::Utf8;
  std::optional<std::uint32_t> memory;      // core memory index
  std::optional<std::uint32_t> realloc;     // core function index
  std::optional<std::uint32_t> post_return; // core function index
};

// A component function lowered to a core function the guest calls.
struct Lowered {
  std::uint32_t func = 0; // component function index
  CanonOptions options;
};
using CoreFuncDef = std::variant<CoreExportAlias, Lowered>;

// Component functions: imported at the root, an export of an imported instance, or a core
// function lifted to a component function.
struct ImportedFunc {
  std::uint32_t import = 0; // position in `imports`
};
struct InstanceFunc {
  std::uint32_t instance = 0; // component instance index
  std::string name;
};
struct Lifted {
  std::uint32_t core_func = 0;
  CanonOptions options;
};
struct FuncDef {
  std::variant<ImportedFunc, InstanceFunc, Lifted> how;
  TypeId type = 0; // a FuncType
};

// Component instances: imported (with their instance type), or a bag of exports.
enum class Sort : std::uint8_t { Func, Type, Instance };
struct ImportedInstance {
  std::uint32_t import = 0;
  TypeId type = 0; // an InstanceType
};
struct ExportBag {
  struct Item {
    std::string name;
    Sort sort = Sort::Func;
    std::uint32_t index = 0;
  };
  std::vector<Item> exports;
};
using InstanceDef = std::variant<ImportedInstance, ExportBag>;

// A core module: embedded (its bytes) or imported (none).
struct ModuleDef {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<std::uint32_t> import;
};

// What the component imports. `type` is the instance, function or bound type.
enum class ImportKind : std::uint8_t { CoreModule, Func, Type, Instance };
struct Import {
  std::string name;
  ImportKind kind = ImportKind::Instance;
  TypeId type = 0;
};

struct Export {
  std::string name;
  Sort sort = Sort::Func;
  std::uint32_t index = 0;
  std::optional<TypeId> ascribed; // the function type written with the export, if any
};

struct Component {
  TypeTable types;
  // Index spaces, in definition order.
  std::vector<TypeId> type_index;
  std::vector<ModuleDef> modules;
  std::vector<CoreInstanceDef> core_instances;
  std::vector<CoreFuncDef> core_funcs;
  std::vector<CoreExportAlias> core_tables;
  std::vector<CoreExportAlias> core_memories;
  std::vector<CoreExportAlias> core_globals;
  std::vector<FuncDef> funcs;
  std::vector<InstanceDef> instances;
  std::vector<Import> imports;
  std::vector<Export> exports;

  // Core instances that instantiate a module (bags do not count).
  std::size_t module_instance_count() const;
};

// The component's structure, its core modules not yet compiled; the reason in Czech when the
// bytes are refused.
std::expected<Component, std::string> parse_component(std::span<const std::uint8_t> bytes);

// A component ready to be instantiated any number of times: its structure and its embedded core
// modules compiled (null for imported modules).
struct CompiledComponent {
  Component component;
  std::vector<std::optional<wasm::CompiledModule>> modules;
};

// Parses and compiles; a refusal reads "překlad pluginu: ·".
std::expected<CompiledComponent, std::string> read_component(std::span<const std::uint8_t> bytes);

// The imports, core structure and exports with their types written out, one item a line.
std::string component_summary(const Component& component);

} // namespace kovra::plugin::component
