/*
 * Turns STL bytes into meshes and meshes into binary STL bytes. For mesh bodies, data whose size
 * matches its facet count goes through BinaryStlWeld, which checks and welds records in batches;
 * the rest is parsed into separate corners and then welded by index. Both paths refuse NaN and
 * infinite corners. BinaryStlWeld depends on its call order: take gets the file's bytes in
 * sequence, then finish runs once and returns the first error, if there was one. On writing, each
 * triangle becomes twelve floats and then a 50-byte record, all built in memory first.
 */
#include "kovra-mesh/src/stl.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "kovra-mesh/src/file_write.hpp"
#include "kovra-mesh/src/side_by_side.hpp"

namespace kovra::mesh {

namespace {

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p: bytes 2C 01 00 00 give 0x12C, which is 300. The caller guarantees four readable
// bytes.
std::uint32_t read_u32_le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

float read_f32_le(const std::uint8_t* p) {
  return std::bit_cast<float>(read_u32_le(p));
}

// One 50-byte record per facet follows the count at offset 80: 12 bytes of normal, 36 of corners,
// 2 more that are skipped. Bytes after the last record are ignored, so 200 bytes with a count of 2
// (84 + 100 = 184) are accepted.
std::expected<StlMesh, std::string> read_binary(std::span<const std::uint8_t> b) {
  if (b.size() < 84) {
    return std::unexpected(fmt::format("binární STL je kratší než hlavička ({} z 84 bajtů)", b.size()));
  }
  std::uint64_t count = read_u32_le(b.data() + 80);
  // count is 64-bit, so 50 * count cannot wrap. This test and the cap below come before the
  // resizes, so a damaged count cannot cause a huge allocation.
  if (b.size() < 84 + 50 * count) {
    return std::unexpected(
        fmt::format("binární STL: {} trojúhelníků se nevejde do souboru o {} bajtech", count, b.size()));
  }
  if (count > kMaxStlTriangles) {
    return std::unexpected(
        fmt::format("STL má {} trojúhelníků, víc než dovolených {}", count, kMaxStlTriangles));
  }
  StlMesh m;
  m.vertices.resize(count * 3);
  m.faces.resize(count);
  const std::uint8_t* p = b.data() + 84;
  for (std::uint32_t i = 0; i < count; ++i, p += 50) {
    for (int k = 0; k < 3; ++k) {
      const std::uint8_t* c = p + 12 + 12 * k;
      m.vertices[3 * i + k] = {read_f32_le(c), read_f32_le(c + 4), read_f32_le(c + 8)};
    }
    // No corners are shared here: facet 2 gets vertices 6, 7 and 8. The triangle cap keeps these
    // indices within 32 bits.
    m.faces[i] = {3 * i, 3 * i + 1, 3 * i + 2};
  }
  return m;
}

class AsciiReader {
public:
  explicit AsciiReader(std::string_view text) : s_(text) {}

  // Every "solid … endsolid" block, into one mesh.
  std::expected<StlMesh, std::string> read() {
    word(); // "solid"
    skip_name(false);
    StlMesh m;
    while (true) {
      auto w = word();
      // End of text between facets is accepted even without endsolid; inside a facet the empty
      // word fails the keyword or number test instead.
      if (w.empty()) {
        return m;
      }
      if (equal(w, "endsolid")) {
        skip_name(true);
        // Anything but another solid after the end is not read, as before there were several.
        if (!equal(word(), "solid")) {
          return m;
        }
        skip_name(false);
        continue;
      }
      if (!equal(w, "facet")) {
        return fail("facet");
      }
      if (!equal(word(), "normal")) {
        return fail("normal");
      }
      for (int k = 0; k < 3; ++k) {
        if (!number()) {
          return bad_number();
        }
      }
      if (!equal(word(), "outer")) {
        return fail("outer");
      }
      if (!equal(word(), "loop")) {
        return fail("loop");
      }
      if (m.faces.size() >= kMaxStlTriangles) {
        return std::unexpected(fmt::format("STL má víc trojúhelníků než dovolených {}", kMaxStlTriangles));
      }
      auto base = static_cast<std::uint32_t>(m.vertices.size());
      for (int k = 0; k < 3; ++k) {
        if (!equal(word(), "vertex")) {
          return fail("vertex");
        }
        std::array<float, 3> v{};
        for (auto& c : v) {
          auto n = number();
          if (!n) {
            return bad_number();
          }
          c = *n;
        }
        m.vertices.push_back(v);
      }
      m.faces.push_back({base, base + 1, base + 2});
      if (!equal(word(), "endloop")) {
        return fail("endloop");
      }
      if (!equal(word(), "endfacet")) {
        return fail("endfacet");
      }
    }
  }

private:
  static bool equal(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
      if (c != lower[i]) {
        return false;
      }
    }
    return true;
  }
  static bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  // The name after "solid" or "endsolid": the rest of the line, or, in a file written on one
  // line, the words up to the next keyword (the next "solid" after an end, else the first facet).
  void skip_name(bool after_end) {
    if (s_.find('\n') != std::string_view::npos) {
      // The newline itself is left unread, so that word() counts it and line_ stays right for the
      // error texts.
      while (pos_ < s_.size() && s_[pos_] != '\n') {
        ++pos_;
      }
      return;
    }
    while (pos_ < s_.size()) {
      // The keyword that ends the name is put back by resetting pos_, so read() gets it as its
      // next word. line_ needs no reset, as this branch runs only on text without newlines.
      std::size_t at = pos_;
      auto w = word();
      if (after_end ? equal(w, "solid") : equal(w, "facet") || equal(w, "endsolid")) {
        pos_ = at;
        return;
      }
    }
  }
  // Returns the next run of non-blank characters, or an empty view at the end of the text.
  // Newlines are counted as they are skipped, so line_ is the line of the word last returned.
  std::string_view word() {
    while (pos_ < s_.size() && space(s_[pos_])) {
      if (s_[pos_] == '\n') {
        ++line_;
      }
      ++pos_;
    }
    std::size_t start = pos_;
    while (pos_ < s_.size() && !space(s_[pos_])) {
      ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }
  // The whole word must be a number: from_chars takes no leading plus, so one is removed, and 1.5x
  // or a value outside the range of float is refused. The words inf and nan parse here and are
  // refused later by the finiteness check.
  std::optional<float> number() {
    auto w = word();
    if (!w.empty() && w[0] == '+') {
      w.remove_prefix(1);
    }
    float v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size() || w.empty()) {
      return std::nullopt;
    }
    return v;
  }
  std::unexpected<std::string> fail(std::string_view expected) const {
    return std::unexpected(fmt::format("ASCII STL: na řádku {} chybí slovo {}", line_, expected));
  }
  std::unexpected<std::string> bad_number() const {
    return std::unexpected(fmt::format("ASCII STL: na řádku {} je špatné číslo", line_));
  }
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

} // namespace

namespace {

bool is_binary_size(std::span<const std::uint8_t> b) {
  return stl_binary_by_size(b, b.size());
}

constexpr const char* kNonFinite = "STL obsahuje neplatné souřadnice (NaN nebo nekonečno)";

bool finite(const std::array<float, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The facets as the file has them, whatever their numbers.
std::expected<StlMesh, std::string> parse_stl(std::span<const std::uint8_t> bytes) {
  // Binary files whose header starts with "solid " exist: the size decides first.
  if (is_binary_size(bytes)) {
    return read_binary(bytes);
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("solid ")) {
    return AsciiReader(text).read();
  }
  return read_binary(bytes);
}

} // namespace

std::expected<StlMesh, std::string> read_stl(std::span<const std::uint8_t> bytes) {
  auto stl = parse_stl(bytes);
  // One corner at infinity leaves nothing to draw or measure: such a file is damaged.
  if (stl && !std::ranges::all_of(stl->vertices, finite)) {
    return std::unexpected(std::string(kNonFinite));
  }
  return stl;
}

// With a count of 2 only a size of exactly 184 matches. The 64-bit product keeps a large count
// from wrapping into a false match.
bool stl_binary_by_size(std::span<const std::uint8_t> head, std::uint64_t size) {
  return head.size() >= 84 && size == 84 + 50 * std::uint64_t{read_u32_le(head.data() + 80)};
}

void BinaryStlWeld::take(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  // The header may arrive split over several chunks; nothing after it is handled until all 84
  // bytes are here, since the count is needed to set up the weld.
  if (header_size_ < header_.size()) {
    const std::size_t n = std::min(header_.size() - header_size_, bytes.size());
    std::memcpy(header_.data() + header_size_, bytes.data(), n);
    header_size_ += n;
    bytes = bytes.subspan(n);
    if (header_size_ < header_.size()) {
      return;
    }
    const std::uint32_t count = read_u32_le(header_.data() + 80);
    if (count > kMaxStlTriangles) {
      error_ = MeshError{MeshError::File{
          fmt::format("STL má {} trojúhelníků, víc než dovolených {}", count, kMaxStlTriangles)}};
      return;
    }
    // The facets are a triangle soup, welded straight from their records.
    weld_.emplace(count);
  }
  // A batch is 65536 records, or 3276800 bytes. As this is a multiple of 50, a full pending_ ends
  // on a record boundary.
  constexpr std::size_t kBatch = 50 * (std::size_t{1} << 16);
  while (!bytes.empty()) {
    // Large chunks are welded in place without copying. An empty pending_ means that the chunk
    // starts on a record boundary; the remainder of under 50 bytes then goes to pending_.
    if (pending_.empty() && bytes.size() >= kBatch) {
      const std::size_t whole = bytes.size() / 50;
      add(bytes.data(), whole);
      bytes = bytes.subspan(50 * whole);
      continue;
    }
    pending_.reserve(kBatch);
    const std::size_t n = std::min(kBatch - pending_.size(), bytes.size());
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (pending_.size() == kBatch) {
      add(pending_.data(), kBatch / 50);
      pending_.clear();
    }
  }
}

void BinaryStlWeld::add(const std::uint8_t* records, std::size_t count) {
  if (!weld_ || count == 0) {
    return;
  }
  // Records are independent of each other: checked in parts side by side.
  const bool all_finite = reduce_ranges(
      count, std::size_t{1} << 15, true,
      [&](const tbb::blocked_range<std::size_t>& r, bool ok) {
        const std::uint8_t* p = records + 50 * r.begin();
        for (std::size_t i = r.begin(); i != r.end() && ok; ++i, p += 50) {
          for (int k = 0; k < 9; ++k) {
            ok = ok && std::isfinite(read_f32_le(p + 12 + 4 * k));
          }
        }
        return ok;
      },
      std::logical_and<>());
  if (!all_finite) {
    // Dropping the weld makes every later add return at once, so this first error is the one that
    // finish reports.
    error_ = MeshError{MeshError::Format{kNonFinite}};
    weld_.reset();
    return;
  }
  // The first corner lies 12 bytes into the record, past the normal; 50 is the distance to the
  // same corner of the next record.
  weld_->add(FloatCornerRecords{records + 12, count, 50});
}

MeshResult<SolidMesh> BinaryStlWeld::finish() && {
  if (error_) {
    return std::unexpected(std::move(*error_));
  }
  if (!weld_) {
    return std::unexpected(MeshError{
        MeshError::File{fmt::format("binární STL je kratší než hlavička ({} z 84 bajtů)", header_size_)}});
  }
  // The last partial batch is welded here; bytes short of a full record are left out by the
  // division. This add can fail too, hence the second look at error_.
  add(pending_.data(), pending_.size() / 50);
  std::vector<std::uint8_t>().swap(pending_);
  if (error_) {
    return std::unexpected(std::move(*error_));
  }
  return std::move(*weld_).finish();
}

MeshResult<SolidMesh> stl_welded(std::span<const std::uint8_t> bytes) {
  if (is_binary_size(bytes)) {
    BinaryStlWeld weld;
    weld.take(bytes);
    return std::move(weld).finish();
  }
  // The finiteness is checked here and not by the reader: it is a format error, not a file one.
  auto stl = parse_stl(bytes);
  if (!stl) {
    return std::unexpected(MeshError{MeshError::File{std::move(stl.error())}});
  }
  std::vector<Vec3> pos;
  pos.reserve(stl->vertices.size());
  for (const auto& v : stl->vertices) {
    if (!finite(v)) {
      return std::unexpected(MeshError{MeshError::Format{kNonFinite}});
    }
    pos.push_back({v[0], v[1], v[2]});
  }
  decltype(stl->vertices)().swap(stl->vertices);
  return weld_indexed(std::move(pos), std::move(stl->faces));
}

MeshResult<MeshBody> stl_to_mesh_body(std::span<const std::uint8_t> bytes) {
  return mesh_body_from_welded(stl_welded(bytes));
}

std::vector<StlTriangle> mesh_gather_triangle_vertices(const MeshGL64& mesh) {
  std::vector<StlTriangle> out;
  const std::size_t n = mesh.num_prop;
  out.reserve(mesh.tri_verts.size() / 3);
  for (std::size_t i = 0; i + 3 <= mesh.tri_verts.size(); i += 3) {
    Vec3 c[3];
    for (int k = 0; k < 3; ++k) {
      const double* p = mesh.vert_properties.data() + mesh.tri_verts[i + k] * n;
      c[k] = {p[0], p[1], p[2]};
    }
    Vec3 e1 = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
    Vec3 e2 = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    Vec3 nr = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double l2 = nr[0] * nr[0] + nr[1] * nr[1] + nr[2] * nr[2];
    // A triangle without area keeps a zero normal instead of dividing by zero. Corners (0,0,0),
    // (2,0,0), (0,2,0) give the cross product (0,0,4), length 4, and so the normal (0,0,1).
    if (l2 != 0) {
      double l = std::sqrt(l2);
      nr = {nr[0] / l, nr[1] / l, nr[2] / l};
    }
    StlTriangle t{};
    for (int k = 0; k < 3; ++k) {
      t[k] = static_cast<float>(nr[k]);
      for (int j = 0; j < 3; ++j) {
        // Slots 0 to 2 hold the normal, so the z of corner 1 goes to 3 + 3 + 2 = 8.
        t[3 + 3 * j + k] = static_cast<float>(c[j][k]);
      }
    }
    out.push_back(t);
  }
  return out;
}

std::vector<StlTriangle> mesh_body_stl_triangles(const MeshBody& body) {
  return mesh_gather_triangle_vertices(get_meshgl64(mesh_simplify(body.solid, 1e-4)));
}

// The zero fill supplies the 80 header bytes and the last two bytes of each record, so only the
// count and the twelve floats are written. Two triangles take 184 bytes, the size by which
// stl_binary_by_size recognises the file.
std::string stl_binary_bytes(std::span<const StlTriangle> triangles) {
  std::string out(84 + 50 * triangles.size(), '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
      out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
  };
  put32(80, static_cast<std::uint32_t>(triangles.size()));
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    for (int k = 0; k < 12; ++k) {
      put32(84 + 50 * i + 4 * k, std::bit_cast<std::uint32_t>(triangles[i][k]));
    }
  }
  return out;
}

MeshResult<void> write_stl(const std::filesystem::path& path, std::span<const StlTriangle> triangles) {
  auto r = write_file_replacing(path, stl_binary_bytes(triangles));
  if (!r) {
    return std::unexpected(MeshError{MeshError::File{std::move(r.error())}});
  }
  return {};
}

} // namespace kovra::mesh
