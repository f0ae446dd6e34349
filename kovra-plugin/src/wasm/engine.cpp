/*
 * Turns the backend's answers, a bool or a null pointer beside a filled `Error`, into
 * `std::expected` and `std::optional`. A module compiled by the engine goes one of two ways: Store
 * gives it an instance with a store of its own, while LinkedStore adds it to a store shared with
 * earlier instances and hands back its number. Errors pass through unchanged, and only the two
 * functions at the end word them for the user.
 */
#include "kovra-plugin/src/wasm/engine.hpp"

namespace kovra::wasm {

std::expected<CompiledModule, Error> Engine::compile(std::span<const std::uint8_t> bytes) const {
  Error error;
  auto module = backend::compile(bytes.data(), bytes.size(), error);
  if (!module) {
    return std::unexpected(std::move(error));
  }
  return CompiledModule(std::move(module));
}

Engine& plugin_engine() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // for the first.
  static Engine engine;
  return engine;
}

std::expected<std::vector<Value>, Error> Instance::call(const std::string& export_name,
                                                        const std::vector<Value>& args) {
  std::vector<Value> results;
  Error error;
  // On failure anything already written to `results` is dropped and the caller gets the error
  // alone.
  if (!backend::call(*handle_, export_name, args, results, error)) {
    return std::unexpected(std::move(error));
  }
  return results;
}

std::uint64_t Instance::memory_size() const {
  return backend::memory_size(*handle_);
}

std::uint64_t Instance::fuel_remaining() const {
  return backend::fuel_remaining(*handle_);
}

std::expected<Instance, Error> Store::instantiate(const CompiledModule& module) const {
  Error error;
  // Neither `host_` nor `limits_` changes here, so a second instance from the same Store starts
  // with the same functions and the full fuel figure again.
  auto handle = backend::instantiate(module.backend(), host_, limits_, error);
  if (!handle) {
    return std::unexpected(std::move(error));
  }
  return Instance(std::move(handle));
}

// The handle's deleter is a plain function pointer supplied by the backend, so
// backend::LinkedStore can stay an incomplete type here.
LinkedStore::LinkedStore(const RunLimits& limits) : store_(backend::make_linked_store(limits)) {}

std::vector<ImportDesc> LinkedStore::imports(const CompiledModule& module) {
  return backend::module_imports(*module.backend());
}

std::expected<std::size_t, Error> LinkedStore::instantiate(const CompiledModule& module,
                                                           const std::vector<Extern>& imports) {
  Error error;
  std::size_t instance = 0;
  if (!backend::instantiate_linked(*store_, module.backend(), imports, instance, error)) {
    return std::unexpected(std::move(error));
  }
  return instance;
}

std::size_t LinkedStore::instance_count() const {
  return backend::linked_instance_count(*store_);
}

std::optional<Extern> LinkedStore::export_of(std::size_t instance, const std::string& name) {
  Extern out;
  if (!backend::linked_export(*store_, instance, name, out)) {
    return std::nullopt;
  }
  return out;
}

Caller& LinkedStore::caller(std::optional<Extern> memory,
                            const std::vector<std::pair<std::string, Extern>>& callables) {
  // The pointer aims at this function's own parameter, gone on return, while the Caller lives as
  // long as the store: the backend may read the item only during this call.
  return backend::linked_caller(*store_, memory ? &*memory : nullptr, callables);
}

Extern LinkedStore::host_function(const HostFunction& function, Caller& caller) {
  return backend::linked_host_function(*store_, function, caller);
}

std::optional<std::pair<std::vector<ValType>, std::vector<ValType>>>
LinkedStore::func_type(const Extern& func) const {
  std::pair<std::vector<ValType>, std::vector<ValType>> out;
  if (!backend::linked_func_type(*store_, func, out.first, out.second)) {
    return std::nullopt;
  }
  return out;
}

std::expected<std::vector<Value>, Error> LinkedStore::call(const Extern& func,
                                                           const std::vector<Value>& args) {
  std::vector<Value> results;
  Error error;
  if (!backend::linked_call(*store_, func, args, results, error)) {
    return std::unexpected(std::move(error));
  }
  return results;
}

std::uint64_t LinkedStore::fuel_remaining() const {
  return backend::linked_fuel_remaining(*store_);
}

std::string instantiate_failure_text(const Error& error) {
  return "spuštění pluginu: " + error.text();
}

std::string call_failure_text(const Error& error) {
  // The stop reason is tested before the trap because an error can carry both: run_plugin sets
  // OutOfFuel on a failed call that left 0 fuel, whatever else the error holds, and the user then
  // reads about the limit, not the trap.
  if (error.stop == Stop::OutOfFuel) {
    return "plugin bezel příliš dlouho (došel limit výpočtu), krok zastaven";
  }
  if (error.stop == Stop::Cancelled) {
    return "zrušeno";
  }
  if (error.trap) {
    return "plugin spadl (" + error.trap->description + ")";
  }
  return "plugin spadl: " + error.text();
}

} // namespace kovra::wasm
