#include "kovra-mesh/src/threemf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <zip.h>

#include "kovra-core/src/utf8.hpp"
#include "kovra-mesh/src/file_write.hpp"

namespace kovra::mesh {

namespace {

constexpr std::string_view kCoreNs = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
constexpr std::string_view kModelRelType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

MeshError format_error(std::string text) {
  return MeshError{MeshError::Format{std::move(text)}};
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

std::string xml_error_text(const pugi::xml_parse_result& r) {
  std::string_view what;
  switch (r.status) {
  case pugi::status_out_of_memory:
    what = "nestačí paměť";
    break;
  case pugi::status_unrecognized_tag:
    what = "nerozpoznaná značka";
    break;
  case pugi::status_bad_pi:
    what = "špatná instrukce pro zpracování";
    break;
  case pugi::status_bad_comment:
    what = "špatný komentář";
    break;
  case pugi::status_bad_cdata:
    what = "špatná sekce CDATA";
    break;
  case pugi::status_bad_doctype:
    what = "špatná deklarace typu dokumentu";
    break;
  case pugi::status_bad_pcdata:
    what = "špatný text";
    break;
  case pugi::status_bad_start_element:
    what = "špatná počáteční značka";
    break;
  case pugi::status_bad_attribute:
    what = "špatný atribut";
    break;
  case pugi::status_bad_end_element:
    what = "špatná koncová značka";
    break;
  case pugi::status_end_element_mismatch:
    what = "koncová značka neodpovídá počáteční";
    break;
  case pugi::status_no_document_element:
    what = "dokument nemá kořenový prvek";
    break;
  default:
    what = "chyba čtení";
    break;
  }
  return fmt::format("XML na pozici {}: {}", r.offset, what);
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Reads an entry as UTF-8 text; nothing when the entry is absent.
MeshResult<std::optional<std::string>> read_entry(zip_t* za, std::string_view name, std::uint64_t limit) {
  while (name.starts_with('/')) {
    name.remove_prefix(1);
  }
  std::string key(name);
  zip_int64_t idx = zip_name_locate(za, key.c_str(), ZIP_FL_ENC_RAW);
  if (idx < 0) {
    int code = zip_error_code_zip(zip_get_error(za));
    if (code == ZIP_ER_NOENT) {
      return std::optional<std::string>();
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
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) {
    return std::unexpected(
        format_error(fmt::format("položka {} je příliš velká (nejvýše {} bajtů)", key, limit)));
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0));
  if (!f) {
    return std::unexpected(format_error(zip_error_text(zip_error_code_zip(zip_get_error(za)))));
  }
  std::string text;
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
    if (n < 0) {
      return std::unexpected(
          file_error(fmt::format("položku {} nelze přečíst: {}", key,
                                 zip_error_text(zip_error_code_zip(zip_file_get_error(f.get()))))));
    }
    if (n == 0) {
      break;
    }
    if (text.size() + static_cast<std::uint64_t>(n) > limit) {
      return std::unexpected(
          format_error(fmt::format("položka {} je příliš velká (nejvýše {} bajtů)", key, limit)));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!core::utf8_valid(text)) {
    return std::unexpected(file_error(fmt::format("položka {} není platný text UTF-8", key)));
  }
  return std::optional<std::string>(std::move(text));
}

std::string_view local_name(std::string_view q) {
  auto c = q.find(':');
  return c == std::string_view::npos ? q : q.substr(c + 1);
}

class Attrs {
public:
  explicit Attrs(const pugi::xml_node& n) {
    for (auto a : n.attributes()) {
      std::string_view k = local_name(a.name());
      bool replaced = false;
      for (auto& [key, value] : items_) {
        if (key == k) {
          value = a.value();
          replaced = true;
        }
      }
      if (!replaced) {
        items_.emplace_back(k, a.value());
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

MeshResult<Transform12> read_transform(const Attrs& a) {
  auto v = a.get("transform");
  if (!v) {
    return kIdentity12;
  }
  std::vector<double> numbers;
  std::string_view s = *v;
  std::size_t pos = 0, start = std::string_view::npos;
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

// Every element in document order, without recursion (nesting depth is the file's choice).
template <class F> void for_each_element(const pugi::xml_document& doc, F&& f) {
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element) {
      f(n);
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) {
      n = n.parent();
      if (n.type() == pugi::node_document) {
        n = pugi::xml_node();
      }
    }
    if (n) {
      n = n.next_sibling();
    }
  }
}

struct ModelComponent {
  std::uint32_t object_id;
  Transform12 transform;
};

struct ModelObject {
  std::uint32_t id = 0;
  std::optional<std::string> name;
  std::vector<Vec3> vertices;
  std::vector<Tri64> triangles;
  std::vector<ModelComponent> components;
};

struct BuildItem {
  std::uint32_t object_id;
  Transform12 transform;
};

Transform12 compose_transform(const Transform12& inner, const Transform12& outer) {
  // First inner, then outer.
  Transform12 r{};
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

class ModelReader {
public:
  MeshResult<std::vector<NamedMeshBody>> read(const std::string& text) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
      return std::unexpected(format_error(xml_error_text(r)));
    }
    pugi::xml_node n = doc.first_child();
    while (n) {
      if (n.type() == pugi::node_element) {
        if (auto e = start(n, !n.first_child()); !e) {
          return std::unexpected(e.error());
        }
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && !n.next_sibling()) {
        n = n.parent();
        if (!n || n.type() == pugi::node_document) {
          n = pugi::xml_node();
          break;
        }
        if (n.type() == pugi::node_element) {
          end(n);
        }
      }
      if (n) {
        n = n.next_sibling();
      }
    }
    return build();
  }

private:
  MeshResult<void> start(const pugi::xml_node& n, bool empty) {
    std::string_view name = local_name(n.name());
    if (name == "model") {
      Attrs a(n);
      if (auto u = a.get("unit")) {
        auto f = threemf_unit_scale(*u);
        if (!f) {
          return std::unexpected(f.error());
        }
        unit_ = *f;
      }
    } else if (name == "object") {
      Attrs a(n);
      auto id = a.unsigned_required<std::uint32_t>("id");
      if (!id) {
        return std::unexpected(id.error());
      }
      ModelObject o;
      o.id = *id;
      if (auto nm = a.get("name")) {
        o.name = std::string(*nm);
      }
      if (empty) {
        objects_.insert_or_assign(o.id, std::move(o));
      } else {
        current_ = std::move(o);
      }
    } else if (name == "vertex") {
      Attrs a(n);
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
      if (current_) {
        current_->vertices.push_back({*x, *y, *z});
      }
    } else if (name == "triangle") {
      Attrs a(n);
      Tri64 t{};
      const char* keys[] = {"v1", "v2", "v3"};
      for (int k = 0; k < 3; ++k) {
        auto v = a.unsigned_required<std::uint64_t>(keys[k]);
        if (!v) {
          return std::unexpected(v.error());
        }
        t[k] = *v;
      }
      if (current_) {
        current_->triangles.push_back(t);
      }
    } else if (name == "component" || name == "item") {
      Attrs a(n);
      auto id = a.unsigned_required<std::uint32_t>("objectid");
      if (!id) {
        return std::unexpected(id.error());
      }
      auto m = read_transform(a);
      if (!m) {
        return std::unexpected(m.error());
      }
      if (name == "item") {
        build_.push_back({*id, *m});
      } else if (current_) {
        current_->components.push_back({*id, *m});
      }
    }
    return {};
  }

  void end(const pugi::xml_node& n) {
    if (local_name(n.name()) == "object" && current_) {
      auto id = current_->id;
      objects_.insert_or_assign(id, std::move(*current_));
      current_.reset();
    }
  }

  MeshResult<void> flatten(std::uint32_t id, const Transform12& m, int depth, std::vector<Vec3>& pos,
                           std::vector<Tri64>& tris) {
    if (depth > 32) {
      return std::unexpected(format_error("příliš hluboko vnořené komponenty"));
    }
    auto it = objects_.find(id);
    if (it == objects_.end()) {
      return std::unexpected(format_error(fmt::format("chybí objekt {}", id)));
    }
    const ModelObject& o = it->second;
    total_vertices_ += o.vertices.size();
    total_triangles_ += o.triangles.size();
    if (total_vertices_ > kMax3mfVertices || total_triangles_ > kMax3mfTriangles) {
      return std::unexpected(too_large());
    }
    const std::uint64_t base = pos.size();
    for (const auto& v : o.vertices) {
      pos.push_back(apply_transform(m, v));
    }
    const bool flip = transform_determinant(m) < 0;
    for (const auto& t : o.triangles) {
      if (t[0] >= o.vertices.size() || t[1] >= o.vertices.size() || t[2] >= o.vertices.size()) {
        return std::unexpected(format_error(fmt::format("trojúhelník mimo vrcholy v objektu {}", id)));
      }
      if (flip) {
        tris.push_back({base + t[0], base + t[2], base + t[1]});
      } else {
        tris.push_back({base + t[0], base + t[1], base + t[2]});
      }
    }
    for (const auto& c : o.components) {
      if (auto r = flatten(c.object_id, compose_transform(c.transform, m), depth + 1, pos, tris); !r) {
        return r;
      }
    }
    return {};
  }

  // Vertices and triangles that flattening an object at a depth yields (saturating); what lies
  // deeper than the limit or is missing counts nothing, since flattening stops there with an error.
  std::pair<std::uint64_t, std::uint64_t> flat_count(std::uint32_t id, int depth) {
    if (depth > 32) {
      return {0, 0};
    }
    auto it = objects_.find(id);
    if (it == objects_.end()) {
      return {0, 0};
    }
    std::uint64_t key = (std::uint64_t{id} << 8) | static_cast<std::uint64_t>(depth);
    if (auto m = count_memo_.find(key); m != count_memo_.end()) {
      return m->second;
    }
    auto sat = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
    std::pair<std::uint64_t, std::uint64_t> c{it->second.vertices.size(), it->second.triangles.size()};
    for (const auto& comp : it->second.components) {
      auto sub = flat_count(comp.object_id, depth + 1);
      c = {sat(c.first, sub.first), sat(c.second, sub.second)};
    }
    count_memo_[key] = c;
    return c;
  }

  MeshError too_large() const {
    return format_error(
        fmt::format("model je po rozvinutí komponent příliš velký (nejvýše {} vrcholů a {} trojúhelníků)",
                    kMax3mfVertices, kMax3mfTriangles));
  }

  MeshResult<std::vector<NamedMeshBody>> build() {
    std::vector<NamedMeshBody> out;
    for (const auto& item : build_) {
      // Components can fan out to billions of copies within the depth limit: refuse before building.
      auto need = flat_count(item.object_id, 0);
      if (need.first > kMax3mfVertices - std::min(total_vertices_, kMax3mfVertices) ||
          need.second > kMax3mfTriangles - std::min(total_triangles_, kMax3mfTriangles)) {
        return std::unexpected(too_large());
      }
      Transform12 m = item.transform;
      for (auto& v : m) {
        v *= unit_;
      }
      std::vector<Vec3> pos;
      std::vector<Tri64> tris;
      if (auto r = flatten(item.object_id, m, 0, pos, tris); !r) {
        return std::unexpected(r.error());
      }
      const ModelObject& o = objects_.at(item.object_id);
      std::string name = o.name ? *o.name : fmt::format("objekt {}", item.object_id);
      auto body = mesh_body_from_indexed(pos, tris);
      if (!body) {
        return std::unexpected(body.error());
      }
      out.emplace_back(std::move(name), std::move(*body));
    }
    return out;
  }

  double unit_ = 1.0;
  std::unordered_map<std::uint32_t, ModelObject> objects_;
  std::vector<BuildItem> build_;
  std::optional<ModelObject> current_;
  std::uint64_t total_vertices_ = 0;
  std::uint64_t total_triangles_ = 0;
  std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> count_memo_;
};

} // namespace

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
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    std::string text = zip_error_text(zip_error_code_zip(&err));
    zip_error_fini(&err);
    return std::unexpected(format_error(std::move(text)));
  }
  ZipPtr za(zip_open_from_source(src, ZIP_RDONLY, &err));
  if (!za) {
    zip_source_free(src);
    std::string text = zip_error_text(zip_error_code_zip(&err));
    zip_error_fini(&err);
    return std::unexpected(format_error(std::move(text)));
  }
  zip_error_fini(&err);

  std::string model_name = "3D/3dmodel.model";
  auto rels = read_entry(za.get(), "_rels/.rels", kMax3mfRelsBytes);
  if (!rels) {
    return std::unexpected(rels.error());
  }
  if (*rels) {
    pugi::xml_document doc;
    auto r = doc.load_buffer((*rels)->data(), (*rels)->size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
      return std::unexpected(format_error(xml_error_text(r)));
    }
    // Document order: the last matching relationship wins.
    for_each_element(doc, [&](const pugi::xml_node& n) {
      if (local_name(n.name()) != "Relationship") {
        return;
      }
      Attrs a(n);
      auto type = a.get("Type");
      auto target = a.get("Target");
      if (type && *type == kModelRelType && target) {
        model_name = std::string(*target);
      }
    });
  }
  auto model = read_entry(za.get(), model_name, kMax3mfModelBytes);
  if (!model) {
    return std::unexpected(model.error());
  }
  if (!*model) {
    return std::unexpected(format_error(fmt::format("v balicku chybí model {}", model_name)));
  }
  return ModelReader().read(**model);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = core::utf8_decode(text, pos);
    if (!c) {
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

void append_coord(std::string& out, double v) {
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) {
    out += "0";
    return;
  }
  out.append(buf, p);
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
    const std::size_t np = mesh.num_prop;
    for (std::size_t v = 0; np > 0 && v + np <= mesh.vert_properties.size(); v += np) {
      out += "     <vertex x=\"";
      append_coord(out, mesh.vert_properties[v]);
      out += "\" y=\"";
      append_coord(out, mesh.vert_properties[v + 1]);
      out += "\" z=\"";
      append_coord(out, mesh.vert_properties[v + 2]);
      out += "\"/>\n";
    }
    out += "    </vertices>\n";
    out += "    <triangles>\n";
    for (std::size_t t = 0; t + 3 <= mesh.tri_verts.size(); t += 3) {
      out += fmt::format("     <triangle v1=\"{}\" v2=\"{}\" v3=\"{}\"/>\n", mesh.tri_verts[t],
                         mesh.tri_verts[t + 1], mesh.tri_verts[t + 2]);
    }
    out += "    </triangles>\n";
    out += "   </mesh>\n";
    out += "  </object>\n";
  }
  out += " </resources>\n";
  out += " <build>\n";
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
  const std::string rels =
      fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Relationships xmlns=\"{}\">\n"
                  " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" Type=\"{}\"/>\n"
                  "</Relationships>\n",
                  kRelationshipsNs, kModelRelType);

  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_error_fini(&err);
  if (!buffer) {
    return std::unexpected(format_error("archiv zip nelze založit"));
  }
  zip_source_keep(buffer);
  struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
  };
  std::unique_ptr<zip_source_t, SourceFree> keep(buffer);
  zip_error_init(&err);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  zip_error_fini(&err);
  if (!za) {
    return std::unexpected(format_error("archiv zip nelze založit"));
  }
  const std::pair<const char*, const std::string*> entries[] = {
      {"[Content_Types].xml", &types}, {"_rels/.rels", &rels}, {"3D/3dmodel.model", &model}};
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(za, data->data(), data->size(), 0);
    zip_int64_t idx = s ? zip_file_add(za, name, s, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      if (s) {
        zip_source_free(s);
      }
      zip_discard(za);
      return std::unexpected(format_error(fmt::format("položku {} nelze zapsat do archivu zip", name)));
    }
    auto i = static_cast<zip_uint64_t>(idx);
    // 1980-01-01 00:00:00 in DOS form keeps the package byte-identical between saves.
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(za, i, 0, 0x21, 0) != 0) {
      zip_discard(za);
      return std::unexpected(format_error(fmt::format("položku {} nelze zapsat do archivu zip", name)));
    }
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    return std::unexpected(format_error("archiv zip nelze dokončit"));
  }
  std::string bytes;
  if (zip_source_open(buffer) != 0) {
    return std::unexpected(format_error("archiv zip nelze dokončit"));
  }
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_source_read(buffer, buf, sizeof buf);
    if (n < 0) {
      zip_source_close(buffer);
      return std::unexpected(format_error("archiv zip nelze dokončit"));
    }
    if (n == 0) {
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  return bytes;
}

MeshResult<void> write_3mf(const std::filesystem::path& path, std::span<const NamedMeshBody> bodies) {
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
