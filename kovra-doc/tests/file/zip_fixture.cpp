/*
 * Turns test contents into bytes, packs them with libzip into an archive held in memory, and lets
 * a test store it on disk, list it with the unzip tool, falsify its size fields or open it as a
 * document. The byte patching rests on the little-endian 32-bit accessors and on the fixed field
 * offsets of the zip headers. Helpers that report a problem themselves use ADD_FAILURE, which does
 * not stop the caller: the test runs on with a null document or with unchanged bytes.
 */
#include "kovra-doc/tests/file/zip_fixture.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc::test {

namespace fs = std::filesystem;
FileBytes bytes_of(std::string_view text) {
  return FileBytes(text.begin(), text.end());
}

std::string text_of(const FileBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The digit repeated sixteen times stands where a content key would, so 'a' gives
// "stl/aaaaaaaaaaaaaaaa.stl".
std::string stl_key(char digit) {
  return "stl/" + std::string(16, digit) + ".stl";
}

StepKind import_stl(std::string key) {
  return ImportStl{FileKey{std::move(key)}, Unit::mm, {}};
}

TempDir::TempDir() {
  // The process id keeps parallel test runs apart, the clock ticks keep folders within one process
  // apart.
  path = fs::temp_directory_path() / fmt::format("kovra-file-test-{}-{}", ::getpid(),
                                                 std::chrono::steady_clock::now().time_since_epoch().count());
  fs::create_directories(path);
}
TempDir::~TempDir() {
  // The overload taking an error code reports a failed removal there instead of throwing, which
  // inside a destructor would end the program.
  std::error_code e;
  fs::remove_all(path, e);
}

void write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

FileBytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return FileBytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> regular_files_under(const fs::path& folder) {
  std::vector<fs::path> out;
  // The iteration order is unspecified, so callers should not compare the result with a fixed
  // sequence. A missing folder throws.
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file())
      out.push_back(item.path());
  return out;
}

std::vector<std::string> unzip_names(const fs::path& p) {
  std::vector<std::string> names;
  const std::string cmd = fmt::format("unzip -Z1 '{}'", p.string());
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe)
    return names;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe)) {
    std::string s(line.data());
    // fgets keeps the line end, which would otherwise become part of the name.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
    names.push_back(s);
  }
  ::pclose(pipe);
  return names;
}

FileBytes make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The open archive takes over one reference to the source and releases it on close or discard.
  // This extra one keeps the buffer alive so that the finished bytes can be read back.
  zip_source_keep(mem);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    // The last argument 0 leaves the content with the caller. libzip reads it only in zip_close,
    // so the entries must live until then.
    zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
    const zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);
  }
  if (entries.empty()) {
    // libzip writes nothing for an empty archive; the bare end record is an empty zip.
    zip_discard(za);
    zip_source_free(mem);
    zip_error_fini(&error);
    // All counts, sizes and offsets stay zero, as does the comment length; only the four signature
    // bytes need setting.
    FileBytes eocd(22, 0);
    eocd[0] = 0x50;
    eocd[1] = 0x4b;
    eocd[2] = 0x05;
    eocd[3] = 0x06;
    return eocd;
  }
  // Deflates the entries and writes the archive into mem, so it has to come before the buffer is
  // opened for reading.
  zip_close(za);
  zip_source_open(mem);
  zip_source_seek(mem, 0, SEEK_END);
  const auto size = static_cast<std::size_t>(zip_source_tell(mem));
  zip_source_seek(mem, 0, SEEK_SET);
  FileBytes out(size);
  zip_source_read(mem, out.data(), size);
  zip_source_close(mem);
  zip_source_free(mem);
  zip_error_fini(&error);
  return out;
}

// Lowest byte first: 50 4b 01 02 reads as 0x02014b50. The caller makes sure that four bytes exist
// from `at` on.
std::uint32_t get32(const FileBytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void put32(FileBytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void patch_uncompressed_size(FileBytes& b, std::string_view name, std::uint32_t size) {
  // Records vary in length, so every byte position is tried for the central directory signature;
  // 46 is the size of a record's fixed part, which the name follows.
  for (std::size_t at = 0; at + 46 <= b.size(); ++at) {
    if (get32(b, at) != 0x02014b50)
      continue;
    const std::size_t name_len = b[at + 28] | static_cast<std::size_t>(b[at + 29]) << 8;
    if (std::string_view(reinterpret_cast<const char*>(b.data() + at + 46), name_len) != name)
      continue;
    put32(b, at + 24, size);
    // The record's field at 42 holds the offset of the local header, whose own uncompressed size
    // is at 22. The offset counts from the start of the archive, so b must begin with it.
    put32(b, get32(b, at + 42) + 22, size);
    return;
  }
  ADD_FAILURE() << "no entry " << name;
}

std::unique_ptr<Document> open_or_fail(const FileBytes& bytes) {
  auto doc = open_document(bytes, std::make_unique<FakeEvaluator>());
  if (!doc) {
    ADD_FAILURE() << doc.error();
    return nullptr;
  }
  return std::move(*doc);
}

std::unique_ptr<Document> sample_document() {
  // The keys first appear in the order b, a, c, which differs from their sorted order, and steps 2
  // and 4 share b. Step 5 names c, for which no file is stored.
  Recipe r = make_recipe({make_step(1, test::sketch_kind(), "Skica"), make_step(2, import_stl(stl_key('b'))),
                          make_step(3, import_stl(stl_key('a'))), make_step(4, import_stl(stl_key('b'))),
                          make_step(5, import_stl(stl_key('c'))), make_step(6, test::box_kind("20"))},
                         {test::mm_param("a", "5")});
  FileStore files;
  files.emplace(stl_key('a'), std::make_shared<const StoredFile>(bytes_of("solid a\nendsolid a\n")));
  files.emplace(stl_key('b'), std::make_shared<const StoredFile>(bytes_of("solid b\nendsolid b\n")));
  // The opposite case to c: a stored file that no step names.
  files.emplace(stl_key('d'), std::make_shared<const StoredFile>(bytes_of("never referenced")));
  return doc_from_parts(std::move(r), std::move(files), std::make_unique<FakeEvaluator>(), {});
}

} // namespace kovra::doc::test
