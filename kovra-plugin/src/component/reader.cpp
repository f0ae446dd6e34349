// The component binary reader. A failure is a Czech reason with the byte offset where it was
// found; the reader never trusts a count or a length before it has checked it against the bytes
// that remain.

#include "kovra-plugin/src/component/reader.hpp"

#include <fmt/format.h>

#include "kovra-core/src/utf8.hpp"

namespace kovra::plugin::component {

namespace {

// Turns the bytes of a component into a Component, compiles its core modules and can print the
// outcome as text. Reader is a bounds-checked cursor, and Parser uses it to walk the sections in
// file order, appending to the index spaces of one Component. Indices are checked against what has
// been read so far, so an item can refer only to earlier ones. A refusal at any depth is thrown as
// Refused, and parse_component turns it into an error value, so no half-read component gets out.
struct Refused {
  std::string reason;
};

// Borrows the bytes without copying them, so they must outlive the reader and the spans it hands
// out.
class Reader {
public:
  // `base` is where `bytes` begin in the file, so that reasons name the file's byte.
  explicit Reader(std::span<const std::uint8_t> bytes, std::size_t base = 0) : bytes_(bytes), base_(base) {}

  std::size_t pos() const { return pos_; }
  std::size_t file_pos() const { return base_ + pos_; }
  // The position never passes the end, so this subtraction cannot wrap; the length checks below
  // rely on that.
  std::size_t left() const { return bytes_.size() - pos_; }
  bool done() const { return pos_ == bytes_.size(); }

  // Does not return, which is why switch cases that end in it need no break.
  [[noreturn]] void fail(const std::string& why) const {
    throw Refused{fmt::format("{} (bajt {})", why, base_ + pos_)};
  }

  std::uint8_t byte() {
    if (pos_ >= bytes_.size())
      fail("komponenta končí uprostřed");
    return bytes_[pos_++];
  }
  // Looks without consuming, for valtype, where the same byte may be a primitive type or the start
  // of an index.
  std::uint8_t peek() const {
    if (pos_ >= bytes_.size())
      fail("komponenta končí uprostřed");
    return bytes_[pos_];
  }

  // Unsigned LEB128: seven bits per byte, lowest first, with the top bit set while more follow.
  // The bytes e5 8e 26 give 101 + (14 << 7) + (38 << 14) = 624485.
  std::uint32_t u32() {
    const std::size_t at = pos_;
    std::uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t b = byte();
      // The fifth byte starts at bit 28, so only its low four bits fit. Without this test the
      // higher ones would be lost in the shift.
      if (i == 4 && (b & 0x70) != 0) {
        // Goes back so that the reason names the first byte of the number.
        pos_ = at;
        fail("číslo přetéká 32 bitů");
      }
      value |= static_cast<std::uint32_t>(b & 0x7f) << (7 * i);
      if ((b & 0x80) == 0)
        return value;
    }
    pos_ = at;
    fail("číslo je zapsáno víc než pěti bajty");
  }

  // A signed 33-bit number, the form type indices take where a primitive type could stand.
  std::int64_t s33() {
    const std::size_t at = pos_;
    std::int64_t value = 0;
    int shift = 0;
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t b = byte();
      value |= static_cast<std::int64_t>(b & 0x7f) << shift;
      shift += 7;
      if ((b & 0x80) == 0) {
        if (i == 4) {
          // Of the last byte only the low 5 bits carry value; the rest repeat the sign.
          const std::uint8_t rest = b & 0x70;
          // The mask takes the sign, bit 4, together with bits 5 and 6, so the three must be all
          // clear or all set.
          if (rest != 0 && rest != 0x70) {
            pos_ = at;
            fail("číslo přetéká 33 bitů");
          }
        }
        // Extends the sign upward from the last byte read. The single byte 0x64 gives 100 with
        // shift 7, and filling the bits above makes it 100 - 128 = -28.
        if (shift < 64 && (b & 0x40) != 0)
          value |= -(std::int64_t{1} << shift);
        return value;
      }
    }
    pos_ = at;
    fail("číslo je zapsáno víc než pěti bajty");
  }

  // A count of things each at least one byte long.
  std::uint32_t count() {
    const std::uint32_t n = u32();
    // Stops an invented count before any loop starts: 1000 items cannot fit in 10 remaining bytes.
    if (n > left())
      fail(fmt::format("počet {} je větší než zbytek komponenty", n));
    return n;
  }

  // Hands out a view of the next bytes and moves past them; nothing is copied.
  std::span<const std::uint8_t> take(std::size_t n) {
    if (n > left())
      fail("délka sahá za konec komponenty");
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  // A length followed by that many bytes, which have to be valid UTF-8 throughout. An empty name
  // is accepted here.
  std::string name() {
    const std::uint32_t n = u32();
    if (n > left())
      fail("jméno sahá za konec komponenty");
    auto raw = take(n);
    std::string text(raw.begin(), raw.end());
    // Steps from character to character. The cursor already stands behind the name, so a refusal
    // gives the offset just after it.
    for (std::size_t i = 0; i < text.size();) {
      const auto c = core::utf8_decode(text, i);
      if (!c)
        fail("jméno není platné UTF-8");
      i += c->length;
    }
    return text;
  }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t base_ = 0;
  std::size_t pos_ = 0;
};

constexpr std::uint8_t kHeader[] = {0x00, 0x61, 0x73, 0x6d, 0x0d, 0x00, 0x01, 0x00};

// Shared by the type, type bound and canonical function readers, which can each meet a resource.
const char* const kResources = "komponenta používá prostředky (resource), které rozhraní pluginů nezná";

// Fills the component it is given. Sections may repeat and alternate, so the index spaces grow
// piece by piece, and the position of an item in its vector is its index.
class Parser {
public:
  explicit Parser(Component& c) : c_(c) {}

  void component(Reader& r) {
    // A file that ends within these bytes is reported as cut short, by byte(), and not as a wrong
    // header.
    for (std::uint8_t h : kHeader)
      if (r.byte() != h)
        r.fail("soubor není komponenta WebAssembly (chybná hlavička)");
    while (!r.done()) {
      const std::uint8_t id = r.byte();
      const std::uint32_t size = r.u32();
      if (size > r.left())
        r.fail(fmt::format("oddíl {} délky {} sahá za konec komponenty", id, size));
      // Has to be read before take moves the cursor; it lets the section's own reader report
      // offsets in the whole file.
      const std::size_t start = r.file_pos();
      Reader s(r.take(size), start);
      section(id, s);
      // The contents must fill the declared size exactly, otherwise the size and the items
      // disagree about where the next section begins.
      if (!s.done())
        s.fail(fmt::format("oddíl {} má na konci přebytečné bajty", id));
    }
  }

private:
  Component& c_;

  void section(std::uint8_t id, Reader& r) {
    switch (id) {
    case 0:
      // The name is still read as a name, so a malformed one refuses the whole component.
      r.name(); // custom sections carry names and tool data only
      r.take(r.left());
      return;
    case 1: {
      // One section holds one whole module. Its bytes are copied, because the component may
      // outlive the input; they are compiled only in read_component.
      auto bytes = r.take(r.left());
      c_.modules.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt});
      return;
    }
    case 2:
      for (std::uint32_t n = r.count(); n > 0; --n)
        core_instance(r);
      return;
    case 3:
      r.fail("typy jádrových modulů v komponentě nejsou podporovány");
    case 4:
      r.fail("vnořené komponenty nejsou podporovány");
    case 5:
      for (std::uint32_t n = r.count(); n > 0; --n)
        instance(r);
      return;
    case 6:
      for (std::uint32_t n = r.count(); n > 0; --n)
        alias(r);
      return;
    case 7:
      // The definition is read completely before it is appended, so a type can refer to earlier
      // types but not to itself.
      for (std::uint32_t n = r.count(); n > 0; --n)
        c_.type_index.push_back(deftype(r, c_.type_index, true));
      return;
    case 8:
      for (std::uint32_t n = r.count(); n > 0; --n)
        canon(r);
      return;
    case 9:
      r.fail("startovní funkce komponenty není podporována");
    case 10:
      for (std::uint32_t n = r.count(); n > 0; --n)
        import(r);
      return;
    case 11:
      for (std::uint32_t n = r.count(); n > 0; --n)
        export_(r);
      return;
    case 12:
      r.fail("hodnoty komponenty nejsou podporovány");
    default:
      r.fail(fmt::format("neznámý oddíl {}", id));
    }
  }

  // The bound is the current size of the index space, so with three modules 0 to 2 pass and 3 is
  // refused. Code that later indexes the component's vectors relies on this check.
  static std::uint32_t index(Reader& r, std::size_t bound, const char* what) {
    const std::uint32_t i = r.u32();
    if (i >= bound)
      r.fail(fmt::format("{} {} neexistuje", what, i));
    return i;
  }

  // Reads a sort byte and an index, each sort being checked against its own index space.
  CoreItem core_sort_index(Reader& r) {
    const std::uint8_t sort = r.byte();
    CoreItem item;
    switch (sort) {
    case 0x00:
      item = {CoreSort::Func, index(r, c_.core_funcs.size(), "jádrová funkce")};
      break;
    case 0x01:
      item = {CoreSort::Table, index(r, c_.core_tables.size(), "jádrová tabulka")};
      break;
    case 0x02:
      item = {CoreSort::Memory, index(r, c_.core_memories.size(), "jádrová paměť")};
      break;
    case 0x03:
      item = {CoreSort::Global, index(r, c_.core_globals.size(), "jádrová globální proměnná")};
      break;
    default:
      r.fail(fmt::format("druh jádrové položky {:#04x} není podporován", sort));
    }
    return item;
  }

  void core_instance(Reader& r) {
    const std::uint8_t how = r.byte();
    // Form 0x00 instantiates a module with named instances as arguments; form 0x01 only gathers
    // existing core items under names.
    if (how == 0x00) {
      CoreInstantiate inst;
      inst.module = index(r, c_.modules.size(), "jádrový modul");
      for (std::uint32_t n = r.count(); n > 0; --n) {
        std::string name = r.name();
        if (r.byte() != 0x12)
          r.fail("argument instance modulu musí být instance");
        // The instance being read is not in the list yet, so it cannot be its own argument.
        inst.args.emplace_back(std::move(name), index(r, c_.core_instances.size(), "jádrová instance"));
      }
      c_.core_instances.emplace_back(std::move(inst));
    } else if (how == 0x01) {
      CoreExportBag bag;
      for (std::uint32_t n = r.count(); n > 0; --n) {
        // Read in a statement of its own: the order in which call arguments are evaluated is not
        // fixed, and the name comes before the item in the bytes.
        std::string name = r.name();
        bag.exports.emplace_back(std::move(name), core_sort_index(r));
      }
      c_.core_instances.emplace_back(std::move(bag));
    } else {
      r.fail(fmt::format("neznámý druh jádrové instance {:#04x}", how));
    }
  }

  // The sort of a component-level item: 0x01 func, 0x03 type, 0x05 instance.
  static Sort sort(Reader& r) {
    const std::uint8_t s = r.byte();
    switch (s) {
    case 0x01:
      return Sort::Func;
    case 0x03:
      return Sort::Type;
    case 0x05:
      return Sort::Instance;
    case 0x00:
      r.fail("jádrové položky nelze exportovat z komponenty");
    case 0x02:
      r.fail("hodnoty komponenty nejsou podporovány");
    case 0x04:
      r.fail("vnořené komponenty nejsou podporovány");
    default:
      r.fail(fmt::format("neznámý druh položky {:#04x}", s));
    }
  }

  // The size of the index space for the sort, to be used as the bound of an index read next.
  std::uint32_t sort_bound(Sort s) const {
    switch (s) {
    case Sort::Func:
      return static_cast<std::uint32_t>(c_.funcs.size());
    case Sort::Type:
      return static_cast<std::uint32_t>(c_.type_index.size());
    case Sort::Instance:
      return static_cast<std::uint32_t>(c_.instances.size());
    }
    return 0;
  }

  // A second index for an item that exists: exports and bag items re-export it.
  void duplicate(Sort s, std::uint32_t i) {
    // The definition is copied whole, origin included, so a re-exported lifted function is still
    // recognised as lifted when `build` is checked.
    switch (s) {
    case Sort::Func:
      c_.funcs.push_back(FuncDef(c_.funcs[i]));
      break;
    case Sort::Type:
      c_.type_index.push_back(c_.type_index[i]);
      break;
    case Sort::Instance:
      c_.instances.push_back(InstanceDef(c_.instances[i]));
      break;
    }
  }

  void instance(Reader& r) {
    const std::uint8_t how = r.byte();
    // Only the form that gathers existing items is accepted; the other would instantiate a nested
    // component, and those are refused throughout.
    if (how == 0x00)
      r.fail("instancování komponent není podporováno");
    if (how != 0x01)
      r.fail(fmt::format("neznámý druh instance {:#04x}", how));
    ExportBag bag;
    for (std::uint32_t n = r.count(); n > 0; --n) {
      std::string name = exportname(r);
      const Sort s = sort(r);
      // Inside braces the order of evaluation is fixed, and the sort was read before, as it
      // decides which bound applies.
      bag.exports.push_back({std::move(name), s, index(r, sort_bound(s), "položka")});
    }
    c_.instances.emplace_back(std::move(bag));
  }

  // An export of a component instance, by name: the instance type's entry or the bag's item.
  void alias_instance_export(Reader& r, Sort s) {
    const std::uint32_t inst = index(r, c_.instances.size(), "instance");
    std::string name = r.name();
    // An item of a bag already has an index in this component, so the alias merely gives it
    // another one.
    if (const auto* bag = std::get_if<ExportBag>(&c_.instances[inst])) {
      for (const auto& item : bag->exports) {
        if (item.name == name) {
          if (item.sort != s)
            r.fail(fmt::format("export `{}` instance je jiného druhu", name));
          duplicate(s, item.index);
          return;
        }
      }
      r.fail(fmt::format("instance nemá export `{}`", name));
    }
    // Instances are added only as bags or as imports, so this must be an import, whose type was
    // checked when it was read.
    const auto& imported = std::get<ImportedInstance>(c_.instances[inst]);
    for (const auto& e : std::get<InstanceType>(c_.types.at(imported.type)).exports) {
      if (e.name != name)
        continue;
      if (s == Sort::Func && e.kind == ExportKind::Func) {
        // Keeps the instance and the export name, since an imported function has no definition
        // here; the linker later finds the host function by that name.
        c_.funcs.push_back({InstanceFunc{inst, std::move(name)}, e.type});
        return;
      }
      if (s == Sort::Type && e.kind == ExportKind::Type) {
        c_.type_index.push_back(e.type);
        return;
      }
      r.fail(fmt::format("export `{}` instance je jiného druhu", name));
    }
    r.fail(fmt::format("instance nemá export `{}`", name));
  }

  void alias(Reader& r) {
    // The sort comes first, with a second byte only for core items, and then the target that says
    // where the alias points.
    const std::uint8_t s = r.byte();
    std::uint8_t core_sort = 0;
    if (s == 0x00)
      core_sort = r.byte();
    const std::uint8_t target = r.byte();
    if (target == 0x01) {
      if (s != 0x00)
        r.fail("export jádrové instance musí být jádrová položka");
      // Braces evaluate from left to right, so the index is read before the name, as the bytes
      // have them.
      CoreExportAlias a{index(r, c_.core_instances.size(), "jádrová instance"), r.name()};
      switch (core_sort) {
      case 0x00:
        c_.core_funcs.emplace_back(std::move(a));
        return;
      case 0x01:
        c_.core_tables.push_back(std::move(a));
        return;
      case 0x02:
        c_.core_memories.push_back(std::move(a));
        return;
      case 0x03:
        c_.core_globals.push_back(std::move(a));
        return;
      default:
        r.fail(fmt::format("alias jádrové položky druhu {:#04x} není podporován", core_sort));
      }
    }
    if (target == 0x00) {
      if (s == 0x01)
        return alias_instance_export(r, Sort::Func);
      if (s == 0x03)
        return alias_instance_export(r, Sort::Type);
      r.fail("alias exportu instance je podporován jen pro funkce a typy");
    }
    if (target == 0x02) {
      const std::uint32_t outer = r.u32();
      const std::uint32_t i = r.u32();
      // Count 0 means this component itself; as nested components are refused, there is no scope
      // further out. Such an alias gives an existing type a second index.
      if (s != 0x03 || outer != 0)
        r.fail("vnější alias je podporován jen pro typy této komponenty");
      if (i >= c_.type_index.size())
        r.fail(fmt::format("typ {} neexistuje", i));
      c_.type_index.push_back(c_.type_index[i]);
      return;
    }
    r.fail(fmt::format("neznámý druh aliasu {:#04x}", target));
  }

  // Each compound type passes through here, so the depth limit is applied as types grow and an
  // overly deep one is refused at the level that exceeds it.
  TypeId checked_add(Reader& r, TypeDef def) {
    const TypeId id = c_.types.add(std::move(def));
    // Functions and instances only gather value types; the bound is on how deep values nest.
    if (c_.types.is_value(id) && c_.types.depth(id) > kMaxTypeDepth)
      r.fail(fmt::format("typy jsou vnořeny hlouběji než {} úrovní", kMaxTypeDepth));
    return id;
  }

  static std::optional<Prim> prim(std::uint8_t b) {
    // The encoding counts downward: 0x7f becomes 0 and 0x73 becomes 12. The cast relies on Prim
    // listing its values in that same order.
    if (b >= 0x73 && b <= 0x7f)
      return static_cast<Prim>(0x7f - b);
    return std::nullopt;
  }

  // Either a primitive type in one byte or an index into `space`. The two cannot clash, because a
  // single byte from 0x40 to 0x7f reads as a negative number and indices are not negative.
  TypeId valtype(Reader& r, const std::vector<TypeId>& space) {
    if (auto p = prim(r.peek())) {
      r.byte();
      return TypeTable::prim(*p);
    }
    const std::size_t at = r.pos();
    const std::int64_t i = r.s33();
    if (i < 0) {
      if (i == -0x1c) // 0x64, error-context
        r.fail("typ error-context není podporován");
      // The mask turns a one-byte negative number back into the byte in the file: 0x65 was read as
      // -27, and -27 & 0x7f is 0x65 again.
      r.fail(fmt::format("neznámý primitivní typ {:#04x}", static_cast<unsigned>(i & 0x7f)));
    }
    if (static_cast<std::uint64_t>(i) >= space.size())
      r.fail(fmt::format("typ {} neexistuje", i));
    const TypeId id = space[static_cast<std::size_t>(i)];
    // Function and instance types share the index space with value types but cannot be a field,
    // parameter or list element.
    if (!c_.types.is_value(id)) {
      (void)at;
      r.fail(fmt::format("typ {} není typ hodnoty", i));
    }
    return id;
  }

  // A flag byte comes first: 0x00 for no type, 0x01 for one that follows.
  std::optional<TypeId> optional_valtype(Reader& r, const std::vector<TypeId>& space) {
    const std::uint8_t flag = r.byte();
    if (flag == 0x00)
      return std::nullopt;
    if (flag != 0x01)
      r.fail("chybný příznak volitelného typu");
    return valtype(r, space);
  }

  // The member names of flags and enums; an empty list is refused, as for records, variants and
  // tuples.
  std::vector<std::string> labels(Reader& r, const char* what) {
    const std::uint32_t n = r.count();
    if (n == 0)
      r.fail(fmt::format("{} bez členů", what));
    std::vector<std::string> out;
    for (std::uint32_t k = 0; k < n; ++k)
      out.push_back(r.name());
    return out;
  }

  TypeId functype(Reader& r, const std::vector<TypeId>& space) {
    FuncType f;
    for (std::uint32_t n = r.count(); n > 0; --n) {
      std::string name = r.name();
      // The name is read before its type, and parameters keep their order, which the type
      // comparison and the core signature depend on.
      f.params.push_back({std::move(name), valtype(r, space)});
    }
    const std::uint8_t results = r.byte();
    // 0x00 is followed by the single result type. No result is written as 0x01 and then an empty
    // list, so the pair 0x01 0x00 leaves `result` unset.
    if (results == 0x00) {
      f.result = valtype(r, space);
    } else if (results == 0x01) {
      if (r.byte() != 0x00)
        r.fail("pojmenované výsledky funkce nejsou podporovány");
    } else {
      r.fail("chybný zápis výsledků funkce");
    }
    return checked_add(r, std::move(f));
  }

  // One type definition in `space` (the component's own or an instance type's).
  TypeId deftype(Reader& r, const std::vector<TypeId>& space, bool top) {
    const std::uint8_t b = r.byte();
    // A definition may be just a primitive type; it then takes an index in the space without
    // adding anything to the type table.
    if (auto p = prim(b))
      return TypeTable::prim(*p);
    switch (b) {
    case 0x72: {
      RecordType rec;
      const std::uint32_t n = r.count();
      if (n == 0)
        r.fail("record bez polí");
      for (std::uint32_t k = 0; k < n; ++k) {
        std::string name = r.name();
        rec.fields.push_back({std::move(name), valtype(r, space)});
      }
      return checked_add(r, std::move(rec));
    }
    case 0x71: {
      VariantType v;
      const std::uint32_t n = r.count();
      if (n == 0)
        r.fail("variant bez případů");
      for (std::uint32_t k = 0; k < n; ++k) {
        std::string name = r.name();
        auto payload = optional_valtype(r, space);
        // Each case ends with this byte, whether it has a payload or not, and only zero is
        // supported.
        if (r.byte() != 0x00)
          r.fail("zjemňování případů variantu není podporováno");
        v.cases.push_back({std::move(name), payload});
      }
      return checked_add(r, std::move(v));
    }
    case 0x70:
      return checked_add(r, ListType{valtype(r, space)});
    case 0x6f: {
      TupleType t;
      const std::uint32_t n = r.count();
      if (n == 0)
        r.fail("tuple bez členů");
      for (std::uint32_t k = 0; k < n; ++k)
        t.items.push_back(valtype(r, space));
      return checked_add(r, std::move(t));
    }
    case 0x6e:
      return checked_add(r, FlagsType{labels(r, "flags")});
    case 0x6d:
      return checked_add(r, EnumType{labels(r, "enum")});
    case 0x6b:
      return checked_add(r, OptionType{valtype(r, space)});
    case 0x6a: {
      ResultType res;
      // Two separate statements keep the order of the bytes, success type first; either may be
      // absent.
      res.ok = optional_valtype(r, space);
      res.err = optional_valtype(r, space);
      return checked_add(r, std::move(res));
    }
    case 0x69:
    case 0x68:
    case 0x3f:
      r.fail(kResources);
    case 0x67:
      r.fail("seznamy pevné délky nejsou podporovány");
    case 0x66:
    case 0x65:
    case 0x64:
      r.fail("typy stream, future a error-context nejsou podporovány");
    case 0x40:
      return functype(r, space);
    case 0x43:
      r.fail("asynchronní funkce nejsou podporovány");
    case 0x41:
      r.fail("vnořené komponenty nejsou podporovány");
    case 0x42:
      // `top` is false for definitions read inside an instance type, so instance types cannot nest
      // and this recursion ends after one level.
      if (!top)
        r.fail("typ instance uvnitř typu instance není podporován");
      return instancetype(r);
    default:
      r.fail(fmt::format("neznámý druh typu {:#04x}", b));
    }
  }

  // An instance type has its own index space, which starts empty. Component types enter it only
  // through an outer alias, although all definitions land in the one shared type table.
  TypeId instancetype(Reader& r) {
    std::vector<TypeId> local;
    InstanceType inst;
    for (std::uint32_t n = r.count(); n > 0; --n) {
      const std::uint8_t decl = r.byte();
      switch (decl) {
      case 0x00:
        r.fail("jádrové typy v typu instance nejsou podporovány");
      case 0x01:
        local.push_back(deftype(r, local, false));
        break;
      case 0x02: {
        // Evaluated from left to right: first the sort, which must be a type, then the target,
        // which must be an outer alias.
        if (r.byte() != 0x03 || r.byte() != 0x02)
          r.fail("v typu instance je podporován jen vnější alias typu");
        const std::uint32_t outer = r.u32();
        const std::uint32_t i = r.u32();
        // Counted from inside the instance type, 0 would be the instance type itself and 1 is the
        // component around it.
        if (outer != 1)
          r.fail("vnější alias typu instance musí mířit do komponenty");
        if (i >= c_.type_index.size())
          r.fail(fmt::format("typ {} neexistuje", i));
        local.push_back(c_.type_index[i]);
        break;
      }
      case 0x04: {
        std::string name = exportname(r);
        const std::uint8_t desc = r.byte();
        if (desc == 0x01) {
          const std::uint32_t t = index(r, local.size(), "typ");
          if (!std::holds_alternative<FuncType>(c_.types.at(local[t])))
            r.fail(fmt::format("export `{}` nemá typ funkce", name));
          inst.exports.push_back({std::move(name), ExportKind::Func, local[t]});
        } else if (desc == 0x03) {
          const TypeId bound = typebound(r, local);
          // An exported type also gets a new local index. If type 0 is a record and is exported
          // next, the export becomes type 1, and later declarations may use either number.
          local.push_back(bound);
          inst.exports.push_back({std::move(name), ExportKind::Type, bound});
        } else {
          r.fail(fmt::format("export `{}` typu instance je nepodporovaného druhu", name));
        }
        break;
      }
      default:
        r.fail(fmt::format("neznámá deklarace typu instance {:#04x}", decl));
      }
    }
    return checked_add(r, std::move(inst));
  }

  // Accepts only the bound that equals an existing value type and returns that type; the other
  // known bound introduces a resource.
  TypeId typebound(Reader& r, const std::vector<TypeId>& space) {
    const std::uint8_t bound = r.byte();
    if (bound == 0x01)
      r.fail(kResources);
    if (bound != 0x00)
      r.fail("neznámá mez typu");
    const std::uint32_t t = index(r, space.size(), "typ");
    if (!c_.types.is_value(space[t]))
      r.fail(fmt::format("typ {} není typ hodnoty", t));
    return space[t];
  }

  // A leading byte gives the form of the name, and only the plain form is read. A version such as
  // "@0.1.0" is then simply part of the name.
  static std::string exportname(Reader& r) {
    const std::uint8_t form = r.byte();
    if (form != 0x00)
      r.fail("jména s příponou verze nejsou podporována");
    return r.name();
  }

  // Memory and functions must already have an index, so a component has to alias them before this
  // point. Options that do not occur stay unset, and the linker decides whether they are needed.
  CanonOptions options(Reader& r) {
    CanonOptions o;
    for (std::uint32_t n = r.count(); n > 0; --n) {
      const std::uint8_t opt = r.byte();
      switch (opt) {
      case 0x00:
        o.encoding = StringEncoding::Utf8;
        break;
      case 0x01:
        o.encoding = StringEncoding::Utf16;
        break;
      case 0x02:
        o.encoding = StringEncoding::Latin1Utf16;
        break;
      case 0x03:
        o.memory = index(r, c_.core_memories.size(), "jádrová paměť");
        break;
      case 0x04:
        o.realloc = index(r, c_.core_funcs.size(), "jádrová funkce");
        break;
      case 0x05:
        o.post_return = index(r, c_.core_funcs.size(), "jádrová funkce");
        break;
      case 0x06:
      case 0x07:
        r.fail("asynchronní volby funkcí nejsou podporovány");
      default:
        r.fail(fmt::format("neznámá volba funkce {:#04x}", opt));
      }
    }
    return o;
  }

  void canon(Reader& r) {
    const std::uint8_t op = r.byte();
    // Lifting makes a component function out of a core one and so adds to `funcs`; lowering goes
    // the other way and adds to `core_funcs`.
    if (op == 0x00) {
      if (r.byte() != 0x00)
        r.fail("chybný zápis canon lift");
      Lifted lift;
      lift.core_func = index(r, c_.core_funcs.size(), "jádrová funkce");
      lift.options = options(r);
      // The type index follows the options in the bytes, so it cannot be read any earlier.
      const std::uint32_t t = index(r, c_.type_index.size(), "typ");
      if (!std::holds_alternative<FuncType>(c_.types.at(c_.type_index[t])))
        r.fail(fmt::format("typ {} není typ funkce", t));
      c_.funcs.push_back({std::move(lift), c_.type_index[t]});
      return;
    }
    if (op == 0x01) {
      if (r.byte() != 0x00)
        r.fail("chybný zápis canon lower");
      Lowered low;
      low.func = index(r, c_.funcs.size(), "funkce");
      low.options = options(r);
      // Leaves only imported functions to be lowered, so resolving a lowered function never leads
      // back to a core function of the component.
      if (std::holds_alternative<Lifted>(c_.funcs[low.func].how))
        r.fail("funkci komponenty nelze znovu snížit na jádrovou");
      c_.core_funcs.emplace_back(std::move(low));
      return;
    }
    if (op >= 0x02 && op <= 0x04)
      r.fail(kResources);
    r.fail(fmt::format("kanonická funkce {:#04x} není podporována", op));
  }

  void import(Reader& r) {
    Import imp;
    imp.name = exportname(r);
    // The index this import will have, as it is appended only at the end of the method; the
    // function or instance made below keeps it to point back here.
    const auto position = static_cast<std::uint32_t>(c_.imports.size());
    const std::uint8_t desc = r.byte();
    switch (desc) {
    case 0x00:
      if (r.byte() != 0x11)
        r.fail("chybný zápis importu modulu");
      r.fail("typy jádrových modulů v komponentě nejsou podporovány");
    case 0x01: {
      const std::uint32_t t = index(r, c_.type_index.size(), "typ");
      if (!std::holds_alternative<FuncType>(c_.types.at(c_.type_index[t])))
        r.fail(fmt::format("import `{}` nemá typ funkce", imp.name));
      imp.kind = ImportKind::Func;
      imp.type = c_.type_index[t];
      FuncDef f;
      f.how.emplace<ImportedFunc>(ImportedFunc{position});
      f.type = imp.type;
      c_.funcs.push_back(std::move(f));
      break;
    }
    case 0x02:
      r.fail("hodnoty komponenty nejsou podporovány");
    case 0x03:
      imp.kind = ImportKind::Type;
      imp.type = typebound(r, c_.type_index);
      // An imported type takes the next type index, so later definitions can refer to it like any
      // other.
      c_.type_index.push_back(imp.type);
      break;
    case 0x04:
      r.fail("vnořené komponenty nejsou podporovány");
    case 0x05: {
      const std::uint32_t t = index(r, c_.type_index.size(), "typ");
      // The import check and the instance aliases take the instance type out without testing it
      // again, so it has to be certain here.
      if (!std::holds_alternative<InstanceType>(c_.types.at(c_.type_index[t])))
        r.fail(fmt::format("import `{}` nemá typ instance", imp.name));
      imp.kind = ImportKind::Instance;
      imp.type = c_.type_index[t];
      c_.instances.emplace_back(ImportedInstance{position, imp.type});
      break;
    }
    default:
      r.fail(fmt::format("neznámý druh importu {:#04x}", desc));
    }
    c_.imports.push_back(std::move(imp));
  }

  void export_(Reader& r) {
    Export e;
    e.name = exportname(r);
    e.sort = sort(r);
    e.index = index(r, sort_bound(e.sort), "položka");
    const std::uint8_t has_type = r.byte();
    if (has_type == 0x01) {
      const std::uint8_t desc = r.byte();
      if (desc == 0x01 && e.sort == Sort::Func) {
        const std::uint32_t t = index(r, c_.type_index.size(), "typ");
        if (!std::holds_alternative<FuncType>(c_.types.at(c_.type_index[t])))
          r.fail(fmt::format("typ {} není typ funkce", t));
        // Kept beside the function's own type and not in its place; check_build compares both with
        // the interface.
        e.ascribed = c_.type_index[t];
      } else if (desc == 0x03 && e.sort == Sort::Type) {
        // Called for its checks only; the type stated for an exported type is not stored.
        typebound(r, c_.type_index);
      } else {
        r.fail(fmt::format("typ exportu `{}` není podporován", e.name));
      }
    } else if (has_type != 0x00) {
      r.fail("chybný příznak typu exportu");
    }
    // An export also defines a new index. With functions 0 to 2, exporting function 2 creates
    // function 3, which later sections may name, while the export itself keeps index 2.
    duplicate(e.sort, e.index);
    c_.exports.push_back(std::move(e));
  }
};

// The short words of the text format, used only in the summary.
const char* sort_word(Sort s) {
  switch (s) {
  case Sort::Func:
    return "func";
  case Sort::Type:
    return "type";
  case Sort::Instance:
    return "instance";
  }
  return "";
}

const char* import_word(ImportKind k) {
  switch (k) {
  case ImportKind::CoreModule:
    return "core module";
  case ImportKind::Func:
    return "func";
  case ImportKind::Type:
    return "type";
  case ImportKind::Instance:
    return "instance";
  }
  return "";
}

const char* encoding_word(StringEncoding e) {
  switch (e) {
  case StringEncoding::Utf8:
    return "utf8";
  case StringEncoding::Utf16:
    return "utf16";
  case StringEncoding::Latin1Utf16:
    return "latin1+utf16";
  }
  return "";
}

// Starts with a space so that it can be appended straight to a line. Options that are not set are
// left out; the encoding is always shown.
std::string options_text(const CanonOptions& o) {
  std::string out = std::string(" string-encoding=") + encoding_word(o.encoding);
  if (o.memory)
    out += fmt::format(" memory={}", *o.memory);
  if (o.realloc)
    out += fmt::format(" realloc={}", *o.realloc);
  if (o.post_return)
    out += fmt::format(" post-return={}", *o.post_return);
  return out;
}

} // namespace

// Counts instantiated modules and leaves out export bags; instantiate_plugin compares the number
// with its limit.
std::size_t Component::module_instance_count() const {
  std::size_t n = 0;
  for (const auto& i : core_instances)
    n += std::holds_alternative<CoreInstantiate>(i) ? 1 : 0;
  return n;
}

// The size is checked before anything is read. Only Refused is caught, so an exception of another
// kind, such as running out of memory, passes on to the caller.
std::expected<Component, std::string> parse_component(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxComponentBytes)
    return std::unexpected(fmt::format("komponenta má {} bajtů, víc než povolených 64 MiB", bytes.size()));
  Component c;
  try {
    Reader r(bytes);
    Parser(c).component(r);
  } catch (const Refused& refused) {
    return std::unexpected(refused.reason);
  }
  return c;
}

// Parses first and compiles afterwards, so no module is compiled if any part of the component is
// refused.
std::expected<CompiledComponent, std::string> read_component(std::span<const std::uint8_t> bytes) {
  auto parsed = parse_component(bytes);
  if (!parsed)
    return std::unexpected("překlad pluginu: " + parsed.error());
  CompiledComponent out{std::move(*parsed), {}};
  for (std::size_t i = 0; i < out.component.modules.size(); ++i) {
    const auto& m = out.component.modules[i];
    if (!m.bytes) {
      // Keeps the two lists parallel: a module's index in the component must also find its
      // compiled form, which the linker relies on.
      out.modules.emplace_back(std::nullopt);
      continue;
    }
    auto compiled = wasm::plugin_engine().compile(*m.bytes);
    if (!compiled)
      return std::unexpected(
          fmt::format("překlad pluginu: jádrový modul {}: {}", i, compiled.error().text()));
    out.modules.emplace_back(std::move(*compiled));
  }
  return out;
}

// Prints imports, modules, core instances, lowered functions and exports, in that order and with
// their real indices. It looks items up without checks of its own, so it needs a component that
// has been read successfully.
std::string component_summary(const Component& c) {
  std::string out;
  for (const auto& imp : c.imports) {
    out += fmt::format("import {} \"{}\"\n", import_word(imp.kind), imp.name);
    if (imp.kind == ImportKind::Instance) {
      for (const auto& e : std::get<InstanceType>(c.types.at(imp.type)).exports) {
        if (e.kind == ExportKind::Func)
          out += fmt::format("  func {}: {}\n", e.name, type_text(c.types, e.type));
        else
          out += fmt::format("  type {} = {}\n", e.name, type_text(c.types, e.type));
      }
    } else {
      out += fmt::format("  = {}\n", type_text(c.types, imp.type));
    }
  }
  for (std::size_t i = 0; i < c.modules.size(); ++i)
    out += fmt::format("core module {}: {} bytes\n", i, c.modules[i].bytes ? c.modules[i].bytes->size() : 0);
  for (std::size_t i = 0; i < c.core_instances.size(); ++i) {
    if (const auto* inst = std::get_if<CoreInstantiate>(&c.core_instances[i])) {
      out += fmt::format("core instance {}: module {}", i, inst->module);
      for (const auto& [name, arg] : inst->args)
        out += fmt::format(" \"{}\"={}", name, arg);
      out += "\n";
    } else {
      out += fmt::format("core instance {}: exports", i);
      for (const auto& [name, item] : std::get<CoreExportBag>(c.core_instances[i]).exports)
        out += fmt::format(" \"{}\"", name);
      out += "\n";
    }
  }
  for (std::size_t i = 0; i < c.core_funcs.size(); ++i) {
    // Plain aliases are passed over, so the numbers printed may have gaps.
    if (const auto* low = std::get_if<Lowered>(&c.core_funcs[i])) {
      const FuncDef& f = c.funcs[low->func];
      // The number stands in when the function was imported directly; one taken from an instance
      // is shown by its export name instead.
      std::string what = "func " + std::to_string(low->func);
      if (const auto* from = std::get_if<InstanceFunc>(&f.how))
        what = fmt::format("\"{}\" of instance {}", from->name, from->instance);
      out += fmt::format("core func {}: lower {}{}\n", i, what, options_text(low->options));
    }
  }
  for (const auto& e : c.exports) {
    out += fmt::format("export {} \"{}\"", sort_word(e.sort), e.name);
    if (e.sort == Sort::Func) {
      const FuncDef& f = c.funcs[e.index];
      // The type stated at the export is preferred, as it is the one shown to the outside.
      out += ": " + type_text(c.types, e.ascribed.value_or(f.type));
      if (const auto* lift = std::get_if<Lifted>(&f.how))
        out += fmt::format(" (lift core func {}{})", lift->core_func, options_text(lift->options));
    } else if (e.sort == Sort::Type) {
      out += " = " + type_text(c.types, c.type_index[e.index]);
    }
    out += "\n";
  }
  return out;
}

} // namespace kovra::plugin::component
