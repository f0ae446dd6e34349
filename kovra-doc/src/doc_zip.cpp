#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/doc_read.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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
#include "kovra-core/src/zip_writer.hpp"
#include "kovra-doc/src/doc_file.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/step_packer.hpp"
#include "kovra-doc/src/write/writers_file.hpp"

namespace kovra::doc {

using core::pack_file_entry;
using core::packed_from_archive;
using core::PackedPtr;
using core::write_zip;
using core::ZipItem;

namespace {

constexpr std::string_view kNotADocumentText =
    "soubor není dokument Kovru nebo je poškozený (STL, 3MF a STEP otevřete stejně, podle přípony)";
constexpr std::string_view kDocJsonName = "document.json";
// How much of document.json's text is written before it goes to the packer.
constexpr std::size_t kDocJsonChunkBytes = std::size_t{64} << 10;
constexpr std::string_view kCacheIndexName = "cache/index.json";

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

// The file record from "document.json": parse (the steps read as they are parsed), the product
// word, the version gate, the reader. The text goes once it is parsed.
std::expected<DocFile, std::string> read_doc_file(FileBytes&& bytes) {
  auto tree = parse_doc_file_tree(as_text(bytes));
  FileBytes().swap(bytes);
  if (!tree)
    return std::unexpected(file_error(tree.error()));
  const nlohmann::json& value = tree->value;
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

// The next bytes of an entry being unpacked into `into`, or the error text of an entry that fails
// or ends before the size its header declares.
std::expected<std::size_t, std::string> unpack_chunk(zip_file_t* entry, std::span<std::uint8_t> into,
                                                     std::string_view name) {
  const zip_int64_t n = zip_fread(entry, into.data(), into.size());
  if (n < 0)
    return std::unexpected(std::string(zip_file_strerror(entry)));
  if (n == 0)
    return std::unexpected(fmt::format("položka „{}“ je kratší, než archiv uvádí", name));
  return static_cast<std::size_t>(n);
}

// Reading on to the end runs the checksum test and catches data beyond the declared size.
std::string unpack_rest(zip_file_t* entry, std::string_view name) {
  std::array<std::uint8_t, 1> extra{};
  const zip_int64_t n = zip_fread(entry, extra.data(), extra.size());
  if (n < 0)
    return zip_file_strerror(entry);
  if (n > 0)
    return fmt::format("položka „{}“ se rozbalí na víc bajtů, než archiv uvádí (zip bomba)", name);
  return {};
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
    const auto n = unpack_chunk(entry, std::span(out).subspan(old, want), name);
    if (!n) {
      failure = std::move(n.error());
      break;
    }
    out.resize(old + *n);
  }
  if (failure.empty())
    failure = unpack_rest(entry, name);
  zip_fclose(entry);
  if (!failure.empty())
    return std::unexpected(file_error(failure));
  return out;
}

// The same unpacked straight into a stored file: a large one goes to its copy on disk chunk by chunk
// and is never whole in memory.
std::expected<std::shared_ptr<const StoredFile>, std::string>
read_located_stored(const OpenedZip& archive, const LocatedEntry& at, std::string_view name,
                    const std::filesystem::path& folder) {
  zip_t* za = archive.handle();
  zip_file_t* entry = zip_fopen_index(za, at.index, 0);
  if (!entry)
    return std::unexpected(file_error(zip_strerror(za)));
  bool unpack_failed = false;
  auto stored = StoredFile::from_chunks(
      at.size,
      [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, std::string> {
        auto n = unpack_chunk(entry, into, name);
        unpack_failed = !n;
        return n;
      },
      folder);
  std::string failure;
  if (!stored)
    failure = std::move(stored.error());
  else
    failure = unpack_rest(entry, name);
  zip_fclose(entry);
  if (!failure.empty())
    return std::unexpected(unpack_failed || stored ? file_error(failure) : failure);
  return std::move(*stored);
}

// The stored bytes of a large entry into a copy that `copies` makes, chunk by chunk, so that they
// are never whole in memory; none when no copy can be made or written, or the entry cannot be read.
std::shared_ptr<const core::PackedCopy> read_packed_to_copy(zip_t* za, const LocatedEntry& at,
                                                            std::uint64_t stored_size,
                                                            const core::PackedCopyMaker& copies) {
  auto copy = copies();
  if (!copy || !*copy)
    return nullptr;
  zip_file_t* entry = zip_fopen_index(za, at.index, ZIP_FL_COMPRESSED);
  if (!entry)
    return nullptr;
  bool whole = false;
  try {
    FileBytes chunk(std::size_t{1} << 20);
    std::uint64_t got = 0;
    while (got < stored_size) {
      const zip_int64_t n =
          zip_fread(entry, chunk.data(), std::min<std::uint64_t>(chunk.size(), stored_size - got));
      if (n <= 0 || !(*copy)->append(std::span(chunk).first(static_cast<std::size_t>(n))))
        break;
      got += static_cast<std::size_t>(n);
    }
    whole = got == stored_size && (*copy)->finish();
  } catch (const std::bad_alloc&) {
  }
  zip_fclose(entry);
  return whole ? std::shared_ptr<const core::PackedCopy>(std::move(*copy)) : nullptr;
}

// The entry as the archive stores it, for the next save to write unchanged; none when it is
// encrypted, packed by a method this program does not write, or cannot be read. With `copies` a
// large one's stored bytes are kept in a copy (in memory when none can be made).
std::shared_ptr<PackedEntry> read_packed(const OpenedZip& archive, const LocatedEntry& at,
                                         const core::PackedCopyMaker& copies = {}) {
  zip_t* za = archive.handle();
  zip_stat_t st;
  zip_stat_init(&st);
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  if (zip_stat_index(za, at.index, 0, &st) != 0 || (st.valid & kNeeded) != kNeeded ||
      ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) ||
      (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) || st.size != at.size ||
      st.comp_size > st.size + (st.size >> 9) + 1024) // more than any deflater makes of that size
    return nullptr;
  if (copies && st.comp_size > core::kPackedCopyBytes)
    if (auto copy = read_packed_to_copy(za, at, st.comp_size, copies)) {
      auto packed = packed_from_archive(static_cast<std::uint16_t>(st.comp_method), st.crc, st.size, {});
      if (packed)
        packed->copy = std::move(copy);
      return packed;
    }
  zip_file_t* entry = zip_fopen_index(za, at.index, ZIP_FL_COMPRESSED);
  if (!entry)
    return nullptr;
  FileBytes stored;
  bool whole = false;
  try {
    stored.resize(static_cast<std::size_t>(st.comp_size));
    std::size_t got = 0;
    while (got < stored.size()) {
      const zip_int64_t n = zip_fread(entry, stored.data() + got, stored.size() - got);
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
    whole = got == stored.size();
  } catch (const std::bad_alloc&) {
  }
  zip_fclose(entry);
  if (!whole)
    return nullptr;
  return packed_from_archive(static_cast<std::uint16_t>(st.comp_method), st.crc, st.size, std::move(stored));
}

// The entry of that name checked against the caller's size cap and the archive's budget; none when
// the archive has no such entry.
std::expected<std::optional<LocatedEntry>, std::string> locate_needed_entry(const OpenedZip& archive,
                                                                            std::string_view name,
                                                                            std::uint64_t limit,
                                                                            UnpackBudget& budget) {
  auto at = locate_entry(archive, name);
  if (!at)
    return std::unexpected(std::move(at.error()));
  if (!*at)
    return std::optional<LocatedEntry>{};
  if ((*at)->size > limit)
    return std::unexpected(bomb_entry_text(name, limit));
  if (!budget.take((*at)->size))
    return std::unexpected(bomb_archive_text());
  return at;
}

// An entry that the open needs whole: larger than `limit` or than what is left of the budget
// fails the open.
std::expected<std::optional<FileBytes>, std::string> read_needed_entry(const OpenedZip& archive,
                                                                       std::string_view name,
                                                                       std::uint64_t limit,
                                                                       UnpackBudget& budget) {
  auto at = locate_needed_entry(archive, name, limit, budget);
  if (!at)
    return std::unexpected(std::move(at.error()));
  if (!*at)
    return std::optional<FileBytes>{};
  auto bytes = read_located(archive, **at, name);
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  return std::optional<FileBytes>(std::move(*bytes));
}

struct PendingEntry {
  std::string name;
  LocatedEntry at;
};

// An entry's content together with its form in the archive (none when that cannot be kept).
struct ReadEntry {
  FileBytes bytes;
  std::shared_ptr<PackedEntry> packed;
};

// Below this many declared bytes a batch is unpacked through the calling thread's archive alone:
// opening the archive again would cost more than it saves.
constexpr std::uint64_t kSideBySideUnpackBytes = std::uint64_t{1} << 20;

// The pending entries unpacked from several threads at once, each through an archive of its own
// over the same bytes (one archive must not be read from two threads at a time): worker w reads
// through archive w modulo their number, holding it while it reads. The helpers' archives are
// opened here, on the calling thread, one after another: opening converts the entries' times with
// the C library's local-time functions, whose shared state is guarded by a lock that the thread
// sanitizer cannot see. Should the bytes not open again, fewer archives serve. Each helper archive
// is paid for before any unpacking starts, so one is only opened for every kSideBySideUnpackBytes
// of declared bytes it can take over. An entry that does not unpack gives its error, exactly as
// reading it alone does.
class SideBySideReader {
public:
  SideBySideReader(const OpenedZip& archive, std::span<const std::uint8_t> bytes,
                   const std::vector<PendingEntry>& pending, const core::PackedCopyMaker& copies)
      : pending_(pending), copies_(copies) {
    std::uint64_t declared = 0;
    for (const PendingEntry& entry : pending)
      declared += entry.at.size;
    if (declared >= kSideBySideUnpackBytes) {
      const std::size_t count =
          std::min<std::size_t>({pending.size(), std::thread::hardware_concurrency(),
                                 static_cast<std::size_t>(declared / kSideBySideUnpackBytes)});
      for (std::size_t i = 1; i < count; ++i) {
        auto opened = OpenedZip::open(bytes);
        if (!opened)
          break;
        own_.push_back(std::move(*opened));
      }
    }
    archives_.push_back(&archive);
    for (const OpenedZip& opened : own_)
      archives_.push_back(&opened);
    locks_ = std::make_unique<std::mutex[]>(archives_.size());
  }

  std::expected<ReadEntry, std::string> read(std::size_t worker, std::size_t i) {
    const std::size_t which = worker % archives_.size();
    const std::scoped_lock lock(locks_[which]);
    const OpenedZip& from = *archives_[which];
    auto content = read_located(from, pending_[i].at, pending_[i].name);
    if (!content)
      return std::unexpected(std::move(content.error()));
    return ReadEntry{std::move(*content), read_packed(from, pending_[i].at, copies_)};
  }

private:
  const std::vector<PendingEntry>& pending_;
  const core::PackedCopyMaker& copies_;
  std::vector<OpenedZip> own_;
  std::vector<const OpenedZip*> archives_;
  std::unique_ptr<std::mutex[]> locks_;
};

// The cached outputs named by "cache/index.json"; a missing or unreadable index gives none.
// Each archive entry is unpacked and decoded at most once, however many index entries name it,
// and one larger than a cached output can be (or than the budget has left) is left out like an
// output the evaluator declines: the cache only spares evaluations. Entries go to the evaluator
// in batches, so that it can decode them side by side; a batch holds at most
// kCacheDecodeBatchBytes of unpacked entries (or one larger entry), which bounds what is held at
// once beyond the decoded outputs. With SolidChecks::later the entries are marked unchecked. The
// entries' stored forms are kept for the next save, a large one in a copy that `copies` makes.
std::expected<StepCache, std::string> read_cache(const OpenedZip& archive,
                                                 std::span<const std::uint8_t> bytes,
                                                 StepEvaluator& evaluator, UnpackBudget& budget,
                                                 SolidChecks checks, const core::PackedCopyMaker& copies) {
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
  // None held: absent, too large or declined. With each output the entry it was decoded from, as
  // the archive stores it.
  std::map<std::string, std::pair<COutPtr, PackedPtr>, std::less<>> decoded;
  std::vector<PendingEntry> pending;
  std::uint64_t pending_bytes = 0;
  // Unpacks the pending entries and hands them to the evaluator. The first entry in the index's
  // order that does not unpack fails the open, as when they were read one after another.
  const auto decode_pending = [&]() -> std::expected<void, std::string> {
    if (pending.empty())
      return {};
    // Each entry is decoded on the thread that unpacked it, as soon as it is unpacked, and its
    // bytes are let go once decoded.
    SideBySideReader reader(archive, bytes, pending, copies);
    std::vector<std::optional<std::string>> failures(pending.size());
    std::vector<std::shared_ptr<PackedEntry>> packed_forms(pending.size());
    std::vector<std::size_t> sizes(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
      sizes[i] = static_cast<std::size_t>(pending[i].at.size);
    auto outputs = evaluator_load_outputs(
        evaluator, sizes,
        [&](std::size_t worker, std::size_t i, const auto& use) {
          auto content = reader.read(worker, i);
          if (!content) {
            failures[i] = std::move(content.error());
            return;
          }
          packed_forms[i] = std::move(content->packed);
          use(content->bytes);
        },
        checks);
    for (auto& failure : failures)
      if (failure)
        return std::unexpected(std::move(*failure));
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (i >= outputs.size() || !outputs[i] || !*outputs[i])
        continue;
      auto& packed = packed_forms[i];
      if (packed) {
        packed->made_from = *outputs[i];
        packed->revision = evaluator_output_revision(evaluator, *outputs[i]);
      }
      decoded[pending[i].name] = {std::move(*outputs[i]), std::move(packed)};
    }
    pending.clear();
    pending_bytes = 0;
    return {};
  };
  for (const auto& entry : *index) {
    if (!parse_fingerprint_hex(entry.fp) || decoded.contains(entry.file))
      continue;
    decoded.emplace(entry.file, std::pair<COutPtr, PackedPtr>{});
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
    if (seen == decoded.end() || !seen->second.first)
      continue;
    cache.insert_or_assign(*fp, StepCacheEntry{std::move(entry.warnings), seen->second.first, 0,
                                               seen->second.second, nullptr, checks == SolidChecks::later});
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

namespace {

// The stored form of an output whose encoding `finish` writes, packed as it is written: the
// encoding is never held whole, and one that grows past what an opened file's cache entry may
// hold is given up as soon as it does (a form with `passed_limit`, which no file gets). Null when
// the encoding was not finished (the output turned out not to be cacheable, `stop` was set); the
// packer's own errors as its. A large form goes to a copy that `copies` makes, when given.
std::expected<PackedPtr, std::string> pack_encoding(StepEvaluator::LaterStore& finish, std::size_t threads,
                                                    std::weak_ptr<const void> made_from,
                                                    std::uint64_t revision, const std::atomic<bool>& stop,
                                                    core::PackedCopyMaker copies = {}) {
  core::BlockPacker packer(threads, core::kPackBlockBytes, std::move(made_from), revision, &stop,
                           kCacheEntrySizeLimit, std::move(copies));
  const bool whole = finish(stop, [&packer](std::string_view chunk) { return packer.append(chunk); });
  if (!whole && !packer.passed_limit())
    return PackedPtr{};
  return packer.finish();
}

// The forms still pending of the outputs a save writes become their entries' forms: the ones the
// packer has not begun are made here, side by side, and the one it is making is waited for. A
// form that could not be made is left to the save's own encoding.
void take_pending_forms(Document& doc) {
  std::vector<StepCacheEntry*> pending;
  for (const auto& [step, fp] : doc.step_fingerprints) {
    const auto entry = doc.step_cache.find(fp);
    if (entry != doc.step_cache.end() && entry->second.pending)
      pending.push_back(&entry->second);
  }
  if (pending.empty())
    return;
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::vector<std::size_t> sizes(pending.size(), 1);
  const std::atomic<bool> never{false};
  // The waiting forms first, so that no thread of the save waits while there is work left.
  core::share_out_largest_first(sizes, threads, [&](std::size_t, std::size_t i) {
    (void)pending[i]->pending->make_if_waiting(std::max<std::size_t>(1, threads / pending.size()), never);
  });
  for (StepCacheEntry* entry : pending) {
    entry->packed = entry->pending->take(1, never);
    entry->pending = nullptr;
  }
}

} // namespace

std::expected<FileBytes, std::string> save_document(Document& doc, std::uint32_t saves) {
  // While a job runs the step cache travels with the worker: saving now would silently write a
  // file without cached outputs, so the job's results come first.
  doc_wait_recompute(doc);
  DocFile file;
  file.format = "kovra";
  file.saves = saves;

  // The committed recipe is lent to the file record while its text is written and its file names
  // are collected, and given back on every way out: a copy of a recipe of 100,000 steps would
  // cost as much memory as the recipe itself. Nothing else reads it meanwhile (no job runs).
  // The text goes to the packer as it is written (that of 100,000 steps is some 50 MB).
  std::vector<std::pair<std::string, PackedPtr>> entries;
  std::vector<std::string> file_names;
  {
    Recipe& committed = doc.preview_base ? *doc.preview_base : doc.recipe;
    file.recipe = std::move(committed);
    struct GiveBack {
      Recipe& to;
      Recipe& from;
      ~GiveBack() { to = std::move(from); }
    } give_back{committed, file.recipe};
    file.version = doc_file_version(file.recipe);
    std::expected<PackedPtr, std::string> packed;
    try {
      core::BlockPacker packer;
      std::string chunk;
      chunk.reserve(kDocJsonChunkBytes + kDocJsonChunkBytes / 4);
      core::JsonTextWriter out(chunk, core::JsonLayout::indented);
      out.drain_into(kDocJsonChunkBytes, [&packer](std::string& text) {
        packer.append(text);
        text.clear();
      });
      write_doc_file_pretty(file, out);
      out.drain_rest();
      packed = packer.finish();
    } catch (const std::exception& e) {
      return std::unexpected(file_error(e.what()));
    }
    if (!packed)
      return std::unexpected(std::move(packed.error()));
    entries.emplace_back(std::string(kDocJsonName), std::move(*packed));
    file_names = recipe_file_names(file.recipe);
  }

  // Each entry is packed once: the file's own records here (they change with every save), an
  // embedded file once per buffer, a step output on the worker that evaluated it (or here, once,
  // when that could not be done there). An opened file's entries keep the bytes they were read from.
  const auto add_text = [&](std::string_view name,
                            const std::string& text) -> std::expected<void, std::string> {
    auto packed = pack_file_entry(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!packed)
      return std::unexpected(std::move(packed.error()));
    entries.emplace_back(std::string(name), std::move(*packed));
    return {};
  };

  // Forms still to be made are deflated side by side once every entry is known; what their
  // encodings need of the document's solids is taken here, on the thread that owns them.
  struct Missing {
    std::size_t entry;                        // into `entries`
    std::shared_ptr<const StoredFile> source; // an embedded file
    StepEvaluator::LaterStore encode;         // or an output's encoding
    std::weak_ptr<const void> made_from;
    std::uint64_t revision = 0;
    std::function<void(const PackedPtr&)> keep; // where the form is kept for the next save
  };
  std::vector<Missing> missing;
  const core::PackedCopyMaker copies = packed_copies_in(doc.file_copies_folder);

  std::set<std::string, std::less<>> written_files;
  for (const std::string& name : file_names) {
    // A name that cannot stand in an archive would make the file unopenable: left out.
    const auto it = doc.files.find(name);
    if (it == doc.files.end() || !it->second || !is_plain_entry_name(name))
      continue;
    auto& memo = doc.packed_files[name];
    // A form whose copy is no longer what was written is made again, as for a new buffer.
    if (!memo.second || memo.first.lock() != it->second ||
        (memo.second->copy && !memo.second->copy->intact())) {
      memo = {it->second, nullptr};
      missing.push_back(Missing{
          entries.size(), it->second, {}, {}, 0, [&memo](const PackedPtr& packed) { memo.second = packed; }});
    }
    entries.emplace_back(name, memo.second);
    written_files.insert(name);
  }
  // Forms of files the recipe no longer uses go with them.
  std::erase_if(doc.packed_files, [&](const auto& kv) { return !written_files.contains(kv.first); });

  take_pending_forms(doc);
  std::vector<CacheIndexEntry> index;
  for (const auto& [step, fp] : doc.step_fingerprints) {
    const auto entry = doc.step_cache.find(fp);
    if (entry == doc.step_cache.end())
      continue;
    const auto* out = std::get_if<COutPtr>(&entry->second.outcome);
    if (!out || !*out)
      continue;
    // A form made from another output than the entry's (an entry whose outcome was replaced), or
    // before the output changed what it writes (a body displayed since), or whose copy is no
    // longer what was written, is made again.
    const std::uint64_t revision = evaluator_output_revision(*doc.evaluator, *out);
    const PackedPtr& kept = entry->second.packed;
    if (!kept || !kept->made_from_this(*out) || kept->revision != revision ||
        (kept->copy && !kept->copy->intact())) {
      auto encode = evaluator_store_output_later(*doc.evaluator, *out);
      if (!encode)
        continue;
      entry->second.packed = nullptr;
      missing.push_back(Missing{entries.size(), nullptr, std::move(encode), *out, revision,
                                [slot = &entry->second.packed](const PackedPtr& packed) { *slot = packed; }});
    } else if (entry->second.packed->passed_limit) {
      continue; // an opened file would pass the entry over, so it is not written
    }
    std::string name = cache_entry_name(fp);
    entries.emplace_back(name, entry->second.packed);
    index.push_back(CacheIndexEntry{step, fingerprint_hex(fp), entry->second.warnings, std::move(name)});
  }

  // One entry a worker, the largest first (an output's size is known only once it is written);
  // each in blocks on its own worker, so the bytes are those of pack_file_entry whatever the
  // number of threads.
  std::set<std::string, std::less<>> left_out; // outputs whose encoding did not end in a form to write
  if (!missing.empty()) {
    std::vector<std::size_t> sizes;
    for (const Missing& m : missing)
      sizes.push_back(m.source ? m.source->size() : 1);
    std::vector<std::expected<PackedPtr, std::string>> made(missing.size());
    core::share_out_largest_first(
        sizes, std::max(1u, std::thread::hardware_concurrency()), [&](std::size_t, std::size_t i) {
          Missing& m = missing[i];
          try {
            if (!m.source) {
              const std::atomic<bool> never{false};
              made[i] = pack_encoding(m.encode, 1, m.made_from, m.revision, never);
              return;
            }
            const std::string unreadable = file_error(
                fmt::format("dočasnou kopii souboru {} nelze přečíst", m.source->copy_path().string()));
            // A file kept on disk is packed as it is read back, into a copy of its form, so that
            // neither is ever whole in memory; when the form's copy fails, it is made in memory.
            if (m.source->on_disk()) {
              core::BlockPacker packer(1, core::kPackBlockBytes, m.made_from, m.revision, nullptr,
                                       core::BlockPacker::kNoLimit, copies);
              if (!m.source->read_chunks(
                      core::kPackBlockBytes,
                      [&packer](std::span<const std::uint8_t> part) { packer.append(part); })) {
                made[i] = std::unexpected(unreadable);
                return;
              }
              made[i] = packer.finish();
              if (made[i])
                return;
            }
            const std::shared_ptr<const FileBytes> source = m.source->bytes();
            if (!source) {
              made[i] = std::unexpected(unreadable);
              return;
            }
            made[i] = core::pack_entry_in_blocks(*source, core::kPackLevel, 1, core::kPackBlockBytes,
                                                 m.made_from, m.revision);
          } catch (const std::bad_alloc&) {
            made[i] = std::unexpected(file_error("nedostatek paměti"));
          }
        });
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (!made[i])
        return std::unexpected(std::move(made[i].error()));
      missing[i].keep(*made[i]);
      auto& [name, packed] = entries[missing[i].entry];
      if (!*made[i] || (*made[i])->passed_limit)
        left_out.insert(name);
      packed = std::move(*made[i]);
    }
    std::erase_if(index, [&](const CacheIndexEntry& e) { return left_out.contains(e.file); });
  }

  std::string index_json;
  try {
    index_json = cache_index_pretty_text(index);
  } catch (const std::exception& e) {
    return std::unexpected(file_error(e.what()));
  }
  if (auto ok = add_text(kCacheIndexName, index_json); !ok)
    return std::unexpected(std::move(ok.error()));

  std::vector<ZipItem> items;
  items.reserve(entries.size());
  for (const auto& [name, packed] : entries)
    if (!left_out.contains(name))
      items.push_back(ZipItem{name, packed.get()});
  try {
    return write_zip(items);
  } catch (const std::bad_alloc&) {
    return std::unexpected(file_error("nedostatek paměti"));
  }
}

std::shared_ptr<PendingPack> pack_step_output_later(StepEvaluator& evaluator, const COutPtr& out,
                                                    const std::filesystem::path& copies_folder) {
  if (!out)
    return nullptr;
  try {
    // Read before the encoding: a display made meanwhile then makes the form stale, never missed.
    const std::uint64_t revision = evaluator_output_revision(evaluator, out);
    auto finish = evaluator_store_output_later(evaluator, out);
    if (!finish)
      return nullptr;
    return std::make_shared<PendingPack>(
        [finish = std::move(finish), made_from = std::weak_ptr<const void>(out), revision,
         copies = packed_copies_in(copies_folder)](std::size_t threads,
                                                   const std::atomic<bool>& stop) mutable -> PackedPtr {
          auto packed = pack_encoding(finish, threads, made_from, revision, stop, std::move(copies));
          return packed ? std::move(*packed) : nullptr;
        });
  } catch (const std::exception&) {
    return nullptr; // the save makes the form itself
  }
}

PackedPtr pack_step_output(StepEvaluator& evaluator, const COutPtr& out,
                           const std::filesystem::path& copies_folder) {
  const std::shared_ptr<PendingPack> pending = pack_step_output_later(evaluator, out, copies_folder);
  const std::atomic<bool> never{false};
  return pending ? pending->take(std::max(1u, std::thread::hardware_concurrency()), never) : nullptr;
}

std::expected<FileBytes, std::string> save_document_snapshot(Document& doc) {
  return save_document(doc, doc.saves);
}

std::expected<ReadDocument, std::string> read_document(std::span<const std::uint8_t> bytes,
                                                       StepEvaluator& decoder, SolidChecks checks,
                                                       const std::filesystem::path& copies_folder) {
  const core::PackedCopyMaker copies = packed_copies_in(copies_folder);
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
  auto file = read_doc_file(std::move(**doc_json));
  if (!file)
    return std::unexpected(std::move(file.error()));
  doc_json->reset();

  // Every plain entry name is read; a name that could not stand in an archive cannot be in
  // this one either, and leaving it out keeps the next save free of it.
  ReadDocument read;
  std::map<std::string, PackedPtr, std::less<>> packed_files;
  for (const std::string& name : recipe_file_names(file->recipe)) {
    if (!is_plain_entry_name(name))
      continue;
    auto at = locate_needed_entry(*archive, name, kEmbeddedFileSizeLimit, budget);
    if (!at)
      return std::unexpected(std::move(at.error()));
    if (!*at)
      continue;
    auto content = read_located_stored(*archive, **at, name, copies_folder);
    if (!content)
      return std::unexpected(std::move(content.error()));
    read.files.emplace(name, std::move(*content));
    if (PackedPtr packed = read_packed(*archive, **at, copies))
      packed_files.emplace(name, std::move(packed));
  }

  auto cache = read_cache(*archive, bytes, decoder, budget, checks, copies);
  if (!cache)
    return std::unexpected(std::move(cache.error()));
  read.cache = std::move(*cache);

  // The stored forms are tied to the buffers before the store moves into the document.
  for (auto& [name, packed] : packed_files)
    read.packed_files.emplace(
        name, std::pair{std::weak_ptr<const StoredFile>(read.files.find(name)->second), std::move(packed)});
  read.recipe = std::move(file->recipe);
  read.saves = file->saves;
  read.copies_folder = copies_folder;
  return read;
}

std::unique_ptr<Document> document_from_read(ReadDocument read, std::unique_ptr<StepEvaluator> evaluator,
                                             std::optional<std::shared_ptr<const RecomputeHook>> hook) {
  auto doc = doc_from_parts(std::move(read.recipe), std::move(read.files), std::move(evaluator),
                            std::move(read.cache), std::move(hook));
  doc->saves = read.saves;
  doc->packed_files = std::move(read.packed_files);
  doc->file_copies_folder = std::move(read.copies_folder);
  return doc;
}

std::expected<std::unique_ptr<Document>, std::string>
open_document(std::span<const std::uint8_t> bytes, std::unique_ptr<StepEvaluator> evaluator,
              std::optional<std::shared_ptr<const RecomputeHook>> hook,
              const std::filesystem::path& copies_folder) {
  // A document that recomputes in the background is shown from its cache before the solids
  // decoded from it have been analysed: their checks follow on the document's worker (recompute.hpp).
  auto read = read_document(bytes, *evaluator, hook ? SolidChecks::later : SolidChecks::now, copies_folder);
  if (!read)
    return std::unexpected(std::move(read.error()));
  return document_from_read(std::move(*read), std::move(evaluator), std::move(hook));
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
                                                             const RenameAttempt& attempt,
                                                             const RenameWait& wait) {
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
    if (wait)
      wait(kWaits[i]);
    else
      std::this_thread::sleep_for(kWaits[i]);
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty())
    folder = ".";
  // The new file is in place whatever the flush says: a failure here is only a warning.
  return RenameDone{fsync_path(folder, O_RDONLY | O_DIRECTORY)};
}

} // namespace kovra::doc
