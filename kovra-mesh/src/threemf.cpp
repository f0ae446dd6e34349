/*
 * Reads a 3MF package into named mesh bodies and writes bodies back as one. On reading, zip
 * entries are unpacked in parts and pushed through a UTF-8 check and an XML parser into
 * ModelReader, which at first only collects objects, components and build items. Once the whole
 * model has been read, its build step checks nesting and total size and then flattens each item
 * into one body. Both entries draw on one unpack budget. On writing, the model text is composed in
 * memory, packed with two small fixed parts and written out only when complete.
 */
#include "kovra-mesh/src/threemf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include <expat.h>
#include <fmt/format.h>
#include <zip.h>

#include "kovra-core/src/unpack_budget.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-core/src/zip_writer.hpp"
#include "kovra-mesh/src/file_write.hpp"

namespace kovra::mesh {

namespace {

// Written into new files but not compared on reading: elements are matched by their local name
// alone.
constexpr std::string_view kCoreNs = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
// Used in both directions: RelsReader looks for this type, and the written relationships part
// carries it.
constexpr std::string_view kModelRelType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

MeshError format_error(std::string text) {
  return MeshError{MeshError::Format{std::move(text)}};
}
// A coordinate that is no number is refused as building the body would refuse it, but before the
// whole file is unfolded.
MeshError non_finite_error() {
  return MeshError{MeshError::NotClosed{ManifoldStatus::NonFiniteVertex}};
}
MeshError file_error(std::string text) {
  return MeshError{MeshError::File{std::move(text)}};
}

std::string zip_error_text(int code) {
  switch (code) {
  case ZIP_ER_NOZIP:
    return "soubor není archiv zip";
  case ZIP_ER_INCONS:
  case ZIP_ER_CRC:
  case ZIP_ER_COMPRESSED_DATA:
    return "archiv zip je poškozený";
  case ZIP_ER_MEMORY:
    return "na archiv zip nestačí paměť";
  case ZIP_ER_COMPNOTSUPP:
    return "archiv zip používá nepodporovanou kompresi";
  case ZIP_ER_ENCRNOTSUPP:
  case ZIP_ER_NOPASSWD:
  case ZIP_ER_WRONGPASSWD:
    return "archiv zip je zašifrovaný";
  default:
    return fmt::format("chyba archivu zip (kód {})", code);
  }
}

std::string xml_error_text(XML_Parser parser) {
  std::string_view what;
  switch (XML_GetErrorCode(parser)) {
  case XML_ERROR_NO_MEMORY:
    what = "nestačí paměť";
    break;
  case XML_ERROR_SYNTAX:
    what = "chyba syntaxe";
    break;
  case XML_ERROR_NO_ELEMENTS:
    what = "dokument nemá kořenový prvek";
    break;
  case XML_ERROR_INVALID_TOKEN:
    what = "neplatný znak";
    break;
  case XML_ERROR_UNCLOSED_TOKEN:
  case XML_ERROR_PARTIAL_CHAR:
    what = "dokument končí uprostřed značky";
    break;
  case XML_ERROR_TAG_MISMATCH:
    what = "koncová značka neodpovídá počáteční";
    break;
  case XML_ERROR_DUPLICATE_ATTRIBUTE:
    what = "opakovaný atribut";
    break;
  case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
    what = "obsah za kořenovým prvkem";
    break;
  case XML_ERROR_UNDEFINED_ENTITY:
    what = "nedefinovaná entita";
    break;
  case XML_ERROR_RECURSIVE_ENTITY_REF:
    what = "entita odkazuje sama na sebe";
    break;
  case XML_ERROR_BAD_CHAR_REF:
    what = "špatný odkaz na znak";
    break;
  case XML_ERROR_MISPLACED_XML_PI:
    what = "deklarace XML není na začátku";
    break;
  case XML_ERROR_UNCLOSED_CDATA_SECTION:
    what = "neukončená sekce CDATA";
    break;
  case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
    what = "entity se rozvíjejí do příliš velkého textu";
    break;
  default:
    what = "chyba čtení";
    break;
  }
  return fmt::format("XML na pozici {}: {}", XML_GetCurrentByteIndex(parser), what);
}

// Discards rather than closes: the archive is opened for reading only and nothing is to be written
// back.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Checks UTF-8 over text that arrives in parts: a sequence cut by the end of a part is
// completed by the next one.
class Utf8Stream {
public:
  bool feed(std::string_view part, bool last) {
    carry_.append(part);
    std::size_t cut = carry_.size();
    if (!last) {
      // Steps back over at most three continuation bytes to the last lead byte, whose value tells
      // the length of the sequence. If the text ends in E2 82, back is 1, the lead E2 needs 3
      // bytes and only 2 are present, so the cut falls before E2 and both bytes wait for the next
      // part.
      std::size_t i = carry_.size();
      int back = 0;
      while (i > 0 && back < 3 && (static_cast<unsigned char>(carry_[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
      }
      if (i > 0) {
        const auto lead = static_cast<unsigned char>(carry_[i - 1]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (carry_.size() - (i - 1) < need) {
          cut = i - 1;
        }
      }
    }
    // On the last part the cut is the full length, so a sequence that never got its remaining
    // bytes fails here.
    const bool ok = core::utf8_valid(std::string_view(carry_).substr(0, cut));
    carry_.erase(0, cut);
    return ok;
  }

private:
  std::string carry_;
};

// Streams an entry as UTF-8 text to the sink, in parts; false when the entry is absent. The
// bytes read are bounded by the limit and by what the package's budget has left, whatever the
// archive claims: a declared size beyond that is refused before anything is unpacked, and an
// entry that unpacks to more than it declares as soon as it passes that.
template <class Sink>
MeshResult<bool> read_entry(zip_t* za, std::string_view name, std::uint64_t limit, core::UnpackBudget& budget,
                            Sink&& sink) {
  // A relationship target may begin with a slash, as the one written further down does, while zip
  // entry names have none.
  while (name.starts_with('/')) {
    name.remove_prefix(1);
  }
  std::string key(name);
  zip_int64_t idx = zip_name_locate(za, key.c_str(), ZIP_FL_ENC_RAW);
  if (idx < 0) {
    int code = zip_error_code_zip(zip_get_error(za));
    if (code == ZIP_ER_NOENT) {
      return false;
    }
    return std::unexpected(format_error(zip_error_text(code)));
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) != 0) {
    return std::unexpected(format_error(zip_error_text(zip_error_code_zip(zip_get_error(za)))));
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(format_error(fmt::format("položka {} je zašifrovaná", key)));
  }
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
    return std::unexpected(format_error(fmt::format("položka {} má nepodporovanou kompresi", key)));
  }
  limit = std::min(limit, budget.left);
  auto too_large = [&] {
    return std::unexpected(
        format_error(fmt::format("položka {} je příliš velká (nejvýše {} bajtů)", key, limit)));
  };
  // A declared size is charged at once, and the entry may not unpack to more; without one the
  // bytes are charged as they come.
  const bool declared = (st.valid & ZIP_STAT_SIZE) != 0;
  if (declared) {
    if (st.size > limit) {
      return too_large();
    }
    // Charged before unpacking, so the loop below must not charge again: it calls budget.take only
    // when no size was declared.
    budget.left -= st.size;
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0));
  if (!f) {
    return std::unexpected(format_error(zip_error_text(zip_error_code_zip(zip_get_error(za)))));
  }
  Utf8Stream utf8;
  std::uint64_t total = 0;
  std::vector<char> buf(1 << 16);
  while (true) {
    zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) {
      return std::unexpected(
          file_error(fmt::format("položku {} nelze přečíst: {}", key,
                                 zip_error_text(zip_error_code_zip(zip_file_get_error(f.get()))))));
    }
    total += static_cast<std::uint64_t>(n);
    if (declared && total > st.size) {
      return std::unexpected(
          format_error(fmt::format("položka {} se rozbalí na víc bajtů, než archiv uvádí", key)));
    }
    if (!declared && (total > limit || !budget.take(static_cast<std::uint64_t>(n)))) {
      return too_large();
    }
    // A read of 0 bytes marks the end of the entry. The empty last part is still passed on, so
    // that a cut UTF-8 sequence is noticed and the XML parser learns that the document is over.
    std::string_view part(buf.data(), static_cast<std::size_t>(n));
    if (!utf8.feed(part, n == 0)) {
      return std::unexpected(file_error(fmt::format("položka {} není platný text UTF-8", key)));
    }
    if (auto r = sink(part, n == 0); !r) {
      return std::unexpected(r.error());
    }
    if (n == 0) {
      return true;
    }
  }
}

// Drops a namespace prefix without resolving it: m:object becomes object.
std::string_view local_name(std::string_view q) {
  auto c = q.find(':');
  return c == std::string_view::npos ? q : q.substr(c + 1);
}

// Keys and values are views into the parser's memory, valid only during the start event that
// supplied them; whatever outlives it must be copied, as RelsReader and ModelReader do with names.
class Attrs {
public:
  // Name and value pairs as the XML reader hands them over, values already normalized.
  explicit Attrs(const XML_Char** atts) {
    for (; atts[0]; atts += 2) {
      std::string_view k = local_name(atts[0]);
      bool replaced = false;
      // Two attributes can share a local name, such as id and p:id; the later value then replaces
      // the earlier one.
      for (auto& [key, value] : items_) {
        if (key == k) {
          value = atts[1];
          replaced = true;
        }
      }
      if (!replaced) {
        items_.emplace_back(k, atts[1]);
      }
    }
  }
  std::optional<std::string_view> get(std::string_view k) const {
    for (const auto& [key, value] : items_) {
      if (key == k) {
        return value;
      }
    }
    return std::nullopt;
  }
  // The whole value must be digits that fit T, after an optional plus. For a 32-bit id, +7 gives
  // 7, while -1, 4294967296, 7.0 and an empty value are refused.
  template <class T> MeshResult<T> unsigned_required(std::string_view k) const {
    auto v = get(k);
    if (!v) {
      return std::unexpected(format_error(fmt::format("chybí atribut {}", k)));
    }
    std::string_view s = *v;
    if (s.starts_with('+')) {
      s.remove_prefix(1);
    }
    T out{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) {
      return std::unexpected(format_error(fmt::format("špatná hodnota atributu {}", k)));
    }
    return out;
  }
  MeshResult<double> float_required(std::string_view k) const {
    auto v = get(k);
    if (!v) {
      return std::unexpected(format_error(fmt::format("chybí atribut {}", k)));
    }
    auto d = parse_float(*v);
    if (!d) {
      return std::unexpected(format_error(fmt::format("špatná hodnota atributu {}", k)));
    }
    return *d;
  }
  // from_chars takes no leading plus, so one is removed by hand, and +-1 is then refused
  // explicitly because the rest would parse as -1. Values out of range such as 1e400 are refused;
  // the words inf and nan pass, so callers must test for finiteness.
  static std::optional<double> parse_float(std::string_view s) {
    if (s.starts_with('+')) {
      s.remove_prefix(1);
      if (s.starts_with('-')) {
        return std::nullopt;
      }
    }
    double out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || p != s.data() + s.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
      return std::nullopt;
    }
    return out;
  }

private:
  std::vector<std::pair<std::string_view, std::string_view>> items_;
};

// Takes twelve numbers in text order: the first three are the image of the X axis, the last three
// the translation. A missing attribute means the identity; eleven or thirteen numbers are an
// error.
MeshResult<Transform12> read_transform(const Attrs& a) {
  auto v = a.get("transform");
  if (!v) {
    return kIdentity12;
  }
  std::vector<double> numbers;
  std::string_view s = *v;
  std::size_t pos = 0, start = std::string_view::npos;
  // Ends the token that began at start, if there is one. Resetting start to npos lets runs of
  // white space produce no empty tokens.
  auto flush = [&](std::size_t end) -> bool {
    if (start == std::string_view::npos) {
      return true;
    }
    auto d = Attrs::parse_float(s.substr(start, end - start));
    start = std::string_view::npos;
    if (!d) {
      return false;
    }
    numbers.push_back(*d);
    return true;
  };
  while (pos < s.size()) {
    auto c = core::utf8_decode(s, pos);
    std::size_t len = c ? c->length : 1;
    if (c && core::is_unicode_white_space(c->code)) {
      if (!flush(pos)) {
        return std::unexpected(format_error("špatná matice transform"));
      }
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += len;
  }
  if (!flush(s.size())) {
    return std::unexpected(format_error("špatná matice transform"));
  }
  if (numbers.size() != 12) {
    return std::unexpected(format_error("matice transform nemá 12 čísel"));
  }
  Transform12 m;
  std::copy(numbers.begin(), numbers.end(), m.begin());
  return m;
}

// XML read in parts as it is decompressed, so a large model never sits in memory as text or as
// a tree. The handler sees element starts (with whether the element is empty) and ends, and may
// stop the reading with an error. An empty element has no end event, as in a pull reader.
template <class Handler> class XmlStream {
public:
  // The parser keeps a pointer to this object for its callbacks, so the stream must stay where it
  // is; copying is therefore deleted. The handler is held by reference and must outlive the
  // stream.
  explicit XmlStream(Handler& h) : h_(h), p_(XML_ParserCreate("UTF-8")) {
    if (p_) {
      XML_SetUserData(p_, this);
      XML_SetElementHandler(p_, &on_start, &on_end);
    }
  }
  ~XmlStream() {
    if (p_) {
      XML_ParserFree(p_);
    }
  }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  MeshResult<void> feed(std::string_view part, bool last) {
    if (!p_) {
      return std::unexpected(format_error("XML: nestačí paměť"));
    }
    if (XML_Parse(p_, part.data(), static_cast<int>(part.size()), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      // A handler's own error goes first: once it has stopped the parser, the parser's code only
      // says that parsing was aborted.
      if (error_) {
        return std::unexpected(*error_);
      }
      return std::unexpected(format_error(xml_error_text(p_)));
    }
    return {};
  }

private:
  static void on_start(void* self, const XML_Char* name, const XML_Char** atts) {
    auto* s = static_cast<XmlStream*>(self);
    // The end event of an empty element follows its start directly, so one flag is enough to
    // swallow it.
    s->skip_end_ = s->start_is_empty();
    if (auto r = s->h_.start(local_name(name), atts, s->skip_end_); !r) {
      s->error_ = r.error();
      XML_StopParser(s->p_, XML_FALSE);
    }
  }
  static void on_end(void* self, const XML_Char* name) {
    auto* s = static_cast<XmlStream*>(self);
    if (std::exchange(s->skip_end_, false)) {
      return;
    }
    s->h_.end(local_name(name));
  }
  // The start tag just read ends in "/>".
  bool start_is_empty() const {
    // Expat sends the same two events for an empty element and for a start tag with an end tag
    // right after it, so the raw bytes of the current tag are examined. In a tag of 16 bytes,
    // those at 14 and 15 must be the slash and the closing bracket. Without a context the answer
    // is no, and the element then gets an ordinary end event.
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(p_, &offset, &size);
    const int count = XML_GetCurrentByteCount(p_);
    return context && count >= 2 && offset + count <= size && context[offset + count - 2] == '/' &&
           context[offset + count - 1] == '>';
  }
  Handler& h_;
  XML_Parser p_;
  bool skip_end_ = false;
  std::optional<MeshError> error_;
};

// Finds the model part: the target of the last relationship of the 3D-model type.
struct RelsReader {
  // Holds the fallback path on entry and keeps it if no relationship matches.
  std::string& model_name;
  MeshResult<void> start(std::string_view name, const XML_Char** atts, bool /*empty*/) {
    if (name != "Relationship") {
      return {};
    }
    Attrs a(atts);
    auto type = a.get("Type");
    auto target = a.get("Target");
    if (type && *type == kModelRelType && target) {
      model_name = std::string(*target);
    }
    return {};
  }
  void end(std::string_view /*name*/) {}
};

struct ModelComponent {
  std::uint32_t object_id;
  Transform12 transform;
};

// Vertices and transforms stay in the file's unit; the scale to millimetres is applied once, in
// build. An object may have a mesh, components, both or neither.
struct ModelObject {
  std::uint32_t id = 0;
  std::optional<std::string> name;
  std::vector<Vec3> vertices;
  // Indices beyond 32 bits are kept as the largest one: they lie outside the vertices anyway.
  std::vector<Tri32> triangles;
  std::vector<ModelComponent> components;
};

struct BuildItem {
  std::uint32_t object_id;
  Transform12 transform;
};

Transform12 compose_transform(const Transform12& inner, const Transform12& outer) {
  // First inner, then outer.
  Transform12 r{};
  // The axis images are directions, so only the outer linear part acts on them; the inner
  // translation is a point and takes the whole outer transform. An inner move by (1,0,0) under an
  // outer doubling gives a move by (2,0,0).
  for (int c = 0; c < 3; ++c) {
    Vec3 col = {inner[3 * c], inner[3 * c + 1], inner[3 * c + 2]};
    Vec3 img = {outer[0] * col[0] + outer[3] * col[1] + outer[6] * col[2],
                outer[1] * col[0] + outer[4] * col[1] + outer[7] * col[2],
                outer[2] * col[0] + outer[5] * col[1] + outer[8] * col[2]};
    r[3 * c] = img[0];
    r[3 * c + 1] = img[1];
    r[3 * c + 2] = img[2];
  }
  Vec3 t = apply_transform(outer, {inner[9], inner[10], inner[11]});
  r[9] = t[0];
  r[10] = t[1];
  r[11] = t[2];
  return r;
}

// Used in two phases: start and end fill the lists while the XML streams in, then build is called
// once. build empties the objects' lists as it goes, so a second call would not give the same
// bodies.
class ModelReader {
public:
  MeshResult<void> start(std::string_view name, const XML_Char** atts, bool empty) {
    if (name == "model") {
      Attrs a(atts);
      // Without a unit attribute unit_ stays 1, which is millimetres.
      if (auto u = a.get("unit")) {
        auto f = threemf_unit_scale(*u);
        if (!f) {
          return std::unexpected(f.error());
        }
        unit_ = *f;
      }
    } else if (name == "object") {
      Attrs a(atts);
      auto id = a.unsigned_required<std::uint32_t>("id");
      if (!id) {
        return std::unexpected(id.error());
      }
      ModelObject o;
      o.id = *id;
      if (auto nm = a.get("name")) {
        o.name = std::string(*nm);
      }
      // An empty element has no end event, so the object is stored now; otherwise it stays in
      // current_ until its end tag. A repeated id replaces the earlier object in both cases.
      if (empty) {
        objects_.insert_or_assign(o.id, std::move(o));
      } else {
        current_ = std::move(o);
      }
    } else if (name == "vertex") {
      Attrs a(atts);
      auto x = a.float_required("x");
      if (!x) {
        return std::unexpected(x.error());
      }
      auto y = a.float_required("y");
      if (!y) {
        return std::unexpected(y.error());
      }
      auto z = a.float_required("z");
      if (!z) {
        return std::unexpected(z.error());
      }
      // The words inf and nan are numbers to the parser, but no body or view can use them.
      if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z)) {
        return std::unexpected(non_finite_error());
      }
      // A vertex outside an object is checked like any other but not kept. The counters run over
      // the whole file, so objects that no item uses are bounded as well.
      if (current_) {
        if (++parsed_vertices_ > kMax3mfVertices) {
          return std::unexpected(too_large());
        }
        current_->vertices.push_back({*x, *y, *z});
      }
    } else if (name == "triangle") {
      Attrs a(atts);
      Tri32 t{};
      const char* keys[] = {"v1", "v2", "v3"};
      for (int k = 0; k < 3; ++k) {
        auto v = a.unsigned_required<std::uint64_t>(keys[k]);
        if (!v) {
          return std::unexpected(v.error());
        }
        t[k] = static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, UINT32_MAX));
      }
      if (current_) {
        if (++parsed_triangles_ > kMax3mfTriangles) {
          return std::unexpected(too_large());
        }
        current_->triangles.push_back(t);
      }
    } else if (name == "component" || name == "item") {
      Attrs a(atts);
      auto id = a.unsigned_required<std::uint32_t>("objectid");
      if (!id) {
        return std::unexpected(id.error());
      }
      auto m = read_transform(a);
      if (!m) {
        return std::unexpected(m.error());
      }
      // Each costs a few dozen bytes: bounded like the instances they make.
      if (++parsed_references_ > kMax3mfInstances) {
        return std::unexpected(too_large());
      }
      if (name == "item") {
        build_.push_back({*id, *m});
      } else if (current_) {
        current_->components.push_back({*id, *m});
      }
    }
    return {};
  }

  // Moves the finished object into the map; vertices and triangles seen from now until the next
  // object starts are not kept.
  void end(std::string_view name) {
    if (name == "object" && current_) {
      auto id = current_->id;
      objects_.insert_or_assign(id, std::move(*current_));
      current_.reset();
    }
  }

  // Runs four passes whose order matters: the depth check rules out cycles, which makes the
  // recursive counting finite; the size check bounds the number of visits, which makes
  // count_visits affordable; and the visit counts must be complete over all items before flatten
  // begins to use them up.
  MeshResult<std::vector<NamedMeshBody>> build() {
    // Depth first, so a cycle reads as the nesting it is and not as a size.
    for (const auto& item : build_) {
      if (auto r = check_depth(item.object_id, 0); !r) {
        return std::unexpected(r.error());
      }
    }
    // Components can fan out to billions of copies within the depth limit, even of objects with
    // no mesh: count what flattening would make and refuse before making any of it.
    Need total;
    for (const auto& item : build_) {
      total = total + flat_count(item.object_id, 0);
    }
    if (total.vertices > kMax3mfVertices || total.triangles > kMax3mfTriangles ||
        total.instances > kMax3mfInstances) {
      return std::unexpected(too_large());
    }
    for (const auto& item : build_) {
      count_visits(item.object_id, 0);
    }
    std::vector<NamedMeshBody> out;
    for (const auto& item : build_) {
      Transform12 m = item.transform;
      for (auto& v : m) {
        // Scaling all twelve numbers scales both the axes and the translation: in centimetres a
        // translation of 2 becomes 20. Component transforms are composed underneath this one and
        // so need no scaling themselves.
        v *= unit_;
      }
      auto it = objects_.find(item.object_id);
      if (it == objects_.end()) {
        return std::unexpected(format_error(fmt::format("chybí objekt {}", item.object_id)));
      }
      // Without a name the importer names the body after the file.
      std::string name = it->second.name.value_or(std::string());
      std::vector<Vec3> pos;
      std::vector<Tri32> tris;
      if (auto r = flatten(item.object_id, m, 0, pos, tris); !r) {
        return std::unexpected(r.error());
      }
      auto body = mesh_body_from_indexed(std::move(pos), std::move(tris));
      if (!body) {
        return std::unexpected(body.error());
      }
      out.emplace_back(std::move(name), std::move(*body));
    }
    return out;
  }

private:
  // Levels are counted from 0 at the build item's object, so a chain may hold 33 objects.
  static constexpr int kMaxDepth = 32;

  // Deepest nesting below each object, learnt once; a component path back into an object that
  // is being looked at is a cycle.
  MeshResult<int> check_depth(std::uint32_t id, int depth) {
    const auto deep = [] { return std::unexpected(format_error("příliš hluboko vnořené komponenty")); };
    if (depth > kMaxDepth) {
      return deep();
    }
    auto it = objects_.find(id);
    if (it == objects_.end()) {
      return 0; // flattening names the missing object
    }
    // The -1 marks an object whose components are being looked at. If 1 contains 2 and 2 contains
    // 1, the third call finds 1 at -1 and refuses it. A finished object is not walked again: a
    // height of 5 reached at depth 28 gives 33, which is over the limit.
    auto [h, fresh] = height_.try_emplace(id, -1);
    if (!fresh) {
      if (h->second < 0 || depth + h->second > kMaxDepth) {
        return deep();
      }
      return h->second;
    }
    int height = 0;
    for (const auto& c : it->second.components) {
      auto below = check_depth(c.object_id, depth + 1);
      if (!below) {
        return below;
      }
      height = std::max(height, *below + 1);
    }
    // Looked up again, because the recursion may have added entries and rehashed the map, which
    // makes the iterator h invalid.
    height_[id] = height;
    return height;
  }

  struct Need {
    std::uint64_t vertices = 0, triangles = 0, instances = 0;
    friend Need operator+(const Need& a, const Need& b) {
      // Saturates instead of wrapping, since a wrapped total could look small and pass the size
      // check in build.
      auto sat = [](std::uint64_t x, std::uint64_t y) { return x > UINT64_MAX - y ? UINT64_MAX : x + y; };
      return {sat(a.vertices, b.vertices), sat(a.triangles, b.triangles), sat(a.instances, b.instances)};
    }
  };

  // What flattening an object makes (saturating); the nesting is known to be within the limit.
  Need flat_count(std::uint32_t id, int depth) {
    auto it = objects_.find(id);
    if (it == objects_.end()) {
      return {};
    }
    // The depth is at most 32 and so fits in the low 8 bits. The memo keeps the work small when
    // objects are shared: 32 levels with two references each describe over four billion paths, but
    // each object is counted only once per depth.
    std::uint64_t key = (std::uint64_t{id} << 8) | static_cast<std::uint64_t>(depth);
    if (auto m = count_memo_.find(key); m != count_memo_.end()) {
      return m->second;
    }
    // The 1 is the object itself, counted even when it has no mesh, because each copy is a visit
    // that costs time.
    Need c{it->second.vertices.size(), it->second.triangles.size(), 1};
    for (const auto& comp : it->second.components) {
      c = c + flat_count(comp.object_id, depth + 1);
    }
    count_memo_[key] = c;
    return c;
  }

  // How often flattening reaches each object, so its lists can be handed over on the last visit.
  void count_visits(std::uint32_t id, int depth) {
    auto it = objects_.find(id);
    if (it == objects_.end() || depth > kMaxDepth) {
      return;
    }
    // Follows the same paths as flatten and must stay in step with it: too low a count would let
    // an object's lists go while a later visit still needs them.
    ++visits_[id];
    for (const auto& c : it->second.components) {
      count_visits(c.object_id, depth + 1);
    }
  }

  // Appends the object's mesh, transformed by m, to pos and tris and then does the same for its
  // components, depth first. m already contains the unit and the transforms of all the levels
  // above.
  MeshResult<void> flatten(std::uint32_t id, const Transform12& m, int depth, std::vector<Vec3>& pos,
                           std::vector<Tri32>& tris) {
    if (depth > kMaxDepth) {
      return std::unexpected(format_error("příliš hluboko vnořené komponenty"));
    }
    auto it = objects_.find(id);
    if (it == objects_.end()) {
      return std::unexpected(format_error(fmt::format("chybí objekt {}", id)));
    }
    ModelObject& o = it->second;
    const std::size_t count = o.vertices.size();
    // Checked before the base is added, since afterwards an index past this object's vertices
    // could point into another object's.
    for (const auto& t : o.triangles) {
      if (t[0] >= count || t[1] >= count || t[2] >= count) {
        return std::unexpected(format_error(fmt::format("trojúhelník mimo vrcholy v objektu {}", id)));
      }
    }
    const auto base = static_cast<std::uint32_t>(pos.size());
    // A mirroring transform turns the surface inside out, so two corners of each triangle are
    // swapped to face it outward again. With base 8, triangle (0,1,2) becomes (8,10,9).
    const bool flip = transform_determinant(m) < 0;
    const bool last = --visits_[id] == 0;
    // With both lists empty the base is 0, so the indices hold as they are. An outer object with
    // only components leaves the lists empty, so the mesh of its first component can still be
    // handed over.
    if (last && pos.empty() && tris.empty()) {
      // The object's lists become the body's: no second copy of a large mesh.
      pos = std::move(o.vertices);
      tris = std::move(o.triangles);
      for (auto& v : pos) {
        v = apply_transform(m, v);
      }
      if (flip) {
        for (auto& t : tris) {
          std::swap(t[1], t[2]);
        }
      }
    } else {
      for (const auto& v : o.vertices) {
        pos.push_back(apply_transform(m, v));
      }
      for (const auto& t : o.triangles) {
        tris.push_back(flip ? Tri32{base + t[0], base + t[2], base + t[1]}
                            : Tri32{base + t[0], base + t[1], base + t[2]});
      }
      if (last) {
        std::vector<Vec3>().swap(o.vertices);
        std::vector<Tri32>().swap(o.triangles);
      }
    }
    // Finite vertices can still leave the range of numbers under a large transform or unit, and
    // a transform may hold the words inf and nan.
    for (std::size_t i = base; i < pos.size(); ++i) {
      if (!std::isfinite(pos[i][0]) || !std::isfinite(pos[i][1]) || !std::isfinite(pos[i][2])) {
        return std::unexpected(non_finite_error());
      }
    }
    for (const auto& c : o.components) {
      // The component's own transform acts first, then that of the object holding it.
      if (auto r = flatten(c.object_id, compose_transform(c.transform, m), depth + 1, pos, tris); !r) {
        return r;
      }
    }
    return {};
  }

  static MeshError too_large() {
    return format_error(fmt::format("model je po rozvinutí komponent příliš velký (nejvýše {} vrcholů, {} "
                                    "trojúhelníků a {} komponent)",
                                    kMax3mfVertices, kMax3mfTriangles, kMax3mfInstances));
  }

  double unit_ = 1.0;
  std::unordered_map<std::uint32_t, ModelObject> objects_;
  std::vector<BuildItem> build_;
  std::optional<ModelObject> current_;
  std::uint64_t parsed_vertices_ = 0;
  std::uint64_t parsed_triangles_ = 0;
  std::uint64_t parsed_references_ = 0;
  std::unordered_map<std::uint32_t, int> height_;
  std::unordered_map<std::uint64_t, Need> count_memo_;
  std::unordered_map<std::uint32_t, std::uint64_t> visits_;
};

} // namespace

// Gives millimetres per unit. Names must match exactly, so Inch or mm is an error rather than a
// guess.
MeshResult<double> threemf_unit_scale(std::string_view unit) {
  if (unit == "micron") {
    return 0.001;
  }
  if (unit == "millimeter") {
    return 1.0;
  }
  if (unit == "centimeter") {
    return 10.0;
  }
  if (unit == "meter") {
    return 1000.0;
  }
  if (unit == "inch") {
    return 25.4;
  }
  if (unit == "foot") {
    return 304.8;
  }
  return std::unexpected(format_error(fmt::format("neznámá jednotka {}", unit)));
}

MeshResult<std::vector<NamedMeshBody>> read_3mf(std::span<const std::uint8_t> bytes) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 means that libzip does not take over the buffer: bytes stays the caller's and must
  // remain valid until za is gone.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    std::string text = zip_error_text(zip_error_code_zip(&err));
    zip_error_fini(&err);
    return std::unexpected(format_error(std::move(text)));
  }
  ZipPtr za(zip_open_from_source(src, ZIP_RDONLY, &err));
  if (!za) {
    // The archive owns the source only once opening has succeeded; after a failure it has to be
    // freed here.
    zip_source_free(src);
    std::string text = zip_error_text(zip_error_code_zip(&err));
    zip_error_fini(&err);
    return std::unexpected(format_error(std::move(text)));
  }
  zip_error_fini(&err);

  auto budget = core::UnpackBudget::for_archive(bytes.size());
  // Used when the package has no relationships part, or when that part names no model.
  std::string model_name = "3D/3dmodel.model";
  RelsReader rels{model_name};
  XmlStream<RelsReader> rels_xml(rels);
  // A missing relationships part is no error, so the returned bool is not looked at.
  auto has_rels = read_entry(za.get(), "_rels/.rels", kMax3mfRelsBytes, budget,
                             [&](std::string_view part, bool last) { return rels_xml.feed(part, last); });
  if (!has_rels) {
    return std::unexpected(has_rels.error());
  }
  ModelReader reader;
  XmlStream<ModelReader> model_xml(reader);
  auto has_model = read_entry(za.get(), model_name, kMax3mfModelBytes, budget,
                              [&](std::string_view part, bool last) { return model_xml.feed(part, last); });
  if (!has_model) {
    return std::unexpected(has_model.error());
  }
  if (!*has_model) {
    return std::unexpected(format_error(fmt::format("v balicku chybí model {}", model_name)));
  }
  // Runs only after the end of the XML, so components and items may refer to objects that come
  // later in the file.
  return reader.build();
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = core::utf8_decode(text, pos);
    if (!c) {
      // An undecodable byte becomes one U+FFFD and the scan moves on by a single byte, so valid
      // characters after it are kept.
      out += "\xEF\xBF\xBD";
      ++pos;
      continue;
    }
    char32_t ch = c->code;
    switch (ch) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    // Tabs and line breaks are written as references because an XML reader turns raw ones in an
    // attribute value into spaces.
    case '\t':
      out += "&#9;";
      break;
    case '\n':
      out += "&#10;";
      break;
    case '\r':
      out += "&#13;";
      break;
    default:
      // XML 1.0 does not allow these characters, not even as references. Tab, line feed and
      // carriage return do not get here, as they have cases of their own.
      if (ch < 0x20 || ch == 0xFFFE || ch == 0xFFFF) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(pos, c->length));
      }
    }
    pos += c->length;
  }
  return out;
}

namespace {

// Copies a literal into a line buffer; the end of what was written.
template <std::size_t N> char* put(char* p, const char (&text)[N]) {
  // N counts the literal's terminating zero, which is not copied; the lines are appended by
  // pointer range and need none.
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// A vertex index in decimal (at most 20 digits).
char* put_index(char* p, std::uint64_t v) {
  return std::to_chars(p, p + 20, v).ptr;
}

// The longest shortest-round-trip fixed-point text of a double (a subnormal's) fits in this.
constexpr std::size_t kCoordChars = 400;

// A coordinate as the shortest fixed-point text that reads back to the same double, written at p
// with room for kCoordChars; "0" if it would not fit.
char* put_coord(char* p, double v) {
  // Fixed notation with no precision given: 0.1 is written as 0.1 and 1e-7 as 0.0000001, without
  // an exponent.
  auto [end, ec] = std::to_chars(p, p + kCoordChars, v, std::chars_format::fixed);
  if (ec != std::errc()) {
    *p = '0';
    return p + 1;
  }
  return end;
}

} // namespace

std::string threemf_model_text(std::span<const NamedMeshBody> bodies) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format("<model unit=\"millimeter\" xml:lang=\"cs-CZ\" xmlns=\"{}\">\n", kCoreNs);
  out += " <metadata name=\"Application\">Kovra</metadata>\n";
  out += " <resources>\n";
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    MeshGL64 mesh = get_meshgl64(mesh_simplify(bodies[i].second.solid, 0.0001));
    out +=
        fmt::format("  <object id=\"{}\" type=\"model\" name=\"{}\">\n", i + 1, xml_escape(bodies[i].first));
    out += "   <mesh>\n";
    out += "    <vertices>\n";
    // With 3 properties per vertex, 500000 vertices and 1000000 triangles, the reserve below comes
    // to 40 MB + 60 MB. Its max keeps a num_prop of 0 from dividing by zero.
    const std::size_t np = mesh.num_prop;
    // A million-triangle body writes some 90 MB of text: each line is put together in a small
    // buffer and appended once, and the text is sized up front, instead of growing through
    // formatted parts.
    out.reserve(out.size() + mesh.vert_properties.size() / std::max<std::size_t>(np, 1) * 80 +
                mesh.tri_verts.size() / 3 * 60 + 200);
    // Room for three coordinates of at most 400 characters each and another 400 for the fixed text
    // around them.
    char line[4 * kCoordChars];
    // The np > 0 test keeps a step of zero from looping forever; a trailing incomplete vertex is
    // left out. Of the properties only the first three, the position, are written.
    for (std::size_t v = 0; np > 0 && v + np <= mesh.vert_properties.size(); v += np) {
      char* p = put(line, "     <vertex x=\"");
      p = put_coord(p, mesh.vert_properties[v]);
      p = put(p, "\" y=\"");
      p = put_coord(p, mesh.vert_properties[v + 1]);
      p = put(p, "\" z=\"");
      p = put_coord(p, mesh.vert_properties[v + 2]);
      p = put(p, "\"/>\n");
      out.append(line, p);
    }
    out += "    </vertices>\n";
    out += "    <triangles>\n";
    for (std::size_t t = 0; t + 3 <= mesh.tri_verts.size(); t += 3) {
      char* p = put(line, "     <triangle v1=\"");
      p = put_index(p, mesh.tri_verts[t]);
      p = put(p, "\" v2=\"");
      p = put_index(p, mesh.tri_verts[t + 1]);
      p = put(p, "\" v3=\"");
      p = put_index(p, mesh.tri_verts[t + 2]);
      p = put(p, "\"/>\n");
      out.append(line, p);
    }
    out += "    </triangles>\n";
    out += "   </mesh>\n";
    out += "  </object>\n";
  }
  out += " </resources>\n";
  out += " <build>\n";
  // Uses the same numbering from 1 as the objects above. No transform is written, which reads back
  // as the identity.
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    out += fmt::format("  <item objectid=\"{}\"/>\n", i + 1);
  }
  out += " </build>\n";
  out += "</model>\n";
  return out;
}

MeshResult<std::string> threemf_package_bytes(std::span<const NamedMeshBody> bodies) {
  const std::string model = threemf_model_text(bodies);
  const std::string types =
      fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Types xmlns=\"{}\">\n"
                  " <Default Extension=\"rels\" "
                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                  " <Default Extension=\"model\" "
                  "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
                  "</Types>\n",
                  kContentTypesNs);
  // Target must name the same entry as the model item in the list below.
  const std::string rels =
      fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Relationships xmlns=\"{}\">\n"
                  " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" Type=\"{}\"/>\n"
                  "</Relationships>\n",
                  kRelationshipsNs, kModelRelType);

  // The format asks for level-6 deflate, as every file here has it. The model text of a large body
  // is tens of megabytes, deflated in blocks side by side; the two small parts in one pass.
  const auto as_bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  // These results own the packed data that the zip items only point to, so they must live until
  // write_zip has returned.
  auto packed_types = core::pack_file_entry(as_bytes(types));
  auto packed_rels = core::pack_file_entry(as_bytes(rels));
  auto packed_model = core::pack_file_entry(as_bytes(model));
  for (const auto* packed : {&packed_types, &packed_rels, &packed_model})
    if (!*packed)
      return std::unexpected(format_error(packed->error()));
  const core::ZipItem items[] = {{"[Content_Types].xml", packed_types->get()},
                                 {"_rels/.rels", packed_rels->get()},
                                 {"3D/3dmodel.model", packed_model->get()}};
  auto zip = core::write_zip(items);
  if (!zip)
    return std::unexpected(format_error(zip.error()));
  return std::string(zip->begin(), zip->end());
}

MeshResult<void> write_3mf(const std::filesystem::path& path, std::span<const NamedMeshBody> bodies) {
  // The package is complete in memory before the path is touched, so a failure in building it
  // leaves a file already there as it was.
  auto bytes = threemf_package_bytes(bodies);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  auto r = write_file_replacing(path, *bytes);
  if (!r) {
    return std::unexpected(file_error(std::move(r.error())));
  }
  return {};
}

} // namespace kovra::mesh
