// Import lookup, type checks, the `build` check and the linking of core instances.

#include "kovra-plugin/src/component/instantiate.hpp"

#include <fmt/format.h>

#include "kovra-plugin/src/component/geometry_world.hpp"

namespace kovra::plugin::component {

namespace {

using wasm::Error;
using wasm::Extern;
using wasm::ExternKind;

// Links a compiled component to the host's geometry interface and yields a PluginInstance whose
// `build` can be called. The imports and the `build` export are first checked by type alone, with
// no guest code run. A Linker then instantiates the core modules in index order, finding each
// import through aliases, export bags and lowered host functions. At the end the core functions
// behind `build` are resolved and their signatures compared. The Linker only borrows the store;
// the PluginInstance owns it, together with the handles into it.
const char* kind_word(ImportKind kind) {
  switch (kind) {
  case ImportKind::CoreModule:
    return "core module";
  case ImportKind::Func:
    return "function";
  case ImportKind::Type:
    return "type";
  case ImportKind::Instance:
    return "instance";
  }
  return "";
}

// Keeps the specific reason as the cause and adds the outer sentence that names the import.
Error import_failure(const Import& imp, Error cause) {
  return cause.context(
      fmt::format("component imports {} `{}`, but a matching implementation was not found in the linker",
                  kind_word(imp.kind), imp.name));
}

// The pointer leads into the caller's list, which must outlive its use.
const HostAdapter* offered(const HostAdapters& host, const std::string& name) {
  for (const auto& [n, callback] : host)
    if (n == name)
      return &callback;
  return nullptr;
}

// Steps 1 and 2: every import is the host's interface, and each function taken from it has the
// interface's type.
std::optional<Error> check_imports(const Component& c, const HostAdapters& host) {
  const GeometryWorld& world = geometry_world();
  for (const auto& imp : c.imports) {
    if (imp.kind == ImportKind::Type)
      continue; // an `eq` bound names a type the component already has; nothing to link
    // A function imported directly is refused too, since the host offers its functions only as
    // members of the interface instance.
    if (imp.kind != ImportKind::Instance || !is_geometry_interface(imp.name))
      return import_failure(
          imp, Error::failure(fmt::format("hostitel nabízí jen rozhraní {}", kGeometryInterface)));
    // The reader accepts an instance import only with an instance type, so this std::get cannot
    // throw for a component it has read.
    for (const auto& e : std::get<InstanceType>(c.types.at(imp.type)).exports) {
      if (e.kind == ExportKind::Type)
        continue; // type names are not compared; the functions' types are
      // A function has to be known on both sides: the world gives the type to compare with, the
      // host list gives the callback to link.
      const FuncType* expected = world.function(e.name);
      if (expected == nullptr || offered(host, e.name) == nullptr)
        return import_failure(imp, Error::failure(fmt::format("rozhraní nemá funkci `{}`", e.name)));
      // Filled in by func_difference and used below to say whether the parameters or the results
      // differ.
      bool in_params = false;
      if (auto d = func_difference(c.types, std::get<FuncType>(c.types.at(e.type)), world.types, *expected,
                                   in_params)) {
        Error cause = Error::failure(fmt::format("funkce `{}`: {}", e.name, *d));
        cause.context(in_params ? "type mismatch with parameters" : "type mismatch with results");
        return import_failure(imp, std::move(cause));
      }
    }
  }
  return std::nullopt;
}

// Step 3: the root export `build` and its type.
std::expected<const Lifted*, Error> check_build(const Component& c) {
  const Export* build = nullptr;
  for (const auto& e : c.exports)
    if (e.name == "build")
      build = &e;
  if (build == nullptr)
    return std::unexpected(Error::failure("no export `build` found"));
  if (build->sort != Sort::Func)
    return std::unexpected(Error::failure("export `build` is not a function"));
  // The reader has checked this index against the functions that existed at the export.
  const FuncDef& f = c.funcs[build->index];
  const GeometryWorld& world = geometry_world();
  // An export may state a type of its own besides the function's, and both have to match. Without
  // a stated type the function's own is simply compared twice.
  for (TypeId type : {f.type, build->ascribed.value_or(f.type)}) {
    bool in_params = false;
    if (auto d = func_difference(c.types, std::get<FuncType>(c.types.at(type)), world.types, world.build,
                                 in_params))
      return std::unexpected(Error::failure(*d).context("type-checking export func `build`"));
  }
  // A re-exported import holds another alternative here and has no core function of the component
  // behind it. The returned pointer leads into `c`, so the component must outlive it.
  const auto* lifted = std::get_if<Lifted>(&f.how);
  if (lifted == nullptr)
    return std::unexpected(Error::failure("export `build` není funkcí komponenty, jen předává import")
                               .context("type-checking export func `build`"));
  // The parameter of `build` is a list of records with texts. The host has to allocate room for it
  // in guest memory and write it there, which needs both options.
  if (!lifted->options.memory || !lifted->options.realloc)
    return std::unexpected(Error::failure("`build` nemá v kanonických volbách paměť a alokační funkci")
                               .context("type-checking export func `build`"));
  return lifted;
}

// Core items are resolved when an instance or `build` needs them, each once.
class Linker {
public:
  // The component, the host list and the store are kept by reference and must outlive the linker.
  // Both tables start with one empty slot per index.
  Linker(const CompiledComponent& cc, const HostAdapters& host, wasm::LinkedStore& store)
      : cc_(cc), c_(cc.component), host_(host), store_(store), instance_of_(c_.core_instances.size()),
        funcs_(c_.core_funcs.size()) {}

  // Index order is enough: the reader lets an instance take only earlier instances as arguments,
  // so whatever it imports from has been made by its turn. Bags are skipped, because they make
  // nothing and are looked through on demand.
  std::optional<Error> instantiate_all() {
    for (std::size_t i = 0; i < c_.core_instances.size(); ++i) {
      const auto* inst = std::get_if<CoreInstantiate>(&c_.core_instances[i]);
      if (inst == nullptr)
        continue;
      // The slot is empty when the component gave no bytes for the module, and then there is
      // nothing to instantiate.
      const auto& module = cc_.modules[inst->module];
      if (!module)
        return Error::failure(fmt::format("jádrový modul {} není v komponentě", inst->module));
      // Passed on without names, so the items have to stay in the order in which the module's
      // imports are listed.
      std::vector<Extern> imports;
      for (const auto& imp : wasm::LinkedStore::imports(*module)) {
        const std::uint32_t* arg = nullptr;
        // An import "env"."memory" takes the export "memory" of the instance passed under the name
        // "env".
        for (const auto& [name, k] : inst->args)
          if (name == imp.module)
            arg = &k;
        if (arg == nullptr)
          return Error::failure(
              fmt::format("instance {}: modul {} importuje „{}.{}“, ale nedostal instanci „{}“", i,
                          inst->module, imp.module, imp.name, imp.module));
        auto item = from_instance(*arg, imp.name, imp.kind, 0);
        if (!item)
          return std::move(
              item.error().context(fmt::format("instance {}: import „{}.{}“", i, imp.module, imp.name)));
        imports.push_back(*item);
      }
      auto made = store_.instantiate(*module, imports);
      if (!made)
        return std::move(made.error().context(fmt::format("instance {} modulu {}", i, inst->module)));
      // Set only after success; from_instance reads an empty slot as an instance that does not
      // exist yet.
      instance_of_[i] = *made;
    }
    return std::nullopt;
  }

  std::expected<Extern, Error> core_func(std::uint32_t index) { return item({CoreSort::Func, index}, 0); }
  std::expected<Extern, Error> core_memory(std::uint32_t index) { return item({CoreSort::Memory, index}, 0); }

  // Builds the view of the guest that a set of canonical options describes. Since it returns a
  // reference, a failure is reported through `ok` and `error`; the caller must look at `ok` before
  // using the result.
  wasm::Caller& caller(const CanonOptions& options, Error& error, bool& ok) {
    ok = true;
    std::optional<Extern> memory;
    std::vector<std::pair<std::string, Extern>> callables;
    if (options.memory) {
      auto m = core_memory(*options.memory);
      if (!m) {
        ok = false;
        error = m.error();
      } else {
        memory = *m;
      }
    }
    // Skipped once the memory has failed, so that the first error is the one reported.
    if (ok && options.realloc) {
      auto f = core_func(*options.realloc);
      if (!f) {
        ok = false;
        error = f.error();
      } else {
        // The name is fixed, whatever the guest calls its own allocation function, so host code
        // can ask for it without knowing the plugin.
        callables.emplace_back("cabi_realloc", *f);
      }
    }
    return store_.caller(memory, callables);
  }

private:
  // Bags may gather items of bags; a chain deeper than this is no plugin's.
  static constexpr int kMaxChain = 256;

  const CompiledComponent& cc_;
  const Component& c_;
  const HostAdapters& host_;
  wasm::LinkedStore& store_;
  // By core instance index, the instance's number in the store; empty for export bags and for
  // modules not instantiated yet.
  std::vector<std::optional<std::size_t>> instance_of_;
  // Functions already resolved, by core function index, so that a lowered function used in several
  // places is registered with the store once.
  std::vector<std::optional<Extern>> funcs_;

  static const char* kind_name(ExternKind kind) {
    switch (kind) {
    case ExternKind::Func:
      return "funkce";
    case ExternKind::Table:
      return "tabulka";
    case ExternKind::Memory:
      return "paměť";
    case ExternKind::Global:
      return "globální proměnná";
    }
    return "";
  }

  // Finds an export by name and demands the given kind. A bag passes the search on to the item it
  // lists, a real instance is asked through the store.
  std::expected<Extern, Error> from_instance(std::uint32_t instance, const std::string& name, ExternKind kind,
                                             int depth) {
    // Each bag adds two to the depth, one on the way into item and one on the way back here.
    // Depths 0, 2 and so on up to 256 pass, and 258 is refused.
    if (depth > kMaxChain)
      return std::unexpected(Error::failure("položky jsou řetězeny příliš hluboko"));
    if (const auto* bag = std::get_if<CoreExportBag>(&c_.core_instances[instance])) {
      for (const auto& [n, it] : bag->exports) {
        if (n != name)
          continue;
        auto found = item(it, depth + 1);
        // Only a found item is tested for its kind; an error from deeper down is returned as it
        // is.
        if (found && found->kind != kind)
          return std::unexpected(Error::failure(fmt::format("„{}“ není {}", name, kind_name(kind))));
        return found;
      }
      return std::unexpected(Error::failure(fmt::format("instance {} nemá export „{}“", instance, name)));
    }
    // Reading an empty optional would be undefined behaviour, so a missing instance has to end
    // here.
    if (!instance_of_[instance])
      return std::unexpected(Error::failure(fmt::format("instance {} ještě nevznikla", instance)));
    auto found = store_.export_of(*instance_of_[instance], name);
    if (!found)
      return std::unexpected(Error::failure(fmt::format("instance {} nemá export „{}“", instance, name)));
    if (found->kind != kind)
      return std::unexpected(Error::failure(fmt::format("„{}“ není {}", name, kind_name(kind))));
    return *found;
  }

  // Functions go their own way because they may be lowered host functions; tables, memories and
  // globals are held only as aliases of instance exports.
  std::expected<Extern, Error> item(const CoreItem& it, int depth) {
    const std::vector<CoreExportAlias>* aliases = nullptr;
    ExternKind kind = ExternKind::Func;
    switch (it.sort) {
    case CoreSort::Func:
      return func(it.index, depth);
    case CoreSort::Table:
      aliases = &c_.core_tables;
      kind = ExternKind::Table;
      break;
    case CoreSort::Memory:
      aliases = &c_.core_memories;
      kind = ExternKind::Memory;
      break;
    case CoreSort::Global:
      aliases = &c_.core_globals;
      kind = ExternKind::Global;
      break;
    }
    const CoreExportAlias& a = (*aliases)[it.index];
    return from_instance(a.instance, a.name, kind, depth + 1);
  }

  // Returns the remembered item or resolves it through its alias or as a lowered function.
  // Failures are not remembered, as the first one ends the instantiation.
  std::expected<Extern, Error> func(std::uint32_t index, int depth) {
    if (funcs_[index])
      return *funcs_[index];
    // A placeholder only; one of the two branches below replaces it.
    std::expected<Extern, Error> made = std::unexpected(Error{});
    if (const auto* a = std::get_if<CoreExportAlias>(&c_.core_funcs[index]))
      made = from_instance(a->instance, a->name, ExternKind::Func, depth + 1);
    else
      made = lowered(std::get<Lowered>(c_.core_funcs[index]));
    if (made)
      funcs_[index] = *made;
    return made;
  }

  // A host function of the geometry interface as the guest imports it.
  std::expected<Extern, Error> lowered(const Lowered& low) {
    // Only a function taken from an imported instance has a name in the interface; one imported
    // directly ends here.
    const auto* from = std::get_if<InstanceFunc>(&c_.funcs[low.func].how);
    if (from == nullptr)
      return std::unexpected(Error::failure("snížená funkce nepochází z rozhraní hostitele"));
    const GeometryWorld& world = geometry_world();
    const FuncType* type = world.function(from->name);
    const HostAdapter* adapter = offered(host_, from->name);
    if (type == nullptr || adapter == nullptr)
      return std::unexpected(Error::failure(fmt::format("rozhraní nemá funkci `{}`", from->name)));
    Error error;
    bool ok = true;
    // The host function sees the memory and allocator named by this particular lowering, which may
    // differ from those of `build`.
    wasm::Caller& seen = caller(low.options, error, ok);
    if (!ok)
      return std::unexpected(std::move(error));
    // Computed from the host's own types; check_imports has already found the component's version
    // of the function to be equal.
    const CoreSignature sig = lowered_signature(world.types, *type);
    // Registered under the host's own interface name even if the component asked for another 0.1
    // patch. The adapter is asked for a callback per lowering, so two lowerings may use different
    // string encodings.
    wasm::HostFunction f{std::string(kGeometryInterface), from->name, sig.params, sig.results,
                         (*adapter)(low.options.encoding)};
    return store_.host_function(f, seen);
  }
};

} // namespace

std::expected<PluginInstance, Error>
instantiate_plugin(const CompiledComponent& cc, const HostFunctions& host, const wasm::RunLimits& limits) {
  HostAdapters adapters;
  // Wraps each plain callback in an adapter that ignores the encoding, so these callbacks are not
  // told which one the component chose.
  for (const auto& [name, callback] : host)
    adapters.emplace_back(name, [callback](StringEncoding) { return callback; });
  return instantiate_plugin(cc, adapters, limits);
}

std::expected<PluginInstance, Error> instantiate_plugin(const CompiledComponent& cc, const HostAdapters& host,
                                                        const wasm::RunLimits& limits) {
  const Component& c = cc.component;
  if (auto failure = check_imports(c, host))
    return std::unexpected(std::move(*failure));
  auto lifted = check_build(c);
  if (!lifted)
    return std::unexpected(std::move(lifted.error()));
  // Counted before a store exists, so a component with too many modules costs no instantiation.
  const std::size_t needed = c.module_instance_count();
  if (needed > kMaxModuleInstances)
    return std::unexpected(Error::failure(
        fmt::format("komponenta potřebuje {} instancí jádrových modulů, povoleny jsou nejvýš {}", needed,
                    kMaxModuleInstances)));

  // From here on a failure destroys `out`, and the store with everything made in it goes too.
  PluginInstance out;
  out.store_ = std::make_unique<wasm::LinkedStore>(limits);
  Linker linker(cc, host, *out.store_);
  if (auto failure = linker.instantiate_all())
    return std::unexpected(std::move(*failure));

  const Lifted& build = **lifted;
  auto core = linker.core_func(build.core_func);
  if (!core)
    return std::unexpected(std::move(core.error().context("type-checking export func `build`")));
  const GeometryWorld& world = geometry_world();
  // In the canonical ABI the list parameter becomes an address and a length. The result would need
  // three core values, more than the one allowed, so it is returned as an address: (i32, i32) ->
  // i32.
  const CoreSignature want = lifted_signature(world.types, world.build);
  const auto have = out.store_->func_type(*core);
  if (!have || have->first != want.params || have->second != want.results)
    return std::unexpected(Error::failure("jádrová funkce `build` má jiný podpis než (i32, i32) -> i32")
                               .context("type-checking export func `build`"));
  out.build_ = *core;
  // Optional; when present it has to accept exactly what the core `build` returns and give nothing
  // back.
  if (build.options.post_return) {
    auto post = linker.core_func(*build.options.post_return);
    if (!post)
      return std::unexpected(std::move(post.error().context("type-checking export func `build`")));
    const auto type = out.store_->func_type(*post);
    if (!type || type->first != want.results || !type->second.empty())
      return std::unexpected(Error::failure("funkce po návratu z `build` má jiný podpis než (i32) -> ()")
                                 .context("type-checking export func `build`"));
    out.post_return_ = *post;
  }
  Error error;
  bool ok = true;
  // The reference comes from the store and not from the local linker, so the pointer stays usable
  // after this function returns.
  out.guest_ = &linker.caller(build.options, error, ok);
  if (!ok)
    return std::unexpected(std::move(error.context("type-checking export func `build`")));
  out.encoding_ = build.options.encoding;
  return out;
}

// The arguments are core values, so the parameter list must already lie in guest memory before
// this call.
std::expected<std::vector<wasm::Value>, Error>
PluginInstance::call_build(const std::vector<wasm::Value>& args) {
  return store_->call(build_, args);
}

// Succeeds without doing anything when `build` has no such function. The guest may free its result
// here, so whatever is needed from guest memory has to be read beforehand.
std::expected<void, Error> PluginInstance::post_return(const std::vector<wasm::Value>& results) {
  if (!post_return_)
    return {};
  auto done = store_->call(*post_return_, results);
  if (!done)
    return std::unexpected(std::move(done.error()));
  return {};
}

} // namespace kovra::plugin::component
