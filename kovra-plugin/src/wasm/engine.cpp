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
  static Engine engine;
  return engine;
}

std::expected<std::vector<Value>, Error> Instance::call(const std::string& export_name,
                                                        const std::vector<Value>& args) {
  std::vector<Value> results;
  Error error;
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
  auto handle = backend::instantiate(module.backend(), host_, limits_, error);
  if (!handle) {
    return std::unexpected(std::move(error));
  }
  return Instance(std::move(handle));
}

std::string instantiate_failure_text(const Error& error) {
  return "spuštění pluginu: " + error.text();
}

std::string call_failure_text(const Error& error) {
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
