#include "kovra-doc/src/doc_zip.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <span>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <zip.h>

#include "kovra-core/src/thread.hpp"
#include "kovra-core/src/unpack_budget.hpp"
#include "kovra-doc/src/doc_file.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/write/writers_file.hpp"

namespace kovra::doc {

namespace {

constexpr std::string_view kNotADocumentText =
    "soubor není dokument Kovru nebo je poškozený (STL, 3MF a STEP otevřete stejně, podle přípony)";
constexpr std::string_view kDocJsonName = "document.json";
constexpr std::string_view kCacheIndexName = "cache/index.json";
// DOS date 1980-01-01 (year 0 from 1980, month 1, day 1), time 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kDeflateLevel = 6;

std::string file_error(std::string_view detail) {
  return fmt::format("Chyba souboru: {}", detail);
}

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string mib_text(std::uint64_t bytes) {
  if (bytes % (std::uint64_t{1} << 30) == 0)
    return fmt::format("{} GiB", bytes >> 30);
  return fmt::format("{} MiB", bytes >> 20);
}

// A name that an unpacking tool could take for a path outside its folder.
bool is_unsafe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/')
    return true;
  for (char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20)
      return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..")
      return true;
    start = end + 1;
  }
  return false;
}

// Archive writer over a growable in-memory buffer. The bytes of every entry must stay alive
// until the archive is finished, so the writer keeps them.
class ZipWriter {
public:
  ZipWriter() {
    zip_error_t error;
    zip_error_init(&error);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer_) {
      error_ = zip_error_strerror(&error);
      zip_error_fini(&error);
      return;
    }
    zip_source_keep(buffer_);
    archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
    if (!archive_)
      error_ = zip_error_strerror(&error);
    zip_error_fini(&error);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter() {
    if (archive_)
      zip_discard(archive_);
    if (buffer_)
      zip_source_free(buffer_);
  }

  [[nodiscard]] std::expected<void, std::string> add(std::string_view name,
                                                     std::span<const std::uint8_t> bytes) {
    if (!archive_)
      return std::unexpected(file_error(error_));
    zip_source_t* src = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (!src)
      return std::unexpected(file_error(zip_strerror(archive_)));
    const std::string name_text(name);
    const zip_int64_t index = zip_file_add(archive_, name_text.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      return std::unexpected(file_error(zip_strerror(archive_)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(archive_, i, kDosTime, kDosDate, 0) != 0)
      return std::unexpected(file_error(zip_strerror(archive_)));
    return {};
  }

  [[nodiscard]] std::expected<void, std::string> add_kept(std::string_view name, std::string text) {
    kept_.push_back(std::move(text));
    const std::string& t = kept_.back();
    return add(name, std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  }

  [[nodiscard]] std::expected<void, std::string> add_kept(std::string_view name, FileBytes bytes) {
    kept_bytes_.push_back(std::move(bytes));
    return add(name, kept_bytes_.back());
  }

  // The central directory, then the whole buffer.
  [[nodiscard]] std::expected<FileBytes, std::string> finish() {
    if (!archive_)
      return std::unexpected(file_error(error_));
    if (zip_close(archive_) != 0)
      return std::unexpected(file_error(zip_strerror(archive_)));
    archive_ = nullptr;
    if (zip_source_open(buffer_) != 0)
      return std::unexpected(file_error(zip_error_strerror(zip_source_error(buffer_))));
    FileBytes out;
    std::string failure;
    if (zip_source_seek(buffer_, 0, SEEK_END) != 0) {
      failure = zip_error_strerror(zip_source_error(buffer_));
    } else {
      const zip_int64_t size = zip_source_tell(buffer_);
      if (size < 0 || zip_source_seek(buffer_, 0, SEEK_SET) != 0) {
        failure = zip_error_strerror(zip_source_error(buffer_));
      } else {
        out.resize(static_cast<std::size_t>(size));
        if (zip_source_read(buffer_, out.data(), out.size()) != size)
          failure = zip_error_strerror(zip_source_error(buffer_));
      }
    }
    zip_source_close(buffer_);
    if (!failure.empty())
      return std::unexpected(file_error(failure));
    return out;
  }

private:
  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  std::string error_;
  std::deque<std::string> kept_;
  std::deque<FileBytes> kept_bytes_;
};

std::string_view as_text(const FileBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every entry name is safe and the declared sizes stay within the caps.
std::expected<void, std::string> check_archive(const OpenedZip& archive) {
  zip_t* za = archive.handle();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0)
      return std::unexpected(file_error(zip_strerror(za)));
    const std::string_view name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
    if (is_unsafe_entry_name(name))
      return std::unexpected(
          file_error(fmt::format("archiv obsahuje položku s nepřípustným jménem „{}“", name)));
    if (!(st.valid & ZIP_STAT_SIZE))
      continue;
    if (st.size > kZipEntrySizeLimit)
      return std::unexpected(file_error(
          fmt::format("položka „{}“ má po rozbalení víc než {}, archiv je nejspíš podvržený (zip bomba)",
                      name, mib_text(kZipEntrySizeLimit))));
    total += st.size;
    if (total > kZipTotalSizeLimit)
      return std::unexpected(
          file_error(fmt::format("archiv má po rozbalení víc než {}, je nejspíš podvržený (zip bomba)",
                                 mib_text(kZipTotalSizeLimit))));
  }
  return {};
}

// The file record from "document.json": parse, the product word, the version gate, the reader.
std::expected<DocFile, std::string> read_doc_file(const FileBytes& bytes) {
  auto tree = parse_doc_file_json_text(as_text(bytes));
  if (!tree)
    return std::unexpected(file_error(tree.error()));
  const nlohmann::json& value = *tree;
  const auto format = value.is_object() ? value.find("format") : value.end();
  if (!value.is_object() || format == value.end() || !format->is_string() ||
      format->get_ref<const std::string&>() != "kovra")
    return std::unexpected(std::string("Soubor není projekt Kovra"));
  if (const auto version = value.find("version"); version != value.end()) {
    std::optional<std::uint64_t> found;
    if (version->is_number_unsigned())
      found = version->get<std::uint64_t>();
    else if (version->is_number_integer() && version->get<std::int64_t>() >= 0)
      found = static_cast<std::uint64_t>(version->get<std::int64_t>());
    if (found && *found > kDocFormatVersion)
      return std::unexpected(fmt::format("Soubor je z novější verze Kovru (formát {}, tahle verze umí {})",
                                         *found, kDocFormatVersion));
  }
  auto file = json_value_to_doc_file(std::move(*tree));
  if (!file)
    return std::unexpected(map_reader_error(file.error()));
  if (auto ok = check_recipe(file->recipe); !ok)
    return std::unexpected(std::move(ok.error()));
  return file;
}

// What one open may still unpack; every entry read is charged its declared size first (its
// true size cannot exceed that: reading checks it).
using core::UnpackBudget;

std::string bomb_entry_text(std::string_view name, std::uint64_t limit) {
  return file_error(
      fmt::format("položka „{}“ má po rozbalení víc než {}, archiv je nejspíš podvržený (zip bomba)", name,
                  mib_text(limit)));
}

std::string bomb_archive_text() {
  return file_error("archiv se rozbalí na mnohonásobek své velikosti, je nejspíš podvržený (zip bomba)");
}

struct LocatedEntry {
  zip_uint64_t index = 0;
  std::uint64_t size = 0; // declared uncompressed size
};

// The entry of that exact name with its declared size; none when there is no such entry.
std::expected<std::optional<LocatedEntry>, std::string> locate_entry(const OpenedZip& archive,
                                                                     std::string_view name) {
  zip_t* za = archive.handle();
  const std::string name_text(name);
  const zip_int64_t index = zip_name_locate(za, name_text.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    if (zip_error_code_zip(zip_get_error(za)) == ZIP_ER_NOENT) {
      zip_error_clear(za);
      return std::optional<LocatedEntry>{};
    }
    return std::unexpected(file_error(zip_strerror(za)));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return std::unexpected(file_error(zip_strerror(za)));
  return std::optional<LocatedEntry>(LocatedEntry{i, st.size});
}

// The whole content of a located entry. The buffer is sized once from the declared size (the
// pages are only touched as data arrives, so a header that claims more than the entry holds
// costs address space, not memory) and never reallocated; unpacking more than declared fails.
std::expected<FileBytes, std::string> read_located(const OpenedZip& archive, const LocatedEntry& at,
                                                   std::string_view name) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  zip_t* za = archive.handle();
  zip_file_t* entry = zip_fopen_index(za, at.index, 0);
  if (!entry)
    return std::unexpected(file_error(zip_strerror(za)));
  const auto declared = static_cast<std::size_t>(at.size);
  FileBytes out;
  out.reserve(declared);
  std::string failure;
  while (out.size() < declared) {
    const std::size_t old = out.size();
    const std::size_t want = std::min(declared - old, kChunk);
    out.resize(old + want);
    const zip_int64_t n = zip_fread(entry, out.data() + old, want);
    if (n < 0) {
      failure = zip_file_strerror(entry);
      break;
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) {
      failure = fmt::format("položka „{}“ je kratší, než archiv uvádí", name);
      break;
    }
  }
  if (failure.empty()) {
    // Reading on to the end runs the checksum test and catches data beyond the declared size.
    std::array<std::uint8_t, 1> extra{};
    const zip_int64_t n = zip_fread(entry, extra.data(), extra.size());
    if (n < 0)
      failure = zip_file_strerror(entry);
    else if (n > 0)
      failure = fmt::format("položka „{}“ se rozbalí na víc bajtů, než archiv uvádí (zip bomba)", name);
  }
  zip_fclose(entry);
  if (!failure.empty())
    return std::unexpected(file_error(failure));
  return out;
}

// An entry that the open needs whole: larger than `limit` or than what is left of the budget
// fails the open.
std::expected<std::optional<FileBytes>, std::string> read_needed_entry(const OpenedZip& archive,
                                                                       std::string_view name,
                                                                       std::uint64_t limit,
                                                                       UnpackBudget& budget) {
  auto at = locate_entry(archive, name);
  if (!at)
    return std::unexpected(std::move(at.error()));
  if (!*at)
    return std::optional<FileBytes>{};
  if ((*at)->size > limit)
    return std::unexpected(bomb_entry_text(name, limit));
  if (!budget.take((*at)->size))
    return std::unexpected(bomb_archive_text());
  auto bytes = read_located(archive, **at, name);
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  return std::optional<FileBytes>(std::move(*bytes));
}

struct PendingEntry {
  std::string name;
  LocatedEntry at;
};

// Below this many declared bytes a batch is unpacked on the calling thread: opening the archive
// again on other threads would cost more than it saves.
constexpr std::uint64_t kSideBySideUnpackBytes = std::uint64_t{1} << 20;

// The contents of the pending entries, in their order, unpacked side by side: each helper thread
// reads through an archive of its own over the same bytes (one archive must not be read from two
// threads), the calling thread through `archive`. Larger entries are taken first. An entry that
// does not unpack gives its error in its slot, exactly as reading it alone does.
std::vector<std::expected<FileBytes, std::string>> read_entries(const OpenedZip& archive,
                                                                std::span<const std::uint8_t> bytes,
                                                                const std::vector<PendingEntry>& pending) {
  std::vector<std::expected<FileBytes, std::string>> out(pending.size());
  std::vector<std::size_t> sizes(pending.size());
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    sizes[i] = static_cast<std::size_t>(pending[i].at.size);
    declared += pending[i].at.size;
  }
  // The helpers' archives are opened here, one after another: opening converts the entries'
  // times with the C library's local-time functions, whose shared state is guarded by a lock
  // that the thread sanitizer cannot see. Should the bytes not open again, fewer threads read.
  std::vector<OpenedZip> own;
  if (declared >= kSideBySideUnpackBytes) {
    const std::size_t threads = std::min<std::size_t>(pending.size(), std::thread::hardware_concurrency());
    for (std::size_t i = 1; i < threads; ++i) {
      auto opened = OpenedZip::open(bytes);
      if (!opened)
        break;
      own.push_back(std::move(*opened));
    }
  }
  core::share_out_largest_first(sizes, 1 + own.size(), [&](std::size_t worker, std::size_t i) {
    out[i] = read_located(worker == 0 ? archive : own[worker - 1], pending[i].at, pending[i].name);
  });
  return out;
}

// The cached outputs named by "cache/index.json"; a missing or unreadable index gives none.
// Each archive entry is unpacked and decoded at most once, however many index entries name it,
// and one larger than a cached output can be (or than the budget has left) is left out like an
// output the evaluator declines: the cache only spares evaluations. Entries go to the evaluator
// in batches, so that it can decode them side by side; a batch holds at most
// kCacheDecodeBatchBytes of unpacked entries (or one larger entry), which bounds what is held at
// once beyond the decoded outputs.
std::expected<StepCache, std::string> read_cache(const OpenedZip& archive,
                                                 std::span<const std::uint8_t> bytes,
                                                 StepEvaluator& evaluator, UnpackBudget& budget) {
  StepCache cache;
  auto index_bytes = read_needed_entry(archive, kCacheIndexName, kDocJsonSizeLimit, budget);
  if (!index_bytes)
    return std::unexpected(std::move(index_bytes.error()));
  if (!*index_bytes)
    return cache;
  auto index = cache_index_from_bytes(as_text(**index_bytes));
  index_bytes->reset();
  if (!index)
    return cache;
  std::map<std::string, COutPtr, std::less<>> decoded; // none held: absent, too large or declined
  std::vector<PendingEntry> pending;
  std::uint64_t pending_bytes = 0;
  // Unpacks the pending entries and hands them to the evaluator. The first entry in the index's
  // order that does not unpack fails the open, as when they were read one after another.
  const auto decode_pending = [&]() -> std::expected<void, std::string> {
    if (pending.empty())
      return {};
    auto contents = read_entries(archive, bytes, pending);
    for (auto& content : contents)
      if (!content)
        return std::unexpected(std::move(content.error()));
    std::vector<std::span<const std::uint8_t>> entries;
    entries.reserve(contents.size());
    for (const auto& content : contents)
      entries.emplace_back(*content);
    auto outputs = evaluator_load_outputs(evaluator, entries);
    for (std::size_t i = 0; i < pending.size(); ++i)
      if (i < outputs.size() && outputs[i] && *outputs[i])
        decoded[pending[i].name] = std::move(*outputs[i]);
    pending.clear();
    pending_bytes = 0;
    return {};
  };
  for (const auto& entry : *index) {
    if (!parse_fingerprint_hex(entry.fp) || decoded.contains(entry.file))
      continue;
    decoded.emplace(entry.file, nullptr);
    auto at = locate_entry(archive, entry.file);
    if (!at)
      return std::unexpected(std::move(at.error()));
    if (!*at || (*at)->size > kCacheEntrySizeLimit || !budget.take((*at)->size))
      continue;
    pending_bytes += (*at)->size;
    pending.push_back(PendingEntry{entry.file, **at});
    if (pending_bytes >= kCacheDecodeBatchBytes)
      if (auto ok = decode_pending(); !ok)
        return std::unexpected(std::move(ok.error()));
  }
  if (auto ok = decode_pending(); !ok)
    return std::unexpected(std::move(ok.error()));
  for (auto& entry : *index) {
    const auto fp = parse_fingerprint_hex(entry.fp);
    if (!fp)
      continue;
    const auto seen = decoded.find(entry.file);
    if (seen == decoded.end() || !seen->second)
      continue;
    cache.insert_or_assign(*fp, StepCacheEntry{std::move(entry.warnings), seen->second, 0});
  }
  return cache;
}

} // namespace

std::uint32_t doc_file_version(const Recipe& recipe) {
  if (!recipe.materials.empty() || !recipe.appearances.empty() || !recipe.face_appearances.empty())
    return 8;
  if (!recipe.grounded.empty())
    return 7;
  for (const Step& step : recipe.steps)
    if (std::holds_alternative<Joint>(step.kind))
      return 7;
  return 6;
}

std::string fingerprint_hex(std::uint64_t fp) {
  return fmt::format("{:016x}", fp);
}

std::string cache_entry_name(std::uint64_t fp) {
  return fmt::format("cache/{:016x}.bin", fp);
}

std::optional<std::uint64_t> parse_fingerprint_hex(std::string_view text) {
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    if (value >> 60)
      return std::nullopt;
    value = (value << 4) | digit;
  }
  return value;
}

bool is_embedded_file_key(std::string_view key) {
  constexpr std::string_view prefix = "stl/";
  constexpr std::string_view suffix = ".stl";
  if (key.size() != prefix.size() + 16 + suffix.size() || !key.starts_with(prefix) || !key.ends_with(suffix))
    return false;
  for (char c : key.substr(prefix.size(), 16))
    if (!is_lower_hex(c))
      return false;
  return true;
}

bool is_plain_entry_name(std::string_view name) {
  return !is_unsafe_entry_name(name);
}

std::expected<FileBytes, std::string> save_document(Document& doc, std::uint32_t saves) {
  // While a job runs the step cache travels with the worker: saving now would silently write a
  // file without cached outputs, so the job's results come first.
  doc_wait_recompute(doc);
  DocFile file;
  file.format = "kovra";
  file.recipe = doc_committed_recipe(doc);
  file.version = doc_file_version(file.recipe);
  file.saves = saves;

  std::string doc_json;
  try {
    doc_json = doc_file_pretty_text(file);
  } catch (const std::exception& e) {
    return std::unexpected(file_error(e.what()));
  }

  ZipWriter writer;
  if (auto ok = writer.add_kept(kDocJsonName, std::move(doc_json)); !ok)
    return std::unexpected(std::move(ok.error()));

  // The store's buffers are immutable and shared, so they are added without a copy.
  const CollectedRefs refs = recipe_collect_refs(file.recipe);
  for (const std::string& name : refs.file_names()) {
    // A name that cannot stand in an archive would make the file unopenable: left out.
    const auto it = doc.files.find(name);
    if (it == doc.files.end() || !it->second || !is_plain_entry_name(name))
      continue;
    if (auto ok = writer.add(name, *it->second); !ok)
      return std::unexpected(std::move(ok.error()));
  }

  std::vector<CacheIndexEntry> index;
  for (const auto& [step, fp] : doc.step_fingerprints) {
    const auto entry = doc.step_cache.find(fp);
    if (entry == doc.step_cache.end())
      continue;
    const auto* out = std::get_if<COutPtr>(&entry->second.outcome);
    if (!out || !*out)
      continue;
    auto encoded = evaluator_store_output(*doc.evaluator, *out);
    if (!encoded)
      continue;
    std::string name = cache_entry_name(fp);
    if (auto ok = writer.add_kept(name, std::move(*encoded)); !ok)
      return std::unexpected(std::move(ok.error()));
    index.push_back(CacheIndexEntry{step, fingerprint_hex(fp), entry->second.warnings, std::move(name)});
  }

  std::string index_json;
  try {
    index_json = cache_index_pretty_text(index);
  } catch (const std::exception& e) {
    return std::unexpected(file_error(e.what()));
  }
  if (auto ok = writer.add_kept(kCacheIndexName, std::move(index_json)); !ok)
    return std::unexpected(std::move(ok.error()));
  return writer.finish();
}

std::expected<FileBytes, std::string> save_document_snapshot(Document& doc) {
  return save_document(doc, doc.saves);
}

std::expected<std::unique_ptr<Document>, std::string>
open_document(std::span<const std::uint8_t> bytes, std::unique_ptr<StepEvaluator> evaluator,
              std::optional<std::shared_ptr<const RecomputeHook>> hook) {
  auto archive = OpenedZip::open(bytes);
  if (!archive)
    return std::unexpected(std::move(archive.error()));
  if (auto ok = check_archive(*archive); !ok)
    return std::unexpected(std::move(ok.error()));

  auto budget = UnpackBudget::for_archive(bytes.size());
  auto doc_json = read_needed_entry(*archive, kDocJsonName, kDocJsonSizeLimit, budget);
  if (!doc_json)
    return std::unexpected(std::move(doc_json.error()));
  if (!*doc_json)
    return std::unexpected(std::string("V souboru chybí document.json"));
  auto file = read_doc_file(**doc_json);
  if (!file)
    return std::unexpected(std::move(file.error()));
  doc_json->reset();

  // Every plain entry name is read; a name that could not stand in an archive cannot be in
  // this one either, and leaving it out keeps the next save free of it.
  FileStore files;
  const CollectedRefs refs = recipe_collect_refs(file->recipe);
  for (const std::string& name : refs.file_names()) {
    if (!is_plain_entry_name(name))
      continue;
    auto content = read_needed_entry(*archive, name, kEmbeddedFileSizeLimit, budget);
    if (!content)
      return std::unexpected(std::move(content.error()));
    if (*content)
      files.emplace(name, std::make_shared<const FileBytes>(std::move(**content)));
  }

  auto cache = read_cache(*archive, bytes, *evaluator, budget);
  if (!cache)
    return std::unexpected(std::move(cache.error()));

  auto doc = doc_from_parts(std::move(file->recipe), std::move(files), std::move(evaluator),
                            std::move(*cache), std::move(hook));
  doc->saves = file->saves;
  return doc;
}

// Archive reading ---------------------------------------------------------------------------------

std::expected<OpenedZip, std::string> OpenedZip::open(std::span<const std::uint8_t> bytes) {
  // The library takes no bytes for an empty archive; an empty file is no document all the same.
  if (bytes.empty())
    return std::unexpected(std::string(kNotADocumentText));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return std::unexpected(std::string(kNotADocumentText));
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (!za) {
    zip_source_free(src);
    return std::unexpected(std::string(kNotADocumentText));
  }
  return OpenedZip(za);
}

OpenedZip::OpenedZip(OpenedZip&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}

OpenedZip& OpenedZip::operator=(OpenedZip&& other) noexcept {
  if (this != &other) {
    if (archive_)
      zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
  }
  return *this;
}

OpenedZip::~OpenedZip() {
  if (archive_)
    zip_discard(archive_);
}

std::vector<std::string> zip_entry_names(const OpenedZip& archive) {
  std::vector<std::string> names;
  const zip_int64_t n = zip_get_num_entries(archive.handle(), 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(archive.handle(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
      names.emplace_back(name);
  return names;
}

std::expected<std::optional<FileBytes>, std::string>
read_zip_entry(const OpenedZip& archive, std::string_view name, std::uint64_t limit) {
  auto at = locate_entry(archive, name);
  if (!at)
    return std::unexpected(std::move(at.error()));
  if (!*at)
    return std::optional<FileBytes>{};
  if ((*at)->size > limit)
    return std::unexpected(bomb_entry_text(name, limit));
  auto bytes = read_located(archive, **at, name);
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  return std::optional<FileBytes>(std::move(*bytes));
}

std::string map_reader_error(std::string_view reader_error) {
  return open_failure_text(reader_error);
}

// Renaming ----------------------------------------------------------------------------------------

namespace {

std::error_code fsync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0)
    return {errno, std::generic_category()};
  std::error_code result;
  if (::fsync(fd) != 0)
    result = {errno, std::generic_category()};
  ::close(fd);
  return result;
}

bool is_target_in_use(const std::error_code& e) {
  return e == std::errc::permission_denied || e == std::errc::operation_not_permitted ||
         e == std::errc::device_or_resource_busy;
}

} // namespace

std::expected<RenameDone, std::error_code> rename_with_retry(const std::filesystem::path& source,
                                                             const std::filesystem::path& target) {
  return rename_with_retry(source, target,
                           [](const std::filesystem::path& from, const std::filesystem::path& to) {
                             std::error_code e;
                             std::filesystem::rename(from, to, e);
                             return e;
                           });
}

std::expected<RenameDone, std::error_code> rename_with_retry(const std::filesystem::path& source,
                                                             const std::filesystem::path& target,
                                                             const RenameAttempt& attempt) {
  using namespace std::chrono_literals;
  static constexpr std::array<std::chrono::milliseconds, 6> kWaits = {10ms, 30ms, 60ms, 120ms, 250ms, 500ms};

  if (auto e = fsync_path(source, O_RDONLY))
    return std::unexpected(e);
  std::error_code last;
  for (std::size_t i = 0;; ++i) {
    last = attempt(source, target);
    if (!last)
      break;
    if (i == kWaits.size() || !is_target_in_use(last))
      return std::unexpected(last);
    std::this_thread::sleep_for(kWaits[i]);
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty())
    folder = ".";
  // The new file is in place whatever the flush says: a failure here is only a warning.
  return RenameDone{fsync_path(folder, O_RDONLY | O_DIRECTORY)};
}

} // namespace kovra::doc
