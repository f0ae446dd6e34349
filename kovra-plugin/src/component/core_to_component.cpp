// Reading a core module's world metadata and building its component.

#include "kovra-plugin/src/component/core_to_component.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace kovra::plugin::component {

namespace {

struct Refused {
  std::string reason;
};

// Bounded reads over bytes that came from the plugin's file.
class Bytes {
public:
  explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
  bool done() const { return pos_ == b_.size(); }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return b_.size() - pos_; }
  [[noreturn]] static void fail(std::string why) { throw Refused{std::move(why)}; }
  std::uint8_t byte() {
    if (done())
      fail("metadata končí předčasně");
    return b_[pos_++];
  }
  std::uint8_t peek() const {
    if (done())
      fail("metadata končí předčasně");
    return b_[pos_];
  }
  std::uint32_t u32() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const std::uint8_t b = byte();
      v |= std::uint64_t{b & 0x7fu} << shift;
      if ((b & 0x80) == 0) {
        if (v > 0xffff'ffffu)
          fail("číslo LEB128 přetéká 32 bitů");
        return static_cast<std::uint32_t>(v);
      }
    }
    fail("číslo LEB128 je příliš dlouhé");
  }
  // A type index written as a non-negative signed 33-bit number.
  std::uint32_t s33() {
    std::int64_t v = 0;
    int shift = 0;
    std::uint8_t b = 0;
    do {
      if (shift >= 35)
        fail("číslo LEB128 je příliš dlouhé");
      b = byte();
      v |= std::int64_t{b & 0x7f} << shift;
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40))
      v |= -(std::int64_t{1} << shift);
    if (v < 0 || v > 0xffff'ffff)
      fail("neplatný index typu");
    return static_cast<std::uint32_t>(v);
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    if (n > left())
      fail("délka sahá za konec dat");
    auto out = b_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  std::string name() {
    auto s = take(u32());
    return {s.begin(), s.end()};
  }
  std::span<const std::uint8_t> span(std::size_t from) const { return b_.subspan(from, pos_ - from); }

private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

constexpr std::uint8_t kComponentHeader[] = {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};
constexpr std::uint8_t kModuleHeader[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
constexpr int kMaxNesting = 64;

// Walks the world's type declarations, keeping what the conversion needs: the functions each
// instance type exports, and the counts of the index spaces the world's declarations add to.
class WorldReader {
public:
  // Function names of each type defined at this level; none for other types.
  using Space = std::vector<std::optional<std::vector<std::string>>>;

  void valtype(Bytes& r) {
    const std::uint8_t b = r.peek();
    if (b >= 0x73 && b <= 0x7f) {
      r.byte();
      return;
    }
    (void)r.s33();
  }
  void optional_valtype(Bytes& r) {
    const std::uint8_t b = r.byte();
    if (b == 0x01)
      valtype(r);
    else if (b != 0x00)
      Bytes::fail("neplatný nepovinný typ");
  }

  // One type definition; the function names when it is an instance type.
  std::optional<std::vector<std::string>> deftype(Bytes& r, int depth) {
    if (depth > kMaxNesting)
      Bytes::fail("typy jsou vnořeny příliš hluboko");
    const std::uint8_t b = r.byte();
    if (b >= 0x73 && b <= 0x7f)
      return std::nullopt;
    switch (b) {
    case 0x72:
      for (std::uint32_t n = r.u32(); n > 0; --n)
        r.name(), valtype(r);
      return std::nullopt;
    case 0x71:
      for (std::uint32_t n = r.u32(); n > 0; --n) {
        r.name();
        optional_valtype(r);
        if (r.byte() != 0x00)
          Bytes::fail("zjemňování případů variantu není podporováno");
      }
      return std::nullopt;
    case 0x70:
    case 0x6b:
      valtype(r);
      return std::nullopt;
    case 0x6f:
      for (std::uint32_t n = r.u32(); n > 0; --n)
        valtype(r);
      return std::nullopt;
    case 0x6e:
    case 0x6d:
      for (std::uint32_t n = r.u32(); n > 0; --n)
        r.name();
      return std::nullopt;
    case 0x6a:
      optional_valtype(r);
      optional_valtype(r);
      return std::nullopt;
    case 0x40:
      for (std::uint32_t n = r.u32(); n > 0; --n)
        r.name(), valtype(r);
      switch (r.byte()) {
      case 0x00:
        valtype(r);
        break;
      case 0x01:
        if (r.byte() != 0x00)
          Bytes::fail("neplatný výsledek funkce");
        break;
      default:
        Bytes::fail("neplatný výsledek funkce");
      }
      return std::nullopt;
    case 0x41:
    case 0x42: {
      Space local;
      std::vector<std::string> funcs;
      for (std::uint32_t n = r.u32(); n > 0; --n)
        decl(r, local, funcs, depth + 1);
      if (b == 0x42)
        return funcs;
      return std::nullopt;
    }
    default:
      Bytes::fail(fmt::format("nepodporovaný druh typu {:#04x}", b));
    }
  }

  static std::string externname(Bytes& r) {
    const std::uint8_t form = r.byte();
    std::string name = r.name();
    if (form == 0x01)
      r.name(); // a version suffix
    else if (form != 0x00)
      Bytes::fail("neplatný tvar jména");
    return name;
  }

  // Returns the sort byte of the description and its index.
  std::pair<std::uint8_t, std::uint32_t> externdesc(Bytes& r) {
    const std::uint8_t sort = r.byte();
    switch (sort) {
    case 0x00:
      if (r.byte() != 0x11)
        Bytes::fail("neplatný popis jádrového modulu");
      return {sort, r.u32()};
    case 0x01:
    case 0x04:
    case 0x05:
      return {sort, r.u32()};
    case 0x02:
      if (r.byte() == 0x00)
        return {sort, r.u32()};
      valtype(r);
      return {sort, 0};
    case 0x03: {
      const std::uint8_t bound = r.byte();
      if (bound == 0x00)
        return {sort, r.u32()};
      if (bound == 0x01)
        Bytes::fail("zdroje (resource) nejsou podporovány");
      Bytes::fail("neznámá mez typu");
    }
    default:
      Bytes::fail(fmt::format("neznámý druh položky {:#04x}", sort));
    }
  }

  // Returns the sort byte of the alias (0x03 type, 0x05 instance, ...).
  static std::uint8_t alias(Bytes& r) {
    const std::uint8_t sort = r.byte();
    if (sort == 0x00)
      r.byte();
    const std::uint8_t target = r.byte();
    if (target == 0x00 || target == 0x01) {
      r.u32();
      r.name();
    } else if (target == 0x02) {
      r.u32();
      r.u32();
    } else {
      Bytes::fail("neznámý cíl aliasu");
    }
    return sort;
  }

  // One declaration of a component or instance type, the types it defines added to `local`.
  void decl(Bytes& r, Space& local, std::vector<std::string>& funcs, int depth) {
    const std::uint8_t d = r.byte();
    switch (d) {
    case 0x00:
      Bytes::fail("jádrové typy v metadatech nejsou podporovány");
    case 0x01:
      local.push_back(deftype(r, depth));
      return;
    case 0x02:
      if (alias(r) == 0x03)
        local.emplace_back(std::nullopt);
      return;
    case 0x03:
    case 0x04: {
      std::string name = externname(r);
      const auto [sort, index] = externdesc(r);
      if (sort == 0x03)
        local.emplace_back(std::nullopt);
      if (d == 0x04 && sort == 0x01)
        funcs.push_back(std::move(name));
      return;
    }
    default:
      Bytes::fail(fmt::format("neznámá deklarace {:#04x}", d));
    }
  }
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    if (v != 0)
      b |= 0x80;
    out.push_back(b);
  } while (v != 0);
}
void put_s32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::int64_t x = v;
  for (;;) {
    const std::uint8_t b = x & 0x7f;
    x >>= 7;
    if ((x == 0 && (b & 0x40) == 0) || (x == -1 && (b & 0x40) != 0)) {
      out.push_back(b);
      return;
    }
    out.push_back(b | 0x80);
  }
}
void put_name(std::vector<std::uint8_t>& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
void put_section(std::vector<std::uint8_t>& out, std::uint8_t id, const std::vector<std::uint8_t>& body) {
  out.push_back(id);
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}
void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) {
  out.insert(out.end(), b.begin(), b.end());
}

// The world component type inside the package type of the metadata: its declarations turned
// into top-level sections one by one, so that index spaces stay as the world numbers them.
void world(Bytes& r, WorldMetadata& out) {
  WorldReader w;
  WorldReader::Space space;
  std::vector<std::optional<std::vector<std::string>>> instance_types;
  for (std::uint32_t n = r.u32(); n > 0; --n) {
    const std::size_t start = r.pos();
    const std::uint8_t d = r.byte();
    switch (d) {
    case 0x00:
      Bytes::fail("jádrové typy v metadatech nejsou podporovány");
    case 0x01: {
      space.push_back(w.deftype(r, 1));
      std::vector<std::uint8_t> body{1};
      put_bytes(body, r.span(start + 1));
      put_section(out.sections, 7, body);
      break;
    }
    case 0x02: {
      if (WorldReader::alias(r) == 0x03)
        space.emplace_back(std::nullopt);
      std::vector<std::uint8_t> body{1};
      put_bytes(body, r.span(start + 1));
      put_section(out.sections, 6, body);
      break;
    }
    case 0x03: {
      std::string name = WorldReader::externname(r);
      const auto [sort, index] = w.externdesc(r);
      if (sort == 0x03)
        space.emplace_back(std::nullopt);
      if (sort == 0x05) {
        if (index >= space.size() || !space[index])
          Bytes::fail(fmt::format("import `{}` nemá typ instance", name));
        out.instances.emplace_back(std::move(name), *space[index]);
      } else if (sort != 0x03) {
        Bytes::fail(fmt::format("svět importuje `{}`, což není instance ani typ", name));
      }
      std::vector<std::uint8_t> body{1};
      put_bytes(body, r.span(start + 1));
      put_section(out.sections, 10, body);
      break;
    }
    case 0x04: {
      std::string name = WorldReader::externname(r);
      const auto [sort, index] = w.externdesc(r);
      if (sort == 0x03)
        space.emplace_back(std::nullopt);
      if (name == "build" && sort == 0x01)
        out.build_type = index;
      break;
    }
    default:
      Bytes::fail(fmt::format("neznámá deklarace světa {:#04x}", d));
    }
  }
  out.type_count = static_cast<std::uint32_t>(space.size());
}

struct CoreImport {
  std::string module, name;
  std::uint8_t kind = 0;
  std::uint32_t type = 0;
};
struct CoreModuleInfo {
  std::vector<std::vector<std::uint8_t>> func_types; // each: params vector, 0xff, results
  std::vector<CoreImport> imports;
  std::vector<std::pair<std::string, std::uint8_t>> exports;
  std::optional<std::span<const std::uint8_t>> metadata;
  std::vector<std::uint8_t> stripped; // the module without its metadata section
};

void limits(Bytes& r) {
  const std::uint8_t flags = r.byte();
  r.u32();
  if (flags & 0x01)
    r.u32();
}

CoreModuleInfo scan_module(std::span<const std::uint8_t> bytes) {
  CoreModuleInfo info;
  Bytes r(bytes);
  r.take(8);
  put_bytes(info.stripped, bytes.subspan(0, 8));
  while (!r.done()) {
    const std::size_t start = r.pos();
    const std::uint8_t id = r.byte();
    const std::uint32_t size = r.u32();
    Bytes s(r.take(size));
    if (id == 0) {
      const std::string name = s.name();
      if (name == "component-type" || name.starts_with("component-type:")) {
        if (info.metadata)
          Bytes::fail("modul nese metadata světa víckrát");
        info.metadata = s.take(s.left());
        continue;
      }
    } else if (id == 1) {
      for (std::uint32_t n = s.u32(); n > 0; --n) {
        if (s.byte() != 0x60)
          Bytes::fail("neplatný typ funkce");
        std::vector<std::uint8_t> sig;
        for (std::uint32_t k = s.u32(); k > 0; --k)
          sig.push_back(s.byte());
        sig.push_back(0xff);
        for (std::uint32_t k = s.u32(); k > 0; --k)
          sig.push_back(s.byte());
        info.func_types.push_back(std::move(sig));
      }
    } else if (id == 2) {
      for (std::uint32_t n = s.u32(); n > 0; --n) {
        CoreImport imp;
        imp.module = s.name();
        imp.name = s.name();
        imp.kind = s.byte();
        switch (imp.kind) {
        case 0:
          imp.type = s.u32();
          break;
        case 1:
          s.byte();
          limits(s);
          break;
        case 2:
          limits(s);
          break;
        case 3:
          s.byte();
          s.byte();
          break;
        default:
          Bytes::fail("neznámý druh importu");
        }
        info.imports.push_back(std::move(imp));
      }
    } else if (id == 7) {
      for (std::uint32_t n = s.u32(); n > 0; --n) {
        std::string name = s.name();
        const std::uint8_t kind = s.byte();
        s.u32();
        info.exports.emplace_back(std::move(name), kind);
      }
    }
    put_bytes(info.stripped, bytes.subspan(start, r.pos() - start));
  }
  return info;
}

// A module of one table and one function per import that calls through the table: the plugin's
// module links against these before the host functions can be given its memory.
std::vector<std::uint8_t> shim_module(const std::vector<std::vector<std::uint8_t>>& sigs) {
  std::vector<std::uint8_t> m(std::begin(kModuleHeader), std::end(kModuleHeader));
  std::vector<std::uint8_t> types, funcs, table, exports, code;
  const auto n = static_cast<std::uint32_t>(sigs.size());
  put_u32(types, n);
  put_u32(funcs, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    types.push_back(0x60);
    const auto split = std::find(sigs[i].begin(), sigs[i].end(), 0xff);
    put_u32(types, static_cast<std::uint32_t>(split - sigs[i].begin()));
    types.insert(types.end(), sigs[i].begin(), split);
    put_u32(types, static_cast<std::uint32_t>(sigs[i].end() - split - 1));
    types.insert(types.end(), split + 1, sigs[i].end());
    put_u32(funcs, i);
  }
  table = {1, 0x70, 0x01};
  put_u32(table, n);
  put_u32(table, n);
  put_u32(exports, n + 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    put_name(exports, std::to_string(i));
    exports.push_back(0x00);
    put_u32(exports, i);
  }
  put_name(exports, "$imports");
  exports.push_back(0x01);
  put_u32(exports, 0);
  put_u32(code, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<std::uint8_t> body{0}; // no locals
    const auto params =
        static_cast<std::uint32_t>(std::find(sigs[i].begin(), sigs[i].end(), 0xff) - sigs[i].begin());
    for (std::uint32_t p = 0; p < params; ++p) {
      body.push_back(0x20); // local.get
      put_u32(body, p);
    }
    body.push_back(0x41); // i32.const i
    put_s32(body, i);
    body.push_back(0x11); // call_indirect type i, table 0
    put_u32(body, i);
    body.push_back(0x00);
    body.push_back(0x0b);
    put_u32(code, static_cast<std::uint32_t>(body.size()));
    put_bytes(code, body);
  }
  put_section(m, 1, types);
  put_section(m, 3, funcs);
  put_section(m, 4, table);
  put_section(m, 7, exports);
  put_section(m, 10, code);
  return m;
}

// A module that imports the table and the lowered functions and puts them into the table.
std::vector<std::uint8_t> fixup_module(const std::vector<std::vector<std::uint8_t>>& sigs) {
  std::vector<std::uint8_t> m(std::begin(kModuleHeader), std::end(kModuleHeader));
  std::vector<std::uint8_t> types, imports, elems;
  const auto n = static_cast<std::uint32_t>(sigs.size());
  put_u32(types, n);
  for (const auto& sig : sigs) {
    types.push_back(0x60);
    const auto split = std::find(sig.begin(), sig.end(), 0xff);
    put_u32(types, static_cast<std::uint32_t>(split - sig.begin()));
    types.insert(types.end(), sig.begin(), split);
    put_u32(types, static_cast<std::uint32_t>(sig.end() - split - 1));
    types.insert(types.end(), split + 1, sig.end());
  }
  put_u32(imports, n + 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    put_name(imports, "");
    put_name(imports, std::to_string(i));
    imports.push_back(0x00);
    put_u32(imports, i);
  }
  put_name(imports, "");
  put_name(imports, "$imports");
  imports.insert(imports.end(), {0x01, 0x70, 0x00});
  put_u32(imports, n);
  put_u32(elems, 1);
  elems.insert(elems.end(), {0x00, 0x41, 0x00, 0x0b}); // active, table 0, offset 0
  put_u32(elems, n);
  for (std::uint32_t i = 0; i < n; ++i)
    put_u32(elems, i);
  put_section(m, 1, types);
  put_section(m, 2, imports);
  put_section(m, 9, elems);
  return m;
}

std::vector<std::uint8_t> options(const WorldMetadata& world, std::uint32_t memory, std::uint32_t realloc,
                                  std::optional<std::uint32_t> post_return) {
  std::vector<std::uint8_t> o;
  put_u32(o, post_return ? 4 : 3);
  o.push_back(static_cast<std::uint8_t>(world.encoding));
  o.push_back(0x03);
  put_u32(o, memory);
  o.push_back(0x04);
  put_u32(o, realloc);
  if (post_return) {
    o.push_back(0x05);
    put_u32(o, *post_return);
  }
  return o;
}

// Core sorts and component sorts as the binary form numbers them.
constexpr std::uint8_t kCoreFunc = 0x00, kCoreTable = 0x01, kCoreMemory = 0x02;

void core_export_alias(std::vector<std::uint8_t>& body, std::uint8_t sort, std::uint32_t instance,
                       std::string_view name) {
  body.insert(body.end(), {0x00, sort, 0x01});
  put_u32(body, instance);
  put_name(body, name);
}

} // namespace

std::expected<WorldMetadata, std::string> decode_world_metadata(std::span<const std::uint8_t> bytes) {
  WorldMetadata out;
  try {
    Bytes r(bytes);
    auto header = r.take(8);
    if (!std::equal(header.begin(), header.end(), std::begin(kComponentHeader)))
      Bytes::fail("metadata nezačínají hlavičkou komponenty");
    bool encoding = false, found = false;
    while (!r.done()) {
      const std::uint8_t id = r.byte();
      Bytes s(r.take(r.u32()));
      if (id == 0) {
        if (s.name() == "wit-component-encoding") {
          if (s.byte() != 0x04)
            Bytes::fail("neznámá verze metadat");
          const std::uint8_t e = s.byte();
          if (e > 2)
            Bytes::fail(fmt::format("neznámé kódování textů {}", e));
          out.encoding = static_cast<StringEncoding>(e);
          encoding = true;
        }
        continue;
      }
      if (id == 11)
        continue; // the world exported under its package name; nothing of it is needed
      if (id != 7)
        Bytes::fail(fmt::format("nečekaný oddíl {} v metadatech", id));
      // One package type whose first component type is the world.
      if (s.u32() != 1 || s.byte() != 0x41)
        Bytes::fail("metadata nenesou typ balíčku");
      for (std::uint32_t n = s.u32(); n > 0 && !found; --n) {
        const std::uint8_t d = s.byte();
        if (d == 0x01 && s.peek() == 0x41) {
          s.byte();
          world(s, out);
          found = true;
        } else {
          Bytes::fail("v typu balíčku chybí svět");
        }
      }
      s.take(s.left());
    }
    if (!encoding)
      Bytes::fail("metadata neuvádějí kódování textů");
    if (!found)
      Bytes::fail("metadata neobsahují svět");
  } catch (const Refused& refused) {
    return std::unexpected(refused.reason);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> core_to_component(std::span<const std::uint8_t> bytes) {
  auto refused = [](std::string why) { return std::unexpected("modul pluginu: " + why); };
  if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 8, std::begin(kModuleHeader)))
    return refused("soubor není modul WebAssembly");
  CoreModuleInfo info;
  try {
    info = scan_module(bytes);
  } catch (const Refused& r) {
    return refused(r.reason);
  }
  if (!info.metadata)
    return refused("modul nenese metadata světa (vlastní oddíl „component-type“)");
  auto world = decode_world_metadata(*info.metadata);
  if (!world)
    return refused("metadata světa: " + world.error());

  // The plugin's imports, each a function of an instance the world imports.
  std::vector<const CoreImport*> funcs;
  std::optional<std::uint32_t> instance;
  for (const auto& imp : info.imports) {
    std::optional<std::uint32_t> which;
    for (std::uint32_t i = 0; i < world->instances.size(); ++i)
      if (world->instances[i].first == imp.module)
        which = i;
    const auto* offered = which ? &world->instances[*which].second : nullptr;
    if (imp.kind != 0 || offered == nullptr ||
        std::find(offered->begin(), offered->end(), imp.name) == offered->end())
      return refused(fmt::format("modul importuje „{}.{}“, které svět nenabízí", imp.module, imp.name));
    if (instance && *instance != *which)
      return refused("modul importuje z více rozhraní");
    if (imp.type >= info.func_types.size())
      return refused(fmt::format("import „{}.{}“ má neexistující typ", imp.module, imp.name));
    instance = which;
    funcs.push_back(&imp);
  }
  auto exported = [&](std::string_view name, std::uint8_t kind) {
    return std::any_of(info.exports.begin(), info.exports.end(),
                       [&](const auto& e) { return e.first == name && e.second == kind; });
  };
  for (const auto& [name, kind] :
       {std::pair{"memory", std::uint8_t{2}}, std::pair{"cabi_realloc", std::uint8_t{0}}})
    if (!exported(name, kind))
      return refused(fmt::format("modul neexportuje `{}`", name));
  const bool post = exported("cabi_post_build", 0);

  std::vector<std::vector<std::uint8_t>> sigs;
  for (const auto* f : funcs)
    sigs.push_back(info.func_types[f->type]);
  const auto n = static_cast<std::uint32_t>(funcs.size());

  std::vector<std::uint8_t> c(std::begin(kComponentHeader), std::end(kComponentHeader));
  put_bytes(c, world->sections);
  auto module = [&](const std::vector<std::uint8_t>& m) { put_section(c, 1, m); };
  module(info.stripped);      // module 0: the plugin
  module(shim_module(sigs));  // module 1
  module(fixup_module(sigs)); // module 2

  // Core instance 0: the shim; its functions 0..n-1 become core funcs 0..n-1.
  put_section(c, 2, {1, 0x00, 1, 0});
  std::vector<std::uint8_t> body;
  put_u32(body, n);
  for (std::uint32_t i = 0; i < n; ++i)
    core_export_alias(body, kCoreFunc, 0, std::to_string(i));
  if (n > 0)
    put_section(c, 6, body);
  // Core instance 1: the shim's functions under the plugin's import names; 2: the plugin.
  body.clear();
  put_u32(body, 2);
  body.push_back(0x01);
  put_u32(body, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    put_name(body, funcs[i]->name);
    body.push_back(kCoreFunc);
    put_u32(body, i);
  }
  body.push_back(0x00);
  put_u32(body, 0);
  put_u32(body, n > 0 ? 1 : 0);
  if (n > 0) {
    put_name(body, funcs[0]->module);
    body.push_back(0x12);
    put_u32(body, 1);
  }
  put_section(c, 2, body);
  // The plugin's memory (core memory 0), allocator (core func n) and the shim's table.
  body.clear();
  put_u32(body, 3);
  core_export_alias(body, kCoreMemory, 2, "memory");
  core_export_alias(body, kCoreFunc, 2, "cabi_realloc");
  core_export_alias(body, kCoreTable, 0, "$imports");
  put_section(c, 6, body);
  const std::uint32_t realloc = n;
  // Component funcs 0..n-1: the imported instance's functions, lowered to core funcs n+1...
  if (n > 0) {
    body.clear();
    put_u32(body, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      body.insert(body.end(), {0x01, 0x00});
      put_u32(body, *instance);
      put_name(body, funcs[i]->name);
    }
    put_section(c, 6, body);
    body.clear();
    put_u32(body, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      body.insert(body.end(), {0x01, 0x00});
      put_u32(body, i);
      put_bytes(body, options(*world, 0, realloc, std::nullopt));
    }
    put_section(c, 8, body);
  }
  // Core instance 3: the table and the lowered functions; 4: the fixup filling the table.
  body.clear();
  put_u32(body, 2);
  body.push_back(0x01);
  put_u32(body, n + 1);
  put_name(body, "$imports");
  body.push_back(kCoreTable);
  put_u32(body, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    put_name(body, std::to_string(i));
    body.push_back(kCoreFunc);
    put_u32(body, n + 1 + i);
  }
  body.insert(body.end(), {0x00, 2, 1});
  put_name(body, "");
  body.push_back(0x12);
  put_u32(body, 3);
  put_section(c, 2, body);

  if (world->build_type) {
    // build (core func 2n+1) and its post-return (2n+2), lifted with the world's type.
    body.clear();
    put_u32(body, post ? 2 : 1);
    core_export_alias(body, kCoreFunc, 2, "build");
    if (post)
      core_export_alias(body, kCoreFunc, 2, "cabi_post_build");
    put_section(c, 6, body);
    body.clear();
    put_u32(body, 1);
    body.insert(body.end(), {0x00, 0x00});
    put_u32(body, 2 * n + 1);
    put_bytes(body,
              options(*world, 0, realloc, post ? std::optional<std::uint32_t>{2 * n + 2} : std::nullopt));
    put_u32(body, *world->build_type);
    put_section(c, 8, body);
    body.clear();
    put_u32(body, 1);
    body.push_back(0x00); // a plain name
    put_name(body, "build");
    body.push_back(0x01); // sort: func
    put_u32(body, n);     // the lifted function comes after the n aliased ones
    body.push_back(0x00); // no type ascription
    put_section(c, 11, body);
  }
  return c;
}

std::expected<CompiledComponent, std::string> load_plugin_component(std::span<const std::uint8_t> bytes) {
  const bool component =
      bytes.size() >= 8 && bytes[0] == 0x00 && bytes[1] == 0x61 && bytes[2] == 0x73 && bytes[3] == 0x6d &&
      (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (std::uint32_t{bytes[7]} << 24)) != 1;
  if (component)
    return read_component(bytes);
  auto converted = core_to_component(bytes);
  if (!converted)
    return std::unexpected(std::move(converted.error()));
  auto read = read_component(*converted);
  if (!read) {
    std::string why = read.error();
    const std::string prefix = "překlad pluginu: ";
    if (why.starts_with(prefix))
      why.erase(0, prefix.size());
    return std::unexpected("převod na komponentu: " + why);
  }
  return read;
}

} // namespace kovra::plugin::component
