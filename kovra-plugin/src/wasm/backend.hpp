#pragma once

// The interpreter behind the engine interface. Only engine.cpp calls these; nothing outside
// this folder includes them, so another interpreter can replace the one file that implements them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::wasm::backend {

struct Module;   // validated, immutable, shared between threads
struct Instance; // one store with one instance of a module in it

// Null with `error` filled when the bytes are not a module we accept.
std::shared_ptr<const Module> compile(const std::uint8_t* data, std::size_t size, Error& error);

// Null with `error` filled when an import is not among `host`, a limit is exceeded or the start
// function traps.
std::unique_ptr<Instance, void (*)(Instance*)> instantiate(const std::shared_ptr<const Module>& module,
                                                           const std::vector<HostFunction>& host,
                                                           const RunLimits& limits, Error& error);

bool call(Instance& instance, const std::string& export_name, const std::vector<Value>& args,
          std::vector<Value>& results, Error& error);

std::uint64_t memory_size(const Instance& instance);
// Fuel not yet used, also after a failed call.
std::uint64_t fuel_remaining(const Instance& instance);

} // namespace kovra::wasm::backend
