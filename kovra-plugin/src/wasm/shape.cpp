#include "kovra-plugin/src/wasm/shape.hpp"

#include <string>

namespace kovra::wasm::backend {

// The module is walked in its binary form, section by section, without building a tree of it. The
// bytes were validated before they come here, so only the instructions of the features plugins may
// use are known here; anything else is refused.

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t pos;
  std::size_t end;
  bool ok = true;
  const char* why = nullptr; // the first thing found wrong
  bool bulk = false;         // a bulk instruction seen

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

enum class Op { Other, Block, Loop, Else, End };

void memarg(Reader& r) {
  r.leb();
  r.leb();
}

// Reads one instruction.
Op instruction(Reader& r) {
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
    r.leb();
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
    // memory.init, memory.copy, memory.fill, table.init, table.copy, table.fill
    r.bulk = r.bulk || sub == 8 || sub == 10 || sub == 11 || sub == 12 || sub == 14 || sub == 17;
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
// the section for one.
void const_expr(Reader& r) {
  while (r.ok) {
    if (r.at_end()) {
      r.fail("výraz nekončí instrukcí end");
    } else if (instruction(r) == Op::End) {
      return;
    }
  }
}

// A function body: its locals, then instructions up to the `end` that closes the body itself, and
// nothing after it.
void body(Reader& r) {
  const std::uint32_t groups = r.u32();
  for (std::uint32_t i = 0; i < groups && r.ok; ++i) {
    r.leb();
    r.byte();
  }
  std::size_t open = 1;
  while (r.ok && open != 0) {
    // The interpreter's reader takes a body whose last `end` closes an inner block, or that goes
    // on after its own `end`; neither is a function body.
    if (r.at_end()) {
      r.fail("tělo funkce nekončí instrukcí end");
      break;
    }
    switch (instruction(r)) {
    case Op::Loop:
    case Op::Block:
      ++open;
      break;
    case Op::End:
      --open;
      break;
    case Op::Else:
    case Op::Other:
      break;
    }
  }
  if (r.ok && !r.at_end()) {
    r.fail("kód za koncem těla funkce");
  }
}

void globals(Reader& r) {
  const std::uint32_t n = r.u32();
  for (std::uint32_t i = 0; i < n && r.ok; ++i) {
    r.leb();  // value type
    r.byte(); // mutability
    const_expr(r);
  }
}

void elements(Reader& r) {
  const std::uint32_t n = r.u32();
  for (std::uint32_t i = 0; i < n && r.ok; ++i) {
    const std::uint32_t flags = r.u32();
    if (flags > 7) {
      r.fail("neznámý druh segmentu prvků");
      return;
    }
    if ((flags & 1) == 0) { // active: a table (when flagged) and an offset
      if (flags & 2) {
        r.leb();
      }
      const_expr(r);
    }
    if (flags & 3) { // element kind or reference type
      r.leb();
    }
    const std::uint32_t items = r.u32();
    for (std::uint32_t k = 0; k < items && r.ok; ++k) {
      if (flags & 4) {
        const_expr(r);
      } else {
        r.leb(); // a function index
      }
    }
  }
}

void code(Reader& r) {
  const std::uint32_t n = r.u32();
  for (std::uint32_t i = 0; i < n && r.ok; ++i) {
    const std::uint32_t length = r.u32();
    if (length > r.end - r.pos) {
      r.fail("modul končí uprostřed");
      return;
    }
    Reader b{r.data, r.pos, r.pos + length};
    body(b);
    r.bulk = r.bulk || b.bulk;
    if (!b.ok) {
      r.fail(b.why);
      return;
    }
    r.skip(length);
  }
}

} // namespace

bool check_shape(const std::uint8_t* data, std::size_t size, bool& bulk, Error& error) {
  bulk = false;
  Reader r{data, 8, size};
  if (size < 8) {
    r.fail("modul končí uprostřed");
  }
  while (r.ok && !r.at_end()) {
    const std::uint8_t id = r.byte();
    const std::uint32_t length = r.u32();
    if (length > r.end - r.pos) {
      r.fail("modul končí uprostřed");
      break;
    }
    Reader section{data, r.pos, r.pos + length};
    switch (id) {
    case 6:
      globals(section);
      break;
    case 9:
      elements(section);
      break;
    case 10:
      code(section);
      break;
    default:
      break;
    }
    if (!section.ok) {
      r.fail(section.why);
    }
    bulk = bulk || section.bulk;
    r.skip(length);
  }
  if (!r.ok) {
    error =
        Error::failure(std::string("modul nelze přečíst: ") + (r.why != nullptr ? r.why : "neznámá chyba"));
    return false;
  }
  return true;
}
} // namespace kovra::wasm::backend
