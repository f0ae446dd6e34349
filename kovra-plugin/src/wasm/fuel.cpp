#include "kovra-plugin/src/wasm/fuel.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kovra::wasm::backend {

// The module is rewritten in its binary form, section by section, without building the
// interpreter's tree of it: that tree costs a heap object per instruction, and a module of 1 MB
// took a second to meter that way. The bytes were validated before they come here, so only the
// instructions of the features plugins may use are known here; anything else is refused.

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t pos;
  std::size_t end;
  bool ok = true;
  const char* why = nullptr; // the first thing found wrong

  void fail(const char* what) {
    if (ok) {
      why = what;
    }
    ok = false;
  }
  bool at_end() const { return pos >= end; }
  std::uint8_t byte() {
    if (pos >= end) {
      fail("modul končí uprostřed");
      return 0;
    }
    return data[pos++];
  }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const std::uint8_t b = byte();
      value |= static_cast<std::uint32_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) {
        return value;
      }
    }
    fail("příliš dlouhé číslo");
    return 0;
  }
  void leb() {
    for (int i = 0; i < 10; ++i) {
      if ((byte() & 0x80) == 0) {
        return;
      }
    }
    fail("příliš dlouhé číslo");
  }
  void skip(std::size_t n) {
    if (n > end - pos) {
      fail("modul končí uprostřed");
      pos = end;
      return;
    }
    pos += n;
  }
  void name() { skip(u32()); }
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    const auto b = static_cast<std::uint8_t>(v & 0x7f);
    v >>= 7;
    out.push_back(v != 0 ? (b | 0x80) : b);
  } while (v != 0);
}

void put_s64(std::vector<std::uint8_t>& out, std::int64_t v) {
  for (;;) {
    const auto b = static_cast<std::uint8_t>(v & 0x7f);
    v >>= 7; // arithmetic on GCC
    const bool done = (v == 0 && (b & 0x40) == 0) || (v == -1 && (b & 0x40) != 0);
    out.push_back(done ? b : (b | 0x80));
    if (done) {
      return;
    }
  }
}

void put_bytes(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t begin, std::size_t end) {
  out.insert(out.end(), data + begin, data + end);
}

// A change of the original bytes [begin, end) to `bytes`; an insertion when begin == end.
struct Edit {
  std::size_t begin;
  std::size_t end;
  std::vector<std::uint8_t> bytes;
};

// Copies [begin, end) with the edits that fall in it applied (sorted by position).
void apply(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t begin, std::size_t end,
           std::vector<Edit>& edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::size_t at = begin;
  for (const Edit& e : edits) {
    put_bytes(out, data, at, e.begin);
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    at = e.end;
  }
  put_bytes(out, data, at, end);
}

// A function index read at the reader's position, rewritten one higher: the meter's import goes
// in front of every function.
void shift_index(Reader& r, std::vector<Edit>& edits) {
  const std::size_t begin = r.pos;
  const std::uint32_t index = r.u32();
  Edit e{begin, r.pos, {}};
  put_u32(e.bytes, index + 1);
  edits.push_back(std::move(e));
}

enum class Op { Other, Block, Loop, Else, End };

void memarg(Reader& r) {
  r.leb();
  r.leb();
}

// Reads one instruction; function indices in it are shifted through `edits`.
Op instruction(Reader& r, std::vector<Edit>& edits) {
  const std::uint8_t op = r.byte();
  switch (op) {
  case 0x03: // loop
    r.leb(); // block type: empty, a value type or a type index
    return Op::Loop;
  case 0x02: // block
  case 0x04: // if
    r.leb();
    return Op::Block;
  case 0x05:
    return Op::Else;
  case 0x0b:
    return Op::End;
  case 0x0c: // br
  case 0x0d: // br_if
  case 0x20: // local.get
  case 0x21:
  case 0x22:
  case 0x23: // global.get
  case 0x24:
  case 0x25: // table.get
  case 0x26:
  case 0x3f: // memory.size
  case 0x40: // memory.grow
  case 0x41: // i32.const
  case 0x42: // i64.const
  case 0xd0: // ref.null
    r.leb();
    return Op::Other;
  case 0x0e: { // br_table
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i <= n && r.ok; ++i) {
      r.leb();
    }
    return Op::Other;
  }
  case 0x10: // call
  case 0xd2: // ref.func
    shift_index(r, edits);
    return Op::Other;
  case 0x11: // call_indirect
    r.leb();
    r.leb();
    return Op::Other;
  case 0x1c: { // select with types
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n && r.ok; ++i) {
      r.leb();
    }
    return Op::Other;
  }
  case 0x43:
    r.skip(4);
    return Op::Other;
  case 0x44:
    r.skip(8);
    return Op::Other;
  case 0xfc: {
    const std::uint32_t sub = r.u32();
    if (sub <= 7) { // saturating conversions
      return Op::Other;
    }
    if (sub == 8 || sub == 10 || sub == 12 || sub == 14) { // memory.init, memory.copy, table.init, table.copy
      r.leb();
      r.leb();
      return Op::Other;
    }
    if (sub <= 17) { // data.drop, memory.fill, elem.drop, table.grow, table.size, table.fill
      r.leb();
      return Op::Other;
    }
    r.fail("neznámá instrukce");
    return Op::Other;
  }
  case 0xfd: {
    const std::uint32_t sub = r.u32();
    if (sub <= 11 || sub == 92 || sub == 93) { // loads and stores
      memarg(r);
    } else if (sub == 12 || sub == 13) { // v128.const, i8x16.shuffle
      r.skip(16);
    } else if (sub >= 21 && sub <= 34) { // lane extract and replace
      r.skip(1);
    } else if (sub >= 84 && sub <= 91) { // lane loads and stores
      memarg(r);
      r.skip(1);
    } else if (sub > 255) {
      r.fail("neznámá instrukce");
    }
    return Op::Other;
  }
  default:
    break;
  }
  if (op >= 0x28 && op <= 0x3e) { // loads and stores
    memarg(r);
    return Op::Other;
  }
  // unreachable, nop, return, drop, select, the numeric instructions, ref.is_null
  if (op == 0x00 || op == 0x01 || op == 0x0f || op == 0x1a || op == 0x1b || (op >= 0x45 && op <= 0xc4) ||
      op == 0xd1) {
    return Op::Other;
  }
  r.fail("neznámá instrukce");
  return Op::Other;
}

// A constant expression, up to and with its `end`. The interpreter's reader also takes the end of
// the section for one, but the meter puts its counter after the last global: refused here.
void const_expr(Reader& r, std::vector<Edit>& edits) {
  while (r.ok) {
    if (r.at_end()) {
      r.fail("výraz nekončí instrukcí end");
    } else if (instruction(r, edits) == Op::End) {
      return;
    }
  }
}

// How a body's charges reach the counter. A function without calls keeps the counter in a local
// of its own from its entry to its exits, where the global is written back: a global access costs
// the interpreter several times a local one, and such functions hold the tight loops. A function
// that calls others charges the global, which its callees share.
struct Meter {
  std::uint32_t counter;              // the global
  std::optional<std::uint32_t> local; // the local, in a function without calls
};

// With the local L: local.get L; i64.const cost; i64.sub; local.tee L;
//                   i64.const 0; i64.lt_s; if; local.get L; call refuel; local.set L; end
// With the global c: global.get c; i64.const cost; i64.sub; local.tee is not there for globals, so
//                   global.set c; global.get c; i64.const 0; i64.lt_s; if; global.get c;
//                   call refuel; global.set c; end
std::vector<std::uint8_t> charge(std::uint64_t instructions, const Meter& meter) {
  std::vector<std::uint8_t> out;
  const bool local = meter.local.has_value();
  const std::uint32_t index = local ? *meter.local : meter.counter;
  const std::uint8_t get = local ? 0x20 : 0x23;
  const std::uint8_t set = local ? 0x21 : 0x24;
  out.push_back(get);
  put_u32(out, index);
  out.push_back(0x42);
  put_s64(out, static_cast<std::int64_t>(instructions * kFuelPerInstruction));
  out.push_back(0x7d);
  if (local) {
    out.push_back(0x22); // local.tee
    put_u32(out, index);
  } else {
    out.push_back(set);
    put_u32(out, index);
    out.push_back(get);
    put_u32(out, index);
  }
  out.insert(out.end(), {0x42, 0x00, 0x53, 0x04, 0x40, get});
  put_u32(out, index);
  out.insert(out.end(), {0x10, 0x00, set});
  put_u32(out, index);
  out.push_back(0x0b);
  return out;
}

// global.get c; local.set L at the entry; local.get L; global.set c at an exit.
std::vector<std::uint8_t> counter_move(const Meter& meter, bool in) {
  std::vector<std::uint8_t> out;
  out.push_back(in ? 0x23 : 0x20);
  put_u32(out, in ? meter.counter : *meter.local);
  out.push_back(in ? 0x21 : 0x24);
  put_u32(out, in ? *meter.local : meter.counter);
  return out;
}

// Whether a function body calls anything (the meter's own refuel aside): read once to decide how
// it is metered.
bool body_calls(Reader r) {
  const std::uint32_t groups = r.u32();
  for (std::uint32_t i = 0; i < groups && r.ok; ++i) {
    r.leb();
    r.byte();
  }
  std::vector<Edit> ignored;
  while (r.ok && !r.at_end()) {
    const std::size_t at = r.pos;
    const std::uint8_t op = r.data[at];
    if (op == 0x10 || op == 0x11) {
      return true;
    }
    (void)instruction(r, ignored);
    ignored.clear();
  }
  return false;
}

// Charges the instructions of each function body and loop body at its head, so that a loop pays
// for its body on every iteration. A block or an if runs at most once each time the body around
// it runs (only a loop goes back), so its instructions, both arms of an if alike, are charged
// with the enclosing body's: compiled code is mostly blocks and ifs. `params` is the count of
// the function's parameters.
bool meter_body(Reader& r, std::uint32_t counter, std::uint32_t params, std::vector<std::uint8_t>& out) {
  const std::size_t begin = r.pos;
  const std::size_t groups_at = r.pos;
  const std::uint32_t groups = r.u32();
  const std::size_t groups_end = r.pos;
  std::uint64_t locals = params;
  for (std::uint32_t i = 0; i < groups && r.ok; ++i) {
    locals += r.u32();
    r.byte();
  }
  Meter meter{counter, std::nullopt};
  // The counter local is the one after the others; a function near the count of locals the
  // interpreter takes keeps the global.
  r.pos = begin;
  if (locals < 50000 && !body_calls(r)) {
    meter.local = static_cast<std::uint32_t>(locals);
  }
  r.pos = groups_end;
  for (std::uint32_t i = 0; i < groups && r.ok; ++i) {
    r.leb();
    r.byte();
  }
  struct Charged {
    std::size_t at; // where its charge goes
    std::uint64_t count;
  };
  std::vector<Charged> charged{{r.pos, 0}};
  std::vector<bool> open{true}; // per open body: whether it is charged at its own head
  std::vector<Edit> edits;
  // The write-backs go after every charge at the same place: a loop whose body starts by leaving
  // the function pays for that body first.
  std::vector<Edit> exits;
  if (meter.local) {
    // The counter local is declared after the others, and takes the counter at the entry.
    Edit declare{groups_at, groups_end, {}};
    put_u32(declare.bytes, groups + 1);
    edits.push_back(std::move(declare));
    Edit declared{r.pos, r.pos, {0x01, 0x7e}};
    const std::vector<std::uint8_t> in = counter_move(meter, true);
    declared.bytes.insert(declared.bytes.end(), in.begin(), in.end());
    edits.push_back(std::move(declared));
  }
  // Before an instruction that leaves the function, the local goes back to the global.
  auto write_back = [&](std::size_t at) {
    if (meter.local) {
      exits.push_back({at, at, counter_move(meter, false)});
    }
  };
  while (r.ok && !open.empty()) {
    // The interpreter's reader takes a body whose last `end` closes an inner block, or that goes
    // on after its own `end`; neither is a function body.
    if (r.at_end()) {
      r.fail("tělo funkce nekončí instrukcí end");
      break;
    }
    const std::size_t at = r.pos;
    const std::uint8_t op = r.data[at];
    if (meter.local) {
      if (op == 0x0f) { // return
        write_back(at);
      } else if (op == 0x0c || op == 0x0d || op == 0x0e) {
        // br, br_if, br_table: one whose target is the function's own label leaves it.
        Reader t = r;
        t.byte();
        const std::uint32_t outermost = static_cast<std::uint32_t>(open.size() - 1);
        bool leaves = false;
        const std::uint32_t targets = op == 0x0e ? t.u32() + 1 : 1;
        for (std::uint32_t i = 0; i < targets && t.ok; ++i) {
          leaves = leaves || t.u32() == outermost;
        }
        if (leaves) {
          write_back(at);
        }
      } else if (op == 0x0b && open.size() == 1) { // the function's own end
        write_back(at);
      }
    }
    switch (instruction(r, edits)) {
    case Op::Loop:
      ++charged.back().count;
      charged.push_back({r.pos, 0});
      open.push_back(true);
      break;
    case Op::Block:
      ++charged.back().count;
      open.push_back(false);
      break;
    case Op::Else:
      break;
    case Op::End:
      if (open.back()) {
        if (charged.back().count != 0) {
          edits.push_back({charged.back().at, charged.back().at, charge(charged.back().count, meter)});
        }
        charged.pop_back();
      }
      open.pop_back();
      break;
    case Op::Other:
      ++charged.back().count;
      break;
    }
  }
  if (r.ok && !r.at_end()) {
    r.fail("kód za koncem těla funkce");
  }
  if (!r.ok) {
    return false;
  }
  edits.insert(edits.end(), std::make_move_iterator(exits.begin()), std::make_move_iterator(exits.end()));
  apply(out, r.data, begin, r.end, edits);
  return true;
}

struct Section {
  std::uint8_t id;
  std::size_t begin; // payload
  std::size_t end;
};

void put_section(std::vector<std::uint8_t>& out, std::uint8_t id, const std::vector<std::uint8_t>& payload) {
  out.push_back(id);
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

// The entries of a section after its count, with edits applied.
std::vector<std::uint8_t> with_count(std::uint32_t count, const std::uint8_t* data, std::size_t begin,
                                     std::size_t end, std::vector<Edit>& edits) {
  std::vector<std::uint8_t> out;
  put_u32(out, count);
  apply(out, data, begin, end, edits);
  return out;
}

} // namespace

bool instrument_fuel(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                     Error& error) {
  const char* why = nullptr;
  auto unreadable = [&] {
    error = Error::failure(std::string("modul nelze přečíst: ") + (why != nullptr ? why : "neznámá chyba"));
    return false;
  };
  if (size < 8) {
    why = "modul končí uprostřed";
    return unreadable();
  }
  std::vector<Section> sections;
  Reader r{data, 8, size};
  while (r.ok && !r.at_end()) {
    const std::uint8_t id = r.byte();
    const std::uint32_t length = r.u32();
    const std::size_t begin = r.pos;
    r.skip(length);
    if (id != 0) { // custom sections (names, debug data) are not needed to run the module
      sections.push_back({id, begin, r.pos});
    }
  }
  if (!r.ok) {
    why = r.why;
    return unreadable();
  }
  auto find = [&](std::uint8_t id) -> const Section* {
    for (const auto& s : sections) {
      if (s.id == id) {
        return &s;
      }
    }
    return nullptr;
  };

  // The meter's type goes last among the types, its import first among the imports, its counter
  // last among the globals.
  std::uint32_t types = 0;
  std::size_t types_at = 0;
  // The parameter count of each type and the type of each function body: a body's locals are
  // numbered after its parameters.
  std::vector<std::uint32_t> type_params;
  if (const Section* s = find(1)) {
    Reader t{data, s->begin, s->end};
    types = t.u32();
    types_at = t.pos;
    for (std::uint32_t i = 0; i < types && t.ok; ++i) {
      if (t.byte() != 0x60) {
        t.fail("neznámý druh typu");
        break;
      }
      const std::uint32_t params = t.u32();
      for (std::uint32_t k = 0; k < params && t.ok; ++k) {
        t.leb();
      }
      const std::uint32_t results = t.u32();
      for (std::uint32_t k = 0; k < results && t.ok; ++k) {
        t.leb();
      }
      type_params.push_back(params);
    }
    if (!t.ok) {
      why = t.why;
      return unreadable();
    }
  }
  std::vector<std::uint32_t> body_params;
  if (const Section* s = find(3)) {
    Reader t{data, s->begin, s->end};
    const std::uint32_t n = t.u32();
    for (std::uint32_t i = 0; i < n && t.ok; ++i) {
      const std::uint32_t type = t.u32();
      if (type >= type_params.size()) {
        t.fail("neznámý typ funkce");
        break;
      }
      body_params.push_back(type_params[type]);
    }
    if (!t.ok) {
      why = t.why;
      return unreadable();
    }
  }
  std::uint32_t imports = 0;
  std::uint32_t global_imports = 0;
  std::size_t imports_at = 0;
  if (const Section* s = find(2)) {
    Reader t{data, s->begin, s->end};
    imports = t.u32();
    imports_at = t.pos;
    for (std::uint32_t i = 0; i < imports && t.ok; ++i) {
      const std::uint32_t length = t.u32();
      const std::size_t at = t.pos;
      t.skip(length);
      if (t.ok && std::string(reinterpret_cast<const char*>(data + at), length) == kFuelModule) {
        error = Error::failure("modul nesmí importovat z „" + std::string(kFuelModule) + "“");
        return false;
      }
      t.name();
      switch (t.byte()) {
      case 0x00: // function
        t.leb();
        break;
      case 0x01: // table: element type and limits
        t.leb();
        [[fallthrough]];
      case 0x02: { // memory
        const std::uint8_t flags = t.byte();
        t.leb();
        if (flags & 1) {
          t.leb();
        }
        break;
      }
      case 0x03: // global
        t.leb();
        t.byte();
        ++global_imports;
        break;
      default:
        t.fail("neznámý druh importu");
      }
    }
    if (!t.ok) {
      why = t.why;
      return unreadable();
    }
  }
  std::uint32_t globals = 0;
  std::vector<Edit> global_edits;
  std::size_t globals_at = 0;
  if (const Section* s = find(6)) {
    Reader t{data, s->begin, s->end};
    globals = t.u32();
    globals_at = t.pos;
    for (std::uint32_t i = 0; i < globals && t.ok; ++i) {
      t.leb();
      t.byte();
      const_expr(t, global_edits);
    }
    if (!t.ok) {
      why = t.why;
      return unreadable();
    }
  }
  const std::uint32_t counter = global_imports + globals;

  std::vector<std::uint8_t> result(data, data + 8);
  // A section read to its end: its reason otherwise.
  auto read_whole = [&](const Reader& t) {
    if (!t.ok) {
      why = t.why;
    }
    return t.ok;
  };
  auto emit = [&](std::uint8_t id) -> bool {
    const Section* s = find(id);
    std::vector<std::uint8_t> payload;
    std::vector<Edit> edits;
    // The counter's type, import and global are added even where the module has none; any other
    // section the module lacks stays out.
    if (!s && id != 1 && id != 2 && id != 6) {
      return true;
    }
    switch (id) {
    case 1:
      payload = with_count(types + 1, data, types_at, s ? s->end : types_at, edits);
      payload.insert(payload.end(), {0x60, 0x01, 0x7e, 0x01, 0x7e}); // (i64) -> i64
      break;
    case 2: {
      put_u32(payload, imports + 1);
      const std::string module = kFuelModule, name = kFuelRefuel;
      put_u32(payload, static_cast<std::uint32_t>(module.size()));
      payload.insert(payload.end(), module.begin(), module.end());
      put_u32(payload, static_cast<std::uint32_t>(name.size()));
      payload.insert(payload.end(), name.begin(), name.end());
      payload.push_back(0x00);
      put_u32(payload, types);
      put_bytes(payload, data, imports_at, s ? s->end : imports_at);
      break;
    }
    case 6:
      payload = with_count(globals + 1, data, globals_at, s ? s->end : globals_at, global_edits);
      payload.insert(payload.end(), {0x7e, 0x01, 0x42, 0x00, 0x0b}); // (mut i64) = 0
      break;
    case 7: {
      Reader t{data, s->begin, s->end};
      const std::uint32_t n = t.u32();
      for (std::uint32_t i = 0; i < n && t.ok; ++i) {
        t.name();
        if (t.byte() == 0x00) {
          shift_index(t, edits);
        } else {
          t.leb();
        }
      }
      if (!read_whole(t)) {
        return false;
      }
      apply(payload, data, s->begin, s->end, edits);
      break;
    }
    case 8: {
      Reader t{data, s->begin, s->end};
      shift_index(t, edits);
      if (!read_whole(t)) {
        return false;
      }
      apply(payload, data, s->begin, s->end, edits);
      break;
    }
    case 9: {
      Reader t{data, s->begin, s->end};
      const std::uint32_t n = t.u32();
      for (std::uint32_t i = 0; i < n && t.ok; ++i) {
        const std::uint32_t flags = t.u32();
        if (flags > 7) {
          why = "neznámý druh segmentu prvků";
          return false;
        }
        if ((flags & 1) == 0) { // active: a table (when flagged) and an offset
          if (flags & 2) {
            t.leb();
          }
          const_expr(t, edits);
        }
        if (flags & 3) { // element kind or reference type
          t.leb();
        }
        const std::uint32_t items = t.u32();
        for (std::uint32_t k = 0; k < items && t.ok; ++k) {
          if (flags & 4) {
            const_expr(t, edits);
          } else {
            shift_index(t, edits);
          }
        }
      }
      if (!read_whole(t)) {
        return false;
      }
      apply(payload, data, s->begin, s->end, edits);
      break;
    }
    case 10: {
      Reader t{data, s->begin, s->end};
      const std::uint32_t n = t.u32();
      put_u32(payload, n);
      std::vector<std::uint8_t> body;
      for (std::uint32_t i = 0; i < n && t.ok; ++i) {
        const std::uint32_t length = t.u32();
        if (length > t.end - t.pos) {
          why = "modul končí uprostřed";
          return false;
        }
        Reader b{data, t.pos, t.pos + length};
        body.clear();
        if (i >= body_params.size()) {
          why = "víc těl funkcí než funkcí";
          return false;
        }
        if (!meter_body(b, counter, body_params[i], body)) {
          why = b.why;
          return false;
        }
        put_u32(payload, static_cast<std::uint32_t>(body.size()));
        payload.insert(payload.end(), body.begin(), body.end());
        t.skip(length);
      }
      if (!read_whole(t)) {
        return false;
      }
      break;
    }
    default:
      put_bytes(payload, data, s->begin, s->end);
      break;
    }
    put_section(result, id, payload);
    return true;
  };
  // Sections in the order the binary format requires (the data count before the code).
  for (std::uint8_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 10, 11}) {
    if (!emit(id)) {
      return unreadable();
    }
  }
  for (const auto& s : sections) {
    if (s.id > 12) {
      why = "neznámý oddíl";
      return unreadable();
    }
  }
  out = std::move(result);
  return true;
}

} // namespace kovra::wasm::backend
