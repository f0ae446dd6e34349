#pragma once

// The interpreter behind the engine interface. Only engine.cpp calls these; nothing outside
// this folder includes them, so another interpreter can replace the one file that implements them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::wasm::backend {

struct Module;   // validated, immutable, shared between threads
struct Instance; // one store with one instance of a module in it

// Null with `error` filled when the bytes are not a module we accept.
std::shared_ptr<const Module> compile(const std::uint8_t* data, std::size_t size, Error& error);
// The same module run by the interpreter's own loop, without fuel or the cancel flag, so that the
// benchmark can tell what the meter costs. A run of it never ends by itself: plugins are never
// compiled this way.
std::shared_ptr<const Module> compile_unmetered(const std::uint8_t* data, std::size_t size, Error& error);

// Null with `error` filled when an import is not among `host`, a limit is exceeded or the start
// function traps.
std::unique_ptr<Instance, void (*)(Instance*)> instantiate(const std::shared_ptr<const Module>& module,
                                                           const std::vector<HostFunction>& host,
                                                           const RunLimits& limits, Error& error);

bool call(Instance& instance, const std::string& export_name, const std::vector<Value>& args,
          std::vector<Value>& results, Error& error);

std::uint64_t memory_size(const Instance& instance);

// Several modules in one store, each instantiated with imports taken from host functions or from
// the exports of instances made before it, all on one fuel budget.
struct LinkedStore;
std::unique_ptr<LinkedStore, void (*)(LinkedStore*)> make_linked_store(const RunLimits& limits);
// The module's imports in its order.
std::vector<ImportDesc> module_imports(const Module& module);
// `imports` holds one item per entry of module_imports. False with `error` filled when an item is
// of another kind or type than the module wants, a limit is exceeded or the start function traps.
bool instantiate_linked(LinkedStore& store, const std::shared_ptr<const Module>& module,
                        const std::vector<Extern>& imports, std::size_t& instance, Error& error);
std::size_t linked_instance_count(const LinkedStore& store);
// False when the instance exports nothing of that name.
bool linked_export(LinkedStore& store, std::size_t instance, const std::string& name, Extern& out);
// What host functions see of the guest: `memory` (a memory item, or none) and the functions
// they may call by name.
Caller& linked_caller(LinkedStore& store, const Extern* memory,
                      const std::vector<std::pair<std::string, Extern>>& callables);
Extern linked_host_function(LinkedStore& store, const HostFunction& function, Caller& caller);
// False when `func` is no function item.
bool linked_func_type(const LinkedStore& store, const Extern& func, std::vector<ValType>& params,
                      std::vector<ValType>& results);
bool linked_call(LinkedStore& store, const Extern& func, const std::vector<Value>& args,
                 std::vector<Value>& results, Error& error);
std::uint64_t linked_fuel_remaining(const LinkedStore& store);
// Fuel not yet used, also after a failed call.
std::uint64_t fuel_remaining(const Instance& instance);

} // namespace kovra::wasm::backend
