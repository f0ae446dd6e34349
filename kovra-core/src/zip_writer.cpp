// Packing entries with zlib and laying out the archive around packed entries.

#include "kovra-core/src/zip_writer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "kovra-core/src/thread.hpp"

namespace kovra::core {

// One block of a stream deflated in blocks, and its checksum. Named outside this file's own
// namespace, since the packer's state holds them.
struct DeflatedBlock {
  std::expected<std::vector<std::uint8_t>, std::string> data;
  std::uint32_t crc = 0;
};

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kMadeBy = 0x033f; // Unix, zip format version 6.3
constexpr std::uint16_t kNeeds = 20;
constexpr std::uint16_t kNeedsZip64 = 45;
// DOS date 1980-01-01 (year 0 from 1980, month 1, day 1), time 00:00:00.
constexpr std::uint16_t kDosDate = 0x0021;
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint32_t kUnixFileMode = 0100666u << 16;
// The window and memory of the deflate stream; with these a level-6 entry is deflated to the
// bytes files of this program have always held.
constexpr int kWindowBits = -15;
constexpr int kMemLevel = 9;

std::string file_error(std::string_view detail) {
  return fmt::format("Chyba souboru: {}", detail);
}

class Out {
public:
  explicit Out(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  void u16(std::uint64_t v) { put(v, 2); }
  void u32(std::uint64_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void raw(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void raw(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }

private:
  void put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t>& bytes_;
};

std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32_z(0, Z_NULL, 0);
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

// Output room that is not cleared before zlib writes into it: only the pages written are ever
// touched, so room sized for the worst case costs what the deflated bytes take.
class OutRoom {
public:
  [[nodiscard]] bool grow_to(std::size_t n, std::size_t keep) {
    try {
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(n);
      if (keep)
        std::memcpy(bigger.get(), bytes_.get(), keep);
      bytes_ = std::move(bigger);
      size_ = n;
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  [[nodiscard]] std::uint8_t* data() const noexcept { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

std::string out_of_memory() {
  return file_error("nedostatek paměti pro kompresi");
}

// Deflates the bytes through `z`, ending with `flush`: Z_FINISH closes the stream, Z_SYNC_FLUSH
// leaves it open on a byte boundary. The room grows as needed, since deflateBound does not cover
// a sync flush; what comes back is the deflated bytes alone.
std::expected<std::vector<std::uint8_t>, std::string>
run_deflate(z_stream& z, std::span<const std::uint8_t> bytes, int flush) {
  OutRoom out;
  std::size_t out_pos = 0;
  // Room for the whole block at once as a rule, so every call makes progress.
  if (!out.grow_to(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, 0))
    return std::unexpected(out_of_memory());
  // zlib counts in 32 bits: input and output go in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  std::size_t in_pos = 0;
  int result = Z_OK;
  for (;;) {
    if (out_pos == out.size() && !out.grow_to(out.size() + out.size() / 2 + 64, out_pos))
      return std::unexpected(out_of_memory());
    const std::size_t in_n = std::min(bytes.size() - in_pos, kSlice);
    const std::size_t out_n = std::min(out.size() - out_pos, kSlice);
    const bool last = in_pos + in_n == bytes.size();
    z.next_in = const_cast<Bytef*>(bytes.data() + in_pos);
    z.avail_in = static_cast<uInt>(in_n);
    z.next_out = out.data() + out_pos;
    z.avail_out = static_cast<uInt>(out_n);
    result = deflate(&z, last ? flush : Z_NO_FLUSH);
    const std::size_t took = in_n - z.avail_in, gave = out_n - z.avail_out;
    in_pos += took;
    out_pos += gave;
    if (result == Z_STREAM_END)
      break;
    if (result != Z_OK && result != Z_BUF_ERROR)
      break;
    // A flush is complete once all input is in and the output was not filled up.
    if (flush == Z_SYNC_FLUSH && last && z.avail_in == 0 && z.avail_out > 0 && result == Z_OK)
      break;
    if (took == 0 && gave == 0 && z.avail_out > 0)
      break;
  }
  const bool done = flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK;
  if (!done)
    return std::unexpected(file_error(fmt::format("komprese selhala (kód {})", result)));
  try {
    return std::vector<std::uint8_t>(out.data(), out.data() + out_pos);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
}

// A raw deflate stream of the bytes, ending with `flush`, its window primed with `dictionary`.
std::expected<std::vector<std::uint8_t>, std::string>
deflate_bytes(std::span<const std::uint8_t> bytes, int level, int flush = Z_FINISH,
              std::span<const std::uint8_t> dictionary = {}) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(file_error("kompresor nejde spustit"));
  std::expected<std::vector<std::uint8_t>, std::string> out;
  if (!dictionary.empty() &&
      deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
    out = std::unexpected(file_error("kompresor nejde spustit"));
  else
    out = run_deflate(z, bytes, flush);
  deflateEnd(&z);
  return out;
}

using Block = DeflatedBlock;

Block deflate_block(std::span<const std::uint8_t> part, std::span<const std::uint8_t> dictionary, bool last,
                    int level) {
  Block b;
  try {
    b.data = deflate_bytes(part, level, last ? Z_FINISH : Z_SYNC_FLUSH, dictionary);
  } catch (const std::bad_alloc&) {
    b.data = std::unexpected(out_of_memory());
  }
  b.crc = crc_of(part);
  return b;
}

// The blocks joined into one entry; `sizes` are their unpacked sizes.
std::expected<PackedPtr, std::string> join_blocks(std::span<Block> blocks, std::span<const std::size_t> sizes,
                                                  std::weak_ptr<const void> made_from,
                                                  std::uint64_t revision) {
  auto packed = std::make_shared<PackedEntry>();
  packed->made_from = std::move(made_from);
  packed->revision = revision;
  packed->method = 8;
  std::size_t total = 0;
  for (const Block& b : blocks) {
    if (!b.data)
      return std::unexpected(b.data.error());
    total += b.data->size();
  }
  uLong crc = crc32_z(0, Z_NULL, 0);
  try {
    packed->data.reserve(total);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
  // Each block is let go of once copied, so the form is not held twice while it is joined.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    packed->data.insert(packed->data.end(), blocks[i].data->begin(), blocks[i].data->end());
    std::vector<std::uint8_t>().swap(*blocks[i].data);
    crc = crc32_combine(crc, blocks[i].crc, static_cast<z_off_t>(sizes[i]));
    packed->size += sizes[i];
  }
  packed->crc = static_cast<std::uint32_t>(crc);
  return PackedPtr(std::move(packed));
}

// What a deflate window reaches back.
constexpr std::size_t kWindowBytes = std::size_t{1} << 15;

std::string packing_stopped_text() {
  return file_error("balení přerušeno");
}

} // namespace

std::expected<PackedPtr, std::string> pack_entry(std::span<const std::uint8_t> bytes, int level,
                                                 std::weak_ptr<const void> made_from,
                                                 std::uint64_t revision) {
  auto packed = std::make_shared<PackedEntry>();
  packed->made_from = std::move(made_from);
  packed->revision = revision;
  packed->crc = crc_of(bytes);
  packed->size = bytes.size();
  auto deflated = deflate_bytes(bytes, level);
  if (!deflated)
    return std::unexpected(std::move(deflated.error()));
  packed->method = 8;
  packed->data = std::move(*deflated);
  return PackedPtr(std::move(packed));
}

std::expected<PackedPtr, std::string> pack_entry_in_blocks(std::span<const std::uint8_t> bytes, int level,
                                                           std::size_t threads, std::size_t block_bytes,
                                                           std::weak_ptr<const void> made_from,
                                                           std::uint64_t revision,
                                                           const std::atomic<bool>* stop) {
  const std::size_t block = std::max<std::size_t>(block_bytes, 1);
  const std::size_t count = (bytes.size() + block - 1) / block;
  const auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
  if (stopped())
    return std::unexpected(packing_stopped_text());
  // One block is the single stream itself.
  if (count <= 1)
    return pack_entry(bytes, level, std::move(made_from), revision);
  std::vector<Block> blocks(count);
  std::vector<std::size_t> sizes(count);
  for (std::size_t i = 0; i < count; ++i)
    sizes[i] = std::min(block, bytes.size() - i * block);
  share_out_largest_first(sizes, threads, [&](std::size_t /*worker*/, std::size_t i) {
    const std::size_t start = i * block;
    const std::size_t reach = std::min(start, kWindowBytes);
    if (stopped()) {
      blocks[i].data = std::unexpected(packing_stopped_text());
      return;
    }
    blocks[i] = deflate_block(bytes.subspan(start, sizes[i]), bytes.subspan(start - reach, reach),
                              i + 1 == count, level);
  });
  return join_blocks(blocks, sizes, std::move(made_from), revision);
}

std::expected<PackedPtr, std::string> pack_file_entry(std::span<const std::uint8_t> bytes,
                                                      std::weak_ptr<const void> made_from,
                                                      std::uint64_t revision) {
  return pack_entry_in_blocks(bytes, kPackLevel, std::max(1u, std::thread::hardware_concurrency()),
                              kPackBlockBytes, std::move(made_from), revision);
}

// The blocks cut wait in a queue for the workers; each, once deflated, waits among the blocks in
// flight until the ones before it have joined the form. The caller cuts no block while
// kPackBlocksInFlight are in flight, and deflates one itself when there is no worker to take it.
struct BlockPacker::State {
  struct Job {
    std::size_t index = 0;
    std::vector<std::uint8_t> dictionary; // the 32 KiB of content before the part
    std::vector<std::uint8_t> part;
  };
  // Why the packer let go of its content before the end.
  enum class GaveUp : std::uint8_t { no, stopped, passed_limit };

  std::size_t threads = 1;
  std::size_t block = kPackBlockBytes;
  std::weak_ptr<const void> made_from;
  std::uint64_t revision = 0;
  const std::atomic<bool>* stop = nullptr;
  std::uint64_t limit = kNoLimit;
  PackedCopyMaker copies;    // tried once, when the form first passes kPackedCopyBytes
  std::uint64_t counted = 0; // bytes appended, the refused chunk that passed the limit included
  GaveUp gave_up = GaveUp::no;
  std::vector<std::uint8_t> window; // the last 32 KiB of the content cut into blocks
  std::vector<std::uint8_t> current;
  std::size_t cut_count = 0; // blocks cut, each of `block` bytes

  // The form so far, on the caller's thread alone: the blocks joined, in order.
  uLong crc = crc32_z(0, Z_NULL, 0);
  std::uint64_t joined_size = 0;               // their unpacked bytes
  std::vector<std::vector<std::uint8_t>> kept; // their deflated bytes, while the form is in memory
  std::size_t kept_bytes = 0;
  std::unique_ptr<PackedCopy> copy;   // or where they went instead
  std::optional<std::string> failure; // the first block's or the copy's error

  std::mutex mutex;
  std::condition_variable wake;     // the workers': a job is queued
  std::condition_variable deflated; // the caller's: a block in flight is deflated
  std::deque<Job> queue;
  // The blocks in flight, the oldest (number `joined`) first: none until deflated.
  std::deque<std::optional<Block>> flight;
  std::size_t joined = 0; // blocks that have left the flight for the form
  bool closing = false;
  std::vector<std::thread> workers;

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return closing || !queue.empty(); });
      if (queue.empty())
        return;
      Job job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      Block made;
      if (stopped())
        made.data = std::unexpected(packing_stopped_text());
      else
        made = deflate_block(job.part, job.dictionary, false, kPackLevel);
      const std::size_t index = job.index;
      job = {};
      lock.lock();
      flight[index - joined] = std::move(made);
      deflated.notify_one();
    }
  }

  // One block more of the form. Past kPackedCopyBytes the form moves to a copy when one can be
  // made; a failure lets go of what the form holds.
  void join(Block made, std::size_t unpacked) {
    if (failure)
      return;
    if (made.data && !copy && copies && kept_bytes + made.data->size() > kPackedCopyBytes) {
      auto opened = std::exchange(copies, {})();
      if (opened && *opened) {
        copy = std::move(*opened);
        for (std::size_t i = 0; i < kept.size() && made.data; ++i)
          if (auto ok = copy->append(kept[i]); !ok)
            made.data = std::unexpected(std::move(ok.error()));
        std::vector<std::vector<std::uint8_t>>().swap(kept);
        kept_bytes = 0;
      }
    }
    if (made.data && copy)
      if (auto ok = copy->append(*made.data); !ok)
        made.data = std::unexpected(std::move(ok.error()));
    if (!made.data) {
      failure = std::move(made.data.error());
      copy.reset();
      std::vector<std::vector<std::uint8_t>>().swap(kept);
      return;
    }
    crc = crc32_combine(crc, made.crc, static_cast<z_off_t>(unpacked));
    joined_size += unpacked;
    if (!copy) {
      kept_bytes += made.data->size();
      kept.push_back(std::move(*made.data));
    }
  }

  // Joins the deflated blocks at the head of the flight to the form, the lock let go meanwhile.
  void join_ready(std::unique_lock<std::mutex>& lock) {
    while (!flight.empty() && flight.front()) {
      Block made = std::move(*flight.front());
      flight.pop_front();
      ++joined;
      lock.unlock();
      join(std::move(made), block);
      lock.lock();
    }
  }

  // Joins what can be joined, waiting for the oldest block while more than `most` are in flight.
  void land(std::unique_lock<std::mutex>& lock, std::size_t most) {
    for (;;) {
      join_ready(lock);
      if (flight.size() <= most)
        return;
      deflated.wait(lock, [&] { return flight.front().has_value(); });
    }
  }

  // A full block with more content behind it: it is not the last one.
  void cut() {
    Job job{cut_count++, std::move(window), std::move(current)};
    // The next block's dictionary: the content's last 32 KiB, which reach back past this block
    // when it is shorter.
    const std::size_t reach = std::min(job.part.size(), kWindowBytes);
    const std::size_t before = std::min(job.dictionary.size(), kWindowBytes - reach);
    window.reserve(before + reach);
    window.assign(job.dictionary.end() - static_cast<std::ptrdiff_t>(before), job.dictionary.end());
    window.insert(window.end(), job.part.end() - static_cast<std::ptrdiff_t>(reach), job.part.end());
    current = {};
    current.reserve(block);
    // One worker a block in flight at most: more would only wait.
    if (workers.empty() && threads > 1) {
      try {
        for (std::size_t i = 1; i < std::min(threads, kPackBlocksInFlight + 1); ++i)
          workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // The threads started share the work; none at all leaves it to the caller.
      }
    }
    std::unique_lock lock(mutex);
    land(lock, kPackBlocksInFlight - 1);
    flight.emplace_back();
    if (queue.size() < workers.size()) {
      queue.push_back(std::move(job));
      wake.notify_one();
      return;
    }
    lock.unlock();
    Block made = deflate_block(job.part, job.dictionary, false, kPackLevel);
    const std::size_t index = job.index;
    job = {};
    lock.lock();
    flight[index - joined] = std::move(made);
    join_ready(lock);
  }

  [[nodiscard]] bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

  // Everything held is let go: nothing appended from now on is packed.
  void give_up(GaveUp why) {
    gave_up = why;
    stop_workers(true);
    std::vector<std::uint8_t>().swap(window);
    std::vector<std::uint8_t>().swap(current);
    std::deque<std::optional<Block>>().swap(flight);
    std::vector<std::vector<std::uint8_t>>().swap(kept);
    copy.reset();
  }

  // The workers end once the queue is empty; with `drop`, what still waits is left.
  void stop_workers(bool drop) {
    {
      std::lock_guard lock(mutex);
      if (drop)
        queue.clear();
      closing = true;
    }
    wake.notify_all();
    for (std::thread& t : workers)
      t.join();
    workers.clear();
  }

  // The form of the blocks joined.
  std::expected<PackedPtr, std::string> form() {
    if (failure)
      return std::unexpected(std::move(*failure));
    auto packed = std::make_shared<PackedEntry>();
    packed->made_from = made_from;
    packed->revision = revision;
    packed->method = 8;
    packed->crc = static_cast<std::uint32_t>(crc);
    packed->size = joined_size;
    if (copy) {
      if (auto ok = copy->finish(); !ok)
        return std::unexpected(std::move(ok.error()));
      packed->copy = std::move(copy);
      return PackedPtr(std::move(packed));
    }
    try {
      packed->data.reserve(kept_bytes);
    } catch (const std::bad_alloc&) {
      return std::unexpected(out_of_memory());
    }
    // Each block is let go of once copied, so the form is not held twice while it is joined.
    for (std::vector<std::uint8_t>& bytes : kept) {
      packed->data.insert(packed->data.end(), bytes.begin(), bytes.end());
      std::vector<std::uint8_t>().swap(bytes);
    }
    return PackedPtr(std::move(packed));
  }
};

BlockPacker::BlockPacker(std::size_t threads, std::size_t block_bytes, std::weak_ptr<const void> made_from,
                         std::uint64_t revision, const std::atomic<bool>* stop, std::uint64_t limit,
                         PackedCopyMaker copies)
    : state_(std::make_unique<State>()) {
  state_->threads = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  state_->block = std::max<std::size_t>(block_bytes, 1);
  state_->made_from = std::move(made_from);
  state_->revision = revision;
  state_->stop = stop;
  state_->limit = limit;
  state_->copies = std::move(copies);
}

BlockPacker::~BlockPacker() {
  state_->stop_workers(true);
}

bool BlockPacker::append(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  if (s.gave_up != State::GaveUp::no)
    return false;
  if (s.stopped()) {
    s.give_up(State::GaveUp::stopped);
    return false;
  }
  s.counted += bytes.size();
  if (s.counted > s.limit) {
    s.give_up(State::GaveUp::passed_limit);
    return false;
  }
  while (!bytes.empty()) {
    if (s.current.size() == s.block)
      s.cut();
    const std::size_t n = std::min(s.block - s.current.size(), bytes.size());
    s.current.insert(s.current.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
  }
  return true;
}

bool BlockPacker::append(std::string_view text) {
  return append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool BlockPacker::passed_limit() const noexcept {
  return state_->gave_up == State::GaveUp::passed_limit;
}

std::expected<PackedPtr, std::string> BlockPacker::finish() {
  State& s = *state_;
  if (s.gave_up == State::GaveUp::passed_limit) {
    try {
      auto passed = std::make_shared<PackedEntry>();
      passed->made_from = s.made_from;
      passed->revision = s.revision;
      passed->method = 8;
      passed->size = s.counted;
      passed->passed_limit = true;
      return PackedPtr(std::move(passed));
    } catch (const std::bad_alloc&) {
      return std::unexpected(out_of_memory());
    }
  }
  if (s.gave_up == State::GaveUp::stopped || s.stopped()) {
    s.give_up(State::GaveUp::stopped);
    return std::unexpected(packing_stopped_text());
  }
  // A content of one block is the single stream itself.
  if (s.cut_count == 0) {
    s.stop_workers(true);
    return pack_entry(s.current, kPackLevel, s.made_from, s.revision);
  }
  // The last block is deflated here while the workers finish theirs.
  Block last = deflate_block(s.current, s.window, true, kPackLevel);
  const std::size_t last_size = s.current.size();
  std::vector<std::uint8_t>().swap(s.current);
  std::vector<std::uint8_t>().swap(s.window);
  {
    std::unique_lock lock(s.mutex);
    s.land(lock, 0);
  }
  s.stop_workers(false);
  s.join(std::move(last), last_size);
  return s.form();
}

std::shared_ptr<PackedEntry> packed_from_archive(std::uint16_t method, std::uint32_t crc, std::uint64_t size,
                                                 std::vector<std::uint8_t> stored) {
  if (method != 0 && method != 8)
    return nullptr;
  return std::make_shared<PackedEntry>(PackedEntry{method, crc, size, std::move(stored), {}});
}

std::expected<std::vector<std::uint8_t>, std::string> write_zip(std::span<const ZipItem> items,
                                                                const ZipLimits& limits) {
  std::size_t total = 22 + 56 + 20; // the end records, Zip64 ones included
  for (const ZipItem& item : items) {
    if (item.name.size() > std::numeric_limits<std::uint16_t>::max())
      return std::unexpected(
          file_error(fmt::format("jméno položky „{}…“ je příliš dlouhé", item.name.substr(0, 40))));
    total += 30 + 46 + 2 * item.name.size() + 2 * 20 + 28 + item.packed->stored_size();
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(total);
  Out out(bytes);

  std::vector<std::uint64_t> offsets;
  offsets.reserve(items.size());
  // The fields the local header and the directory record share, from the flags to the unpacked
  // size; no flags: the name is ASCII or taken as UTF-8 by every reader of these files.
  auto entry_fields = [&out](const PackedEntry& p, bool big) {
    out.u16(0);
    out.u16(p.method);
    out.u16(kDosTime);
    out.u16(kDosDate);
    out.u32(p.crc);
    out.u32(big ? 0xFFFFFFFFu : p.stored_size());
    out.u32(big ? 0xFFFFFFFFu : p.size);
  };
  for (const ZipItem& item : items) {
    const PackedEntry& p = *item.packed;
    const bool big = p.size >= limits.max32 || p.stored_size() >= limits.max32;
    offsets.push_back(bytes.size());
    out.u32(kLocalSignature);
    out.u16(big ? kNeedsZip64 : kNeeds);
    entry_fields(p, big);
    out.u16(item.name.size());
    out.u16(big ? 20 : 0);
    out.raw(item.name);
    if (big) {
      out.u16(kZip64ExtraId);
      out.u16(16);
      out.u64(p.size);
      out.u64(p.stored_size());
    }
    if (!p.copy) {
      out.raw(p.data);
      continue;
    }
    // A copy is read straight into its place: it is never in memory twice.
    const std::size_t at = bytes.size();
    bytes.resize(at + p.copy->size());
    if (auto read = p.copy->read_into(std::span(bytes).subspan(at)); !read)
      return std::unexpected(std::move(read.error()));
  }

  const std::uint64_t directory_start = bytes.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ZipItem& item = items[i];
    const PackedEntry& p = *item.packed;
    const bool big = p.size >= limits.max32 || p.stored_size() >= limits.max32;
    const bool far = offsets[i] >= limits.max32;
    const std::uint16_t extra = (big ? 16 : 0) + (far ? 8 : 0);
    out.u32(kCentralSignature);
    out.u16(kMadeBy);
    out.u16(big || far ? kNeedsZip64 : kNeeds);
    entry_fields(p, big);
    out.u16(item.name.size());
    out.u16(extra ? extra + 4 : 0);
    out.u16(0); // comment
    out.u16(0); // disk
    out.u16(0); // internal attributes
    out.u32(kUnixFileMode);
    out.u32(far ? 0xFFFFFFFFu : offsets[i]);
    out.raw(item.name);
    if (extra) {
      out.u16(kZip64ExtraId);
      out.u16(extra);
      if (big) {
        out.u64(p.size);
        out.u64(p.stored_size());
      }
      if (far)
        out.u64(offsets[i]);
    }
  }
  const std::uint64_t directory_size = bytes.size() - directory_start;
  const std::uint64_t count = items.size();
  const bool zip64 =
      count >= limits.max16 || directory_size >= limits.max32 || directory_start >= limits.max32;
  if (zip64) {
    const std::uint64_t record = bytes.size();
    out.u32(kZip64EndSignature);
    out.u64(44); // what follows this field
    out.u16(kMadeBy);
    out.u16(kNeedsZip64);
    out.u32(0);
    out.u32(0);
    out.u64(count);
    out.u64(count);
    out.u64(directory_size);
    out.u64(directory_start);
    out.u32(kZip64LocatorSignature);
    out.u32(0);
    out.u64(record);
    out.u32(1);
  }
  out.u32(kEndSignature);
  out.u16(0);
  out.u16(0);
  out.u16(zip64 && count >= limits.max16 ? 0xFFFFu : count);
  out.u16(zip64 && count >= limits.max16 ? 0xFFFFu : count);
  out.u32(zip64 && directory_size >= limits.max32 ? 0xFFFFFFFFu : directory_size);
  out.u32(zip64 && directory_start >= limits.max32 ? 0xFFFFFFFFu : directory_start);
  out.u16(0); // comment
  return bytes;
}

} // namespace kovra::core
