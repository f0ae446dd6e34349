#pragma once

// Plain data shared by the engine interface and the interpreter behind it. Kept to C++17 because
// the interpreter's headers compile only as C++17, and its sources include this file too.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kovra::wasm {

// Each linear memory stops at 8192 pages of 64 KiB (512 MiB); a bigger minimum cannot be
// instantiated and growth past the cap is refused inside the guest (memory.grow gives -1).
inline constexpr std::uint64_t kMaxMemoryPages = 8192;
// Tables would otherwise grow until the host runs out of memory.
inline constexpr std::uint32_t kMaxTableElements = 1'000'000;
inline constexpr std::size_t kMaxTables = 10'000;
// A host function may call back into the guest (cabi_realloc); each such call runs on a fresh
// interpreter thread on our own stack, so the nesting is bounded.
inline constexpr int kMaxReentryDepth = 16;

enum class ValType { I32, I64, F32, F64 };

struct Value {
  ValType type = ValType::I32;
  std::uint64_t bits = 0;

  static Value i32(std::uint32_t v) { return {ValType::I32, v}; }
  static Value i64(std::uint64_t v) { return {ValType::I64, v}; }
  std::uint32_t as_i32() const { return static_cast<std::uint32_t>(bits); }
  std::uint64_t as_i64() const { return bits; }
};

// The guest stopped itself: unreachable, out-of-bounds access, call stack exhausted, ...
struct Trap {
  std::string description; // the interpreter's own words
};

// Why the sandbox itself stopped the guest, when it did.
enum class Stop { None, OutOfFuel, Cancelled };

// Every run starts with this much fuel (see fuel.hpp for what a unit is worth).
inline constexpr std::uint64_t kDefaultFuel = 20'000'000'000;

// A failure as a chain "context: cause: cause". It is a trap when `trap` is set; anything else
// (a bad module, a link failure, a wrong call) is not the guest's doing at run time.
struct Error {
  std::optional<Trap> trap;
  Stop stop = Stop::None;
  std::vector<std::string> chain;

  static Error trapped(std::string description) {
    Error e = failure(description);
    e.trap = Trap{std::move(description)};
    return e;
  }

  static Error failure(std::string what) {
    Error e;
    e.chain.push_back(std::move(what));
    return e;
  }
  Error& context(std::string what) {
    chain.insert(chain.begin(), std::move(what));
    return *this;
  }
  std::string text() const {
    std::string out;
    for (const auto& part : chain) {
      if (!out.empty()) {
        out += ": ";
      }
      out += part;
    }
    return out;
  }
};

// What a host function may do with the guest that called it: read and write its memory within
// bounds, and call one of its exports.
class Caller {
public:
  virtual ~Caller() = default;
  virtual std::uint64_t memory_size() const = 0;
  // False (nothing copied) when [offset, offset + size) is not wholly inside the memory.
  virtual bool read(std::uint64_t offset, void* out, std::size_t size) const = 0;
  virtual bool write(std::uint64_t offset, const void* data, std::size_t size) = 0;
  virtual bool call(const std::string& export_name, const std::vector<Value>& args,
                    std::vector<Value>& results, Error& error) = 0;
};

// Returns false with `error` filled to trap the guest.
using HostCallback =
    std::function<bool(Caller&, const std::vector<Value>& args, std::vector<Value>& results, Error& error)>;

// A run's budget and the flag that cancels it (any non-zero value; null for none).
struct RunLimits {
  std::uint64_t fuel = kDefaultFuel;
  const std::atomic<std::uint8_t>* cancel = nullptr;
};

// An item of a store that links several modules: a function, table, memory or global that one
// instance exports and another imports.
enum class ExternKind { Func, Table, Memory, Global };
struct Extern {
  ExternKind kind = ExternKind::Func;
  std::size_t id = 0; // position among the store's items
};

// One import of a module, in the module's order.
struct ImportDesc {
  std::string module;
  std::string name;
  ExternKind kind = ExternKind::Func;
};

struct HostFunction {
  std::string module;
  std::string name;
  std::vector<ValType> params;
  std::vector<ValType> results;
  HostCallback callback;
};

} // namespace kovra::wasm
