// The engine's interpreter: wabt's, validating with exactly the features plugins may use.

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wabt/binary-reader.h>
#include <wabt/error.h>
#include <wabt/feature.h>
#include <wabt/interp/binary-reader-interp.h>
#include <wabt/interp/interp.h>

#include "kovra-plugin/src/wasm/backend.hpp"
#include "kovra-plugin/src/wasm/fuel.hpp"
#include "kovra-plugin/src/wasm/shape.hpp"

namespace kovra::wasm::backend {

namespace interp = wabt::interp;

namespace {

wabt::Features plugin_features() {
  wabt::Features features; // the interpreter's defaults are the ones plugins get...
  // ...and these stay off whatever a later default says: one memory per module, 32-bit memory,
  // no shared memory, no exceptions, no garbage-collected types.
  features.disable_threads();
  features.disable_exceptions();
  features.disable_gc();
  features.disable_memory64();
  features.disable_multi_memory();
  features.disable_function_references();
  features.disable_tail_call();
  return features;
}

wabt::Type to_wabt(ValType type) {
  switch (type) {
  case ValType::I32:
    return wabt::Type::I32;
  case ValType::I64:
    return wabt::Type::I64;
  case ValType::F32:
    return wabt::Type::F32;
  case ValType::F64:
    return wabt::Type::F64;
  }
  return wabt::Type::I32;
}

interp::ValueTypes to_wabt(const std::vector<ValType>& types) {
  interp::ValueTypes out;
  for (ValType t : types) {
    out.push_back(to_wabt(t));
  }
  return out;
}

interp::Value to_wabt(const Value& v) {
  switch (v.type) {
  case ValType::I32:
    return interp::Value::Make(static_cast<interp::u32>(v.bits));
  case ValType::I64:
    return interp::Value::Make(static_cast<interp::u64>(v.bits));
  case ValType::F32: {
    float f;
    auto bits = static_cast<std::uint32_t>(v.bits);
    std::memcpy(&f, &bits, sizeof f);
    return interp::Value::Make(f);
  }
  case ValType::F64: {
    double d;
    std::memcpy(&d, &v.bits, sizeof d);
    return interp::Value::Make(d);
  }
  }
  return interp::Value::Make(static_cast<interp::u32>(0));
}

Value from_wabt(wabt::Type type, const interp::Value& v) {
  switch (type) {
  case wabt::Type::I64:
    return Value::i64(v.Get<interp::u64>());
  case wabt::Type::F32: {
    float f = v.Get<float>();
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return {ValType::F32, bits};
  }
  case wabt::Type::F64: {
    double d = v.Get<double>();
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return {ValType::F64, bits};
  }
  default:
    return Value::i32(v.Get<interp::u32>());
  }
}

std::string quoted(const std::string& module, const std::string& name) {
  return "„" + module + "." + name + "“";
}

} // namespace

struct Module {
  interp::ModuleDesc desc;
  // Run in counted slices on the store's budget; otherwise by the interpreter's own loop.
  bool metered = true;
  // A metered module's start function, taken out of `desc` so that it runs on the budget too.
  std::optional<interp::Index> start;
  // Its code fills or copies memory or tables: each instruction is looked at before it runs.
  bool bulk = false;
};

struct Instance final : Caller {
  // Declared first so that it is destroyed last: every Ptr below roots an object in it.
  interp::Store store{plugin_features()};
  std::vector<HostFunction> host;
  interp::Module::Ptr module;
  interp::Instance::Ptr instance;
  interp::Memory::Ptr memory;
  int depth = 0;
  bool metered = true;
  bool bulk = false;
  std::uint64_t fuel_left = 0;
  const std::atomic<std::uint8_t>* cancel = nullptr;
  // A host function's own failure, kept whole so that its kind and chain outlive the trap that
  // carries it out of the guest.
  bool host_failed = false;
  Error host_error;

  std::uint64_t memory_size() const override { return memory ? memory->ByteSize() : 0; }

  bool in_bounds(std::uint64_t offset, std::size_t size) const {
    const std::uint64_t total = memory_size();
    return offset <= total && size <= total - offset;
  }

  bool read(std::uint64_t offset, void* out, std::size_t size) const override {
    if (!in_bounds(offset, size)) {
      return false;
    }
    if (size != 0) {
      std::memcpy(out, memory->UnsafeData() + offset, size);
    }
    return true;
  }

  bool write(std::uint64_t offset, const void* data, std::size_t size) override {
    if (!in_bounds(offset, size)) {
      return false;
    }
    if (size != 0) {
      std::memcpy(memory->UnsafeData() + offset, data, size);
    }
    return true;
  }

  bool call(const std::string& export_name, const std::vector<Value>& args, std::vector<Value>& results,
            Error& error) override;
};

namespace {

std::shared_ptr<const Module> compile_module(const std::uint8_t* data, std::size_t size, bool metered,
                                             Error& error) {
  auto module = std::make_shared<Module>();
  module->metered = metered;
  wabt::Errors errors;
  const wabt::ReadBinaryOptions options(plugin_features(), nullptr, false, true, true);
  if (wabt::Failed(interp::ReadBinaryInterp("plugin.wasm", data, size, options, &errors, &module->desc))) {
    error =
        Error::failure(errors.empty() ? std::string("neplatný modul WebAssembly") : errors.front().message);
    return nullptr;
  }
  if (!check_shape(data, size, module->bulk, error)) {
    return nullptr;
  }
  if (metered && !module->desc.starts.empty()) {
    module->start = module->desc.starts.front().func_index;
    module->desc.starts.clear();
  }
  // The caps go into the module's own limits, so the interpreter's growth check refuses growth
  // beyond them the way it refuses growth beyond a declared maximum: with -1, not a trap.
  for (auto& memory : module->desc.memories) {
    auto& limits = memory.type.limits;
    limits.max = limits.has_max ? std::min<std::uint64_t>(limits.max, kMaxMemoryPages) : kMaxMemoryPages;
    limits.has_max = true;
  }
  for (auto& table : module->desc.tables) {
    auto& limits = table.type.limits;
    limits.max = limits.has_max ? std::min<std::uint64_t>(limits.max, kMaxTableElements) : kMaxTableElements;
    limits.has_max = true;
  }
  return module;
}

} // namespace

std::shared_ptr<const Module> compile(const std::uint8_t* data, std::size_t size, Error& error) {
  return compile_module(data, size, true, error);
}

std::shared_ptr<const Module> compile_unmetered(const std::uint8_t* data, std::size_t size, Error& error) {
  return compile_module(data, size, false, error);
}

namespace {

void destroy(Instance* instance) {
  delete instance;
}

// The interpreter keeps these to itself, but a metered run needs them: it puts the call on a
// thread the way the interpreter's own call does, and then steps the thread itself, counting the
// instructions, instead of letting the interpreter run it to its end. The names are taken by the
// explicit instantiations below, which the language exempts from access checks; a later
// interpreter that renames or retypes them fails to compile here rather than misbehaving.
template <typename Tag, typename Tag::type member> struct Expose {
  friend typename Tag::type exposed(Tag) { return member; }
};
struct StepTag {
  using type = interp::RunResult (interp::Thread::*)(interp::Trap::Ptr*);
  friend type exposed(StepTag);
};
struct PushValuesTag {
  using type = void (interp::Thread::*)(const interp::ValueTypes&, const interp::Values&);
  friend type exposed(PushValuesTag);
};
struct PopValuesTag {
  using type = void (interp::Thread::*)(const interp::ValueTypes&, interp::Values*);
  friend type exposed(PopValuesTag);
};
struct PushCallTag {
  using type = interp::RunResult (interp::Thread::*)(const interp::DefinedFunc&, interp::Trap::Ptr*);
  friend type exposed(PushCallTag);
};
template struct Expose<StepTag, &interp::Thread::StepInternal>;
template struct Expose<PushValuesTag, &interp::Thread::PushValues>;
template struct Expose<PopValuesTag, &interp::Thread::PopValues>;
template struct Expose<PushCallTag, &interp::Thread::PushCall>;
// What the next instruction is, and the operands it will take: the running frame, its module's
// code and the value stack.
struct FramesTag {
  using type = std::vector<interp::Frame> interp::Thread::*;
  friend type exposed(FramesTag);
};
struct ModuleTag {
  using type = interp::Module* interp::Thread::*;
  friend type exposed(ModuleTag);
};
struct ValuesTag {
  using type = std::vector<interp::Value> interp::Thread::*;
  friend type exposed(ValuesTag);
};
struct CodeTag {
  using type = interp::Buffer interp::Istream::*;
  friend type exposed(CodeTag);
};
template struct Expose<FramesTag, &interp::Thread::frames_>;
template struct Expose<ModuleTag, &interp::Thread::mod_>;
template struct Expose<ValuesTag, &interp::Thread::values_>;
template struct Expose<CodeTag, &interp::Istream::data_>;

// The instructions the thread's next instruction costs beyond itself: for a fill, copy or init,
// the bytes or elements it is to move (its last operand, on top of the stack); none for others.
std::uint64_t bulk_cost(interp::Thread& thread) {
  const interp::Frame& frame = (thread.*exposed(FramesTag{})).back();
  const interp::Buffer& code = (thread.*exposed(ModuleTag{}))->desc().istream.*exposed(CodeTag{});
  interp::Istream::SerializedOpcode op;
  std::memcpy(&op, code.data() + frame.offset, sizeof op);
  std::uint64_t bytes_each = 0;
  switch (op) {
  case wabt::Opcode::MemoryFill:
  case wabt::Opcode::MemoryCopy:
  case wabt::Opcode::MemoryInit:
    bytes_each = 1;
    break;
  case wabt::Opcode::TableFill:
  case wabt::Opcode::TableCopy:
  case wabt::Opcode::TableInit:
    bytes_each = 8;
    break;
  default:
    return 0;
  }
  const std::uint64_t count = (thread.*exposed(ValuesTag{})).back().Get<interp::u32>();
  return count * bytes_each / kBulkBytesPerInstruction;
}

// Ends the run being made in `self` with `kind`; the run's caller finds it as a host failure.
template <typename Self> bool stop_run(Self& self, Stop kind) {
  Error stop = Error::failure(kind == Stop::Cancelled ? "zrušeno" : "došel limit výpočtu");
  stop.stop = kind;
  self.host_failed = true;
  self.host_error = std::move(stop);
  return false;
}

// Runs `func` to its return on a thread of its own, in slices of at most kFuelSliceInstructions
// interpreter instructions, each paid from the store's budget before it runs; what a slice did not
// use goes back. Between slices the cancel flag is looked at. The count comes for the price of the
// decrement the interpreter's own loop makes anyway, so a metered run costs a few percent more
// than an unmetered one. A host function that calls back into the guest starts a run of its own on the same
// budget, which does not see the slice its caller holds: a run ends early by at most that slice.
template <typename Self>
bool run_metered(Self& self, bool bulk, interp::DefinedFunc& func, const interp::Values& params,
                 interp::Values& results, interp::Trap::Ptr* trap) {
  interp::Thread thread(self.store);
  (thread.*exposed(PushValuesTag{}))(func.type().params, params);
  if ((thread.*exposed(PushCallTag{}))(func, trap) == interp::RunResult::Trap) {
    return false;
  }
  const auto step = exposed(StepTag{});
  for (;;) {
    if (self.cancel != nullptr && self.cancel->load(std::memory_order_relaxed) != 0) {
      return stop_run(self, Stop::Cancelled);
    }
    const std::uint64_t slice = std::min(kFuelSliceInstructions, self.fuel_left / kFuelPerInstruction);
    if (slice == 0) {
      self.fuel_left = 0;
      return stop_run(self, Stop::OutOfFuel);
    }
    self.fuel_left -= slice * kFuelPerInstruction;
    std::uint64_t left = slice;
    interp::RunResult result;
    if (!bulk) {
      do {
        result = (thread.*step)(trap);
      } while (result == interp::RunResult::Ok && --left != 0);
    } else {
      do {
        if (const std::uint64_t cost = bulk_cost(thread); cost != 0) {
          if (cost < left) {
            left -= cost;
          } else {
            // Paid beyond the slice, which it then ends; not run when the budget cannot pay.
            const std::uint64_t beyond = cost - (left - 1);
            if (beyond > self.fuel_left / kFuelPerInstruction) {
              self.fuel_left = 0;
              return stop_run(self, Stop::OutOfFuel);
            }
            self.fuel_left -= beyond * kFuelPerInstruction;
            left = 1;
          }
        }
        result = (thread.*step)(trap);
      } while (result == interp::RunResult::Ok && --left != 0);
    }
    // A slice that ended early ran its last instruction too. After a run nested in it ran out of
    // fuel nothing goes back: the budget is spent.
    const std::uint64_t unused = result == interp::RunResult::Ok ? 0 : left - 1;
    if (!(self.host_failed && self.host_error.stop == Stop::OutOfFuel)) {
      self.fuel_left += unused * kFuelPerInstruction;
    }
    if (result == interp::RunResult::Return) {
      (thread.*exposed(PopValuesTag{}))(func.type().results, &results);
      return true;
    }
    if (result != interp::RunResult::Ok) {
      return false;
    }
  }
}

// The guest's view of a host function: its arguments converted, the call bounded in nesting, a
// failure kept whole for the trap that carries it out of the guest.
template <typename Self>
interp::HostFunc::Ptr host_func(Self& self, const HostFunction& offered_function, Caller& caller) {
  interp::FuncType type(to_wabt(offered_function.params), to_wabt(offered_function.results));
  Self* raw = &self;
  const HostFunction* offered = &offered_function;
  Caller* seen = &caller;
  auto callback = [raw, offered, type, seen](interp::Thread&, const interp::Values& params,
                                             interp::Values& results,
                                             interp::Trap::Ptr* out_trap) -> wabt::Result {
    std::vector<Value> args;
    for (std::size_t i = 0; i < params.size(); ++i) {
      args.push_back(from_wabt(type.params[i], params[i]));
    }
    std::vector<Value> outs;
    Error failure;
    bool ok = false;
    if (raw->depth >= kMaxReentryDepth) {
      failure = Error::trapped("příliš hluboké vnoření volání hostitele");
    } else {
      ++raw->depth;
      ok = offered->callback(*seen, args, outs, failure);
      --raw->depth;
    }
    if (ok && outs.size() != type.results.size()) {
      ok = false;
      failure = Error::failure("funkce hostitele vrátila špatný počet hodnot");
    }
    if (!ok) {
      raw->host_failed = true;
      raw->host_error = failure;
      *out_trap = interp::Trap::New(raw->store, failure.text());
      return wabt::Result::Error;
    }
    for (std::size_t i = 0; i < outs.size(); ++i) {
      results[i] = to_wabt(outs[i]);
    }
    return wabt::Result::Ok;
  };
  return interp::HostFunc::New(self.store, type, callback);
}

bool check_limits(const interp::ModuleDesc& desc, Error& error) {
  for (const auto& memory : desc.memories) {
    if (memory.type.limits.initial > kMaxMemoryPages) {
      error =
          Error::failure("paměť modulu začíná na " + std::to_string(memory.type.limits.initial) +
                         " stránkách, víc než povolených " + std::to_string(kMaxMemoryPages) + " (512 MiB)");
      return false;
    }
  }
  if (desc.tables.size() > kMaxTables) {
    error = Error::failure("modul má " + std::to_string(desc.tables.size()) +
                           " tabulek, víc než povolených " + std::to_string(kMaxTables));
    return false;
  }
  for (const auto& table : desc.tables) {
    if (table.type.limits.initial > kMaxTableElements) {
      error = Error::failure("tabulka modulu začíná na " + std::to_string(table.type.limits.initial) +
                             " prvcích, víc než povolených " + std::to_string(kMaxTableElements));
      return false;
    }
  }
  return true;
}

interp::Func::Ptr find_export(Instance& self, const std::string& name) {
  const auto& types = self.module->export_types();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].name == name && types[i].type->kind == interp::ExternKind::Func) {
      return self.store.UnsafeGet<interp::Func>(self.instance->exports()[i]);
    }
  }
  return {};
}

// Runs `func` on a fresh interpreter thread; a trap or host failure lands in `error`.
template <typename Self>
bool run(Self& self, interp::Func& func, const std::vector<Value>& args, std::vector<Value>& results,
         Error& error) {
  const interp::FuncType& type = func.type();
  if (type.params.size() != args.size()) {
    error = Error::failure("funkce čeká " + std::to_string(type.params.size()) + " argumentů, dostala " +
                           std::to_string(args.size()));
    return false;
  }
  interp::Values in;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (to_wabt(args[i].type) != type.params[i]) {
      error = Error::failure("argument " + std::to_string(i) + " má jiný typ, než funkce čeká");
      return false;
    }
    in.push_back(to_wabt(args[i]));
  }
  interp::Values out;
  interp::Trap::Ptr trap;
  self.host_failed = false;
  auto* defined = self.metered ? wabt::dyn_cast<interp::DefinedFunc>(&func) : nullptr;
  const bool ok = defined != nullptr ? run_metered(self, self.bulk, *defined, in, out, &trap)
                                     : wabt::Succeeded(func.Call(self.store, in, out, &trap));
  if (!ok) {
    if (self.host_failed) {
      error = std::move(self.host_error);
      self.host_failed = false;
    } else {
      error = Error::trapped(trap ? trap->message() : std::string("neznámá chyba"));
    }
    return false;
  }
  results.clear();
  for (std::size_t i = 0; i < out.size(); ++i) {
    results.push_back(from_wabt(type.results[i], out[i]));
  }
  return true;
}

// A metered module's start function, run once its instance is made; a trap in it fails the
// instantiation as the interpreter's own start would.
template <typename Self>
bool run_start(Self& self, const Module& module, interp::Instance& instance, Error& error) {
  if (!module.start) {
    return true;
  }
  interp::Func::Ptr start = self.store.template UnsafeGet<interp::Func>(instance.funcs()[*module.start]);
  std::vector<Value> none;
  if (!run(self, *start, {}, none, error)) {
    if (error.trap) {
      error = Error::failure(error.trap->description);
    }
    return false;
  }
  return true;
}

} // namespace

bool Instance::call(const std::string& export_name, const std::vector<Value>& args,
                    std::vector<Value>& results, Error& error) {
  if (!instance) {
    error = Error::failure("modul ještě není spuštěn");
    return false;
  }
  interp::Func::Ptr func = find_export(*this, export_name);
  if (!func) {
    error = Error::failure("modul nemá funkci „" + export_name + "“");
    return false;
  }
  return run(*this, *func, args, results, error);
}

std::unique_ptr<Instance, void (*)(Instance*)> instantiate(const std::shared_ptr<const Module>& module,
                                                           const std::vector<HostFunction>& host,
                                                           const RunLimits& limits, Error& error) {
  std::unique_ptr<Instance, void (*)(Instance*)> self(new Instance, &destroy);
  if (!check_limits(module->desc, error)) {
    return {nullptr, &destroy};
  }
  self->host = host;
  self->module = interp::Module::New(self->store, module->desc);

  self->metered = module->metered;
  self->bulk = module->bulk;
  self->fuel_left = limits.fuel;
  self->cancel = limits.cancel;
  interp::RefVec imports;
  for (const auto& import : self->module->import_types()) {
    const HostFunction* offered = nullptr;
    for (const auto& f : self->host) {
      if (f.module == import.module && f.name == import.name) {
        offered = &f;
      }
    }
    if (offered == nullptr || import.type->kind != interp::ExternKind::Func) {
      error = Error::failure("hostitel nenabízí import " + quoted(import.module, import.name));
      return {nullptr, &destroy};
    }
    interp::FuncType type(to_wabt(offered->params), to_wabt(offered->results));
    const auto& wanted = *wabt::cast<interp::FuncType>(import.type.get());
    if (wanted.params != type.params || wanted.results != type.results) {
      error = Error::failure("import " + quoted(import.module, import.name) +
                             " má jiné typy, než hostitel nabízí");
      return {nullptr, &destroy};
    }
    imports.push_back(host_func(*self, *offered, *self).ref());
  }

  interp::Trap::Ptr trap;
  self->host_failed = false;
  interp::Instance::Ptr instance =
      interp::Instance::Instantiate(self->store, self->module.ref(), imports, &trap);
  if (!instance) {
    if (self->host_failed) {
      error = std::move(self->host_error);
    } else {
      error = Error::failure(trap ? trap->message() : std::string("neznámá chyba"));
    }
    return {nullptr, &destroy};
  }
  self->instance = instance;
  if (!self->instance->memories().empty()) {
    self->memory = self->store.UnsafeGet<interp::Memory>(self->instance->memories().front());
  }
  if (!run_start(*self, *module, *instance, error)) {
    return {nullptr, &destroy};
  }
  return self;
}

bool call(Instance& instance, const std::string& export_name, const std::vector<Value>& args,
          std::vector<Value>& results, Error& error) {
  return instance.call(export_name, args, results, error);
}

std::uint64_t memory_size(const Instance& instance) {
  return instance.memory_size();
}

std::uint64_t fuel_remaining(const Instance& instance) {
  return instance.fuel_left;
}

namespace {

ExternKind from_wabt(interp::ExternKind kind) {
  switch (kind) {
  case interp::ExternKind::Table:
    return ExternKind::Table;
  case interp::ExternKind::Memory:
    return ExternKind::Memory;
  case interp::ExternKind::Global:
    return ExternKind::Global;
  default:
    return ExternKind::Func;
  }
}

bool to_val_types(const interp::ValueTypes& in, std::vector<ValType>& out) {
  out.clear();
  for (wabt::Type t : in) {
    switch (t) {
    case wabt::Type::I32:
      out.push_back(ValType::I32);
      break;
    case wabt::Type::I64:
      out.push_back(ValType::I64);
      break;
    case wabt::Type::F32:
      out.push_back(ValType::F32);
      break;
    case wabt::Type::F64:
      out.push_back(ValType::F64);
      break;
    default:
      return false;
    }
  }
  return true;
}

} // namespace

struct LinkedStore;

// The guest as one host function of a linked store sees it: one memory, and the functions it may
// call back by name (a component's allocation function).
struct BoundCaller final : Caller {
  LinkedStore* store = nullptr;
  interp::Memory::Ptr memory;
  std::vector<std::pair<std::string, Extern>> callables;

  std::uint64_t memory_size() const override { return memory ? memory->ByteSize() : 0; }
  bool in_bounds(std::uint64_t offset, std::size_t size) const {
    const std::uint64_t total = memory_size();
    return offset <= total && size <= total - offset;
  }
  bool read(std::uint64_t offset, void* out, std::size_t size) const override {
    if (!in_bounds(offset, size)) {
      return false;
    }
    if (size != 0) {
      std::memcpy(out, memory->UnsafeData() + offset, size);
    }
    return true;
  }
  bool write(std::uint64_t offset, const void* data, std::size_t size) override {
    if (!in_bounds(offset, size)) {
      return false;
    }
    if (size != 0) {
      std::memcpy(memory->UnsafeData() + offset, data, size);
    }
    return true;
  }
  bool call(const std::string& export_name, const std::vector<Value>& args, std::vector<Value>& results,
            Error& error) override;
};

struct LinkedStore {
  // Declared first so that it is destroyed last: every Ptr below roots an object in it.
  interp::Store store{plugin_features()};
  std::vector<interp::Ref> items;
  std::vector<ExternKind> kinds;
  std::vector<interp::Module::Ptr> modules;
  std::vector<interp::Instance::Ptr> instances;
  std::vector<interp::HostFunc::Ptr> host_funcs;
  // Stable addresses: the interpreter's callbacks point at them.
  std::deque<HostFunction> host;
  std::deque<BoundCaller> callers;
  int depth = 0;
  const bool metered = true; // every module of a linked store runs on its budget
  bool bulk = false;         // one of its modules fills or copies
  std::uint64_t fuel_left = 0;
  const std::atomic<std::uint8_t>* cancel = nullptr;
  bool host_failed = false;
  Error host_error;

  Extern add(interp::Ref ref, ExternKind kind) {
    items.push_back(ref);
    kinds.push_back(kind);
    return {kind, items.size() - 1};
  }
  bool valid(const Extern& item, ExternKind kind) const {
    return item.id < items.size() && kinds[item.id] == kind;
  }
};

namespace {

void destroy_linked(LinkedStore* store) {
  delete store;
}

} // namespace

bool BoundCaller::call(const std::string& export_name, const std::vector<Value>& args,
                       std::vector<Value>& results, Error& error) {
  for (const auto& [name, func] : callables) {
    if (name == export_name) {
      return linked_call(*store, func, args, results, error);
    }
  }
  error = Error::failure("modul nemá funkci „" + export_name + "“");
  return false;
}

std::unique_ptr<LinkedStore, void (*)(LinkedStore*)> make_linked_store(const RunLimits& limits) {
  std::unique_ptr<LinkedStore, void (*)(LinkedStore*)> self(new LinkedStore, &destroy_linked);
  self->fuel_left = limits.fuel;
  self->cancel = limits.cancel;
  return self;
}

std::vector<ImportDesc> module_imports(const Module& module) {
  std::vector<ImportDesc> out;
  for (const auto& import : module.desc.imports) {
    out.push_back({import.type.module, import.type.name, from_wabt(import.type.type->kind)});
  }
  return out;
}

bool instantiate_linked(LinkedStore& self, const std::shared_ptr<const Module>& module,
                        const std::vector<Extern>& imports, std::size_t& instance, Error& error) {
  if (!check_limits(module->desc, error)) {
    return false;
  }
  interp::Module::Ptr made = interp::Module::New(self.store, module->desc);
  interp::RefVec refs;
  std::size_t next = 0;
  for (const auto& import : made->import_types()) {
    const ExternKind wanted = from_wabt(import.type->kind);
    if (next >= imports.size() || !self.valid(imports[next], wanted)) {
      error = Error::failure("import " + quoted(import.module, import.name) + " nemá položku svého druhu");
      return false;
    }
    if (wanted == ExternKind::Func) {
      auto func = self.store.UnsafeGet<interp::Func>(self.items[imports[next].id]);
      const auto& type = *wabt::cast<interp::FuncType>(import.type.get());
      if (func->type().params != type.params || func->type().results != type.results) {
        error = Error::failure("import " + quoted(import.module, import.name) + " má jiné typy, než dostává");
        return false;
      }
    }
    refs.push_back(self.items[imports[next].id]);
    ++next;
  }
  interp::Trap::Ptr trap;
  self.host_failed = false;
  interp::Instance::Ptr made_instance = interp::Instance::Instantiate(self.store, made.ref(), refs, &trap);
  if (!made_instance) {
    if (self.host_failed) {
      error = std::move(self.host_error);
      self.host_failed = false;
    } else {
      error = Error::failure(trap ? trap->message() : std::string("neznámá chyba"));
    }
    return false;
  }
  self.bulk = self.bulk || module->bulk;
  if (!run_start(self, *module, *made_instance, error)) {
    return false;
  }
  self.modules.push_back(made);
  self.instances.push_back(made_instance);
  instance = self.instances.size() - 1;
  return true;
}

std::size_t linked_instance_count(const LinkedStore& store) {
  return store.instances.size();
}

bool linked_export(LinkedStore& self, std::size_t instance, const std::string& name, Extern& out) {
  if (instance >= self.instances.size()) {
    return false;
  }
  const auto& types = self.modules[instance]->export_types();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].name == name) {
      const auto kind = types[i].type->kind;
      if (kind != interp::ExternKind::Func && kind != interp::ExternKind::Table &&
          kind != interp::ExternKind::Memory && kind != interp::ExternKind::Global) {
        return false;
      }
      out = self.add(self.instances[instance]->exports()[i], from_wabt(kind));
      return true;
    }
  }
  return false;
}

Caller& linked_caller(LinkedStore& self, const Extern* memory,
                      const std::vector<std::pair<std::string, Extern>>& callables) {
  BoundCaller& caller = self.callers.emplace_back();
  caller.store = &self;
  if (memory != nullptr && self.valid(*memory, ExternKind::Memory)) {
    caller.memory = self.store.UnsafeGet<interp::Memory>(self.items[memory->id]);
  }
  caller.callables = callables;
  return caller;
}

Extern linked_host_function(LinkedStore& self, const HostFunction& function, Caller& caller) {
  const HostFunction& kept = self.host.emplace_back(function);
  interp::HostFunc::Ptr made = host_func(self, kept, caller);
  self.host_funcs.push_back(made);
  return self.add(made.ref(), ExternKind::Func);
}

bool linked_func_type(const LinkedStore& self, const Extern& func, std::vector<ValType>& params,
                      std::vector<ValType>& results) {
  if (!self.valid(func, ExternKind::Func)) {
    return false;
  }
  auto& store = const_cast<interp::Store&>(self.store);
  auto f = store.UnsafeGet<interp::Func>(self.items[func.id]);
  return to_val_types(f->type().params, params) && to_val_types(f->type().results, results);
}

bool linked_call(LinkedStore& self, const Extern& func, const std::vector<Value>& args,
                 std::vector<Value>& results, Error& error) {
  if (!self.valid(func, ExternKind::Func)) {
    error = Error::failure("položka není funkce");
    return false;
  }
  interp::Func::Ptr f = self.store.UnsafeGet<interp::Func>(self.items[func.id]);
  return run(self, *f, args, results, error);
}

std::uint64_t linked_fuel_remaining(const LinkedStore& self) {
  return self.fuel_left;
}

} // namespace kovra::wasm::backend
