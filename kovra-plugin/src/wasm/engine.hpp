#pragma once

// The sandbox plugins run in. A plugin can compute, call the host functions registered in its
// store, and nothing else: no other import is linked (no system interface of any kind), each
// memory and table is capped, and host functions see guest memory only through bounds-checked
// reads and writes. The interpreter behind it lives in backend.hpp alone.

#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kovra-plugin/src/wasm/backend.hpp"
#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::wasm {

// A validated module: immutable, shared by every store and thread that runs it.
class CompiledModule {
public:
  explicit CompiledModule(std::shared_ptr<const backend::Module> module) : module_(std::move(module)) {}
  const std::shared_ptr<const backend::Module>& backend() const { return module_; }

private:
  std::shared_ptr<const backend::Module> module_;
};

class Engine {
public:
  // Validates the bytes with the features plugins may use.
  [[nodiscard]] std::expected<CompiledModule, Error> compile(std::span<const std::uint8_t> bytes) const;
};

// The one engine of the process, made on first use.
Engine& plugin_engine();

// One instance of a module in its own store; gone with its memory when this object goes.
class Instance {
public:
  [[nodiscard]] std::expected<std::vector<Value>, Error> call(const std::string& export_name,
                                                              const std::vector<Value>& args);
  std::uint64_t memory_size() const;
  // Fuel the instance has not used; readable after a failed call too.
  std::uint64_t fuel_remaining() const;

private:
  friend class Store;
  using Handle = std::unique_ptr<backend::Instance, void (*)(backend::Instance*)>;
  explicit Instance(Handle handle) : handle_(std::move(handle)) {}
  Handle handle_;
};

namespace detail {
template <typename T> constexpr ValType val_type() {
  if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
    return ValType::I32;
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
    return ValType::I64;
  } else if constexpr (std::is_same_v<T, float>) {
    return ValType::F32;
  } else {
    static_assert(std::is_same_v<T, double>, "host functions take and give i32, i64, f32 or f64");
    return ValType::F64;
  }
}
template <typename T> T from_value(const Value& v) {
  if constexpr (sizeof(T) == 4 && std::is_integral_v<T>) {
    return static_cast<T>(v.as_i32());
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(v.as_i64());
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(v.as_i32());
  } else {
    return std::bit_cast<double>(v.as_i64());
  }
}
template <typename T> Value to_value(T x) {
  if constexpr (sizeof(T) == 4) {
    return {val_type<T>(), std::bit_cast<std::uint32_t>(x)};
  } else {
    return {val_type<T>(), std::bit_cast<std::uint64_t>(x)};
  }
}
template <typename Signature> struct Host;
template <typename R, typename... A> struct Host<R(A...)> {
  template <typename F> static HostFunction make(std::string module, std::string name, F f) {
    HostFunction out{std::move(module), std::move(name), {val_type<A>()...}, {}, {}};
    if constexpr (!std::is_void_v<R>) {
      out.results.push_back(val_type<R>());
    }
    out.callback = [f = std::move(f)](Caller& caller, const std::vector<Value>& args,
                                      std::vector<Value>& results, Error& error) -> bool {
      auto call = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return f(caller, from_value<A>(args[I])...);
      };
      auto outcome = call(std::index_sequence_for<A...>{});
      if (!outcome) {
        error = std::move(outcome.error());
        return false;
      }
      if constexpr (!std::is_void_v<R>) {
        results.push_back(to_value(*outcome));
      }
      return true;
    };
    return out;
  }
};
} // namespace detail

// The host functions of one run and the instance made with them. A module whose imports are not
// all among the functions defined here does not link.
class Store {
public:
  // Defines a host function of type `Signature`, e.g. std::uint32_t(std::uint32_t, double);
  // `f(caller, args...)` returns std::expected<result, Error>, and an error traps the guest.
  template <typename Signature, typename F> void define(std::string module, std::string name, F f) {
    host_.push_back(detail::Host<Signature>::make(std::move(module), std::move(name), std::move(f)));
  }

  // The budget of the instance made next (the default is kDefaultFuel; tests use less).
  void set_fuel(std::uint64_t fuel) { limits_.fuel = fuel; }
  // The recompute's cancel flag: a run ends within milliseconds of it being set.
  void set_cancel(const std::atomic<std::uint8_t>* cancel) { limits_.cancel = cancel; }

  // Links and instantiates; the start function, if any, runs here on the same budget.
  [[nodiscard]] std::expected<Instance, Error> instantiate(const CompiledModule& module) const;

private:
  std::vector<HostFunction> host_;
  RunLimits limits_;
};

// Several modules instantiated into one store, each taking its imports from host functions or from
// the exports of instances made before it, all on one fuel budget: the core instances of a
// component. Items (functions, tables, memories, globals) are named by `Extern` handles of this
// store only.
class LinkedStore {
public:
  explicit LinkedStore(const RunLimits& limits = {});

  static std::vector<ImportDesc> imports(const CompiledModule& module);
  // `imports` holds one item per entry of imports(module), in that order. Returns the instance's
  // number; the start function, if any, runs here on the store's budget.
  [[nodiscard]] std::expected<std::size_t, Error> instantiate(const CompiledModule& module,
                                                              const std::vector<Extern>& imports);
  std::size_t instance_count() const;
  std::optional<Extern> export_of(std::size_t instance, const std::string& name);
  // The guest as host functions made with it see it: `memory` (none for no memory) and the
  // functions they may call by name. Lives as long as the store.
  Caller& caller(std::optional<Extern> memory, const std::vector<std::pair<std::string, Extern>>& callables);
  Extern host_function(const HostFunction& function, Caller& caller);
  // None when `func` is no function of this store.
  std::optional<std::pair<std::vector<ValType>, std::vector<ValType>>> func_type(const Extern& func) const;
  [[nodiscard]] std::expected<std::vector<Value>, Error> call(const Extern& func,
                                                              const std::vector<Value>& args);
  std::uint64_t fuel_remaining() const;

private:
  std::unique_ptr<backend::LinkedStore, void (*)(backend::LinkedStore*)> store_;
};

// The user's texts for a failed instantiation and a failed call of the guest. A cancelled call
// is no failure of the plugin: its caller ends the recompute as cancelled and keeps nothing.
std::string instantiate_failure_text(const Error& error);
std::string call_failure_text(const Error& error);

} // namespace kovra::wasm
