#pragma once

// The writing half of the zip containers this program makes (the document file, 3MF packages),
// over entries that are already in the form the archive stores them. Packing an entry (its
// checksum and its deflated bytes) is the costly part of a save, so it is done once per content
// and the packed form is kept beside what it was made from: an output's packed form is made on the
// worker that evaluated it, and an opened file's entries keep the bytes they were read from.
// Writing an archive is then little more than copying those bytes behind their headers.
//
// The headers are the ones the files of this program have always had (no extra fields, no data
// descriptor, stamped 1980-01-01 00:00:00, version 2.0, Unix permissions 0666), so a file opened
// and saved again unchanged gives its own bytes back. Zip64 records are added only where a size,
// an offset or the number of entries does not fit the classic fields.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::core {

// Where the stored bytes of a large packed form are kept instead of memory (a document's copy on
// disk): written once, in order, by the packer, then only read back by the saves that write them.
class PackedCopy {
public:
  PackedCopy() = default;
  PackedCopy(const PackedCopy&) = delete;
  PackedCopy& operator=(const PackedCopy&) = delete;
  virtual ~PackedCopy() = default;
  // Errors are the Czech text of why the copy cannot be written.
  [[nodiscard]] virtual std::expected<void, std::string> append(std::span<const std::uint8_t> bytes) = 0;
  // The copy is complete once this succeeds.
  [[nodiscard]] virtual std::expected<void, std::string> finish() = 0;
  // How many bytes the copy holds.
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  // The whole copy into `into` (exactly size() bytes), or the Czech text of why it cannot be read
  // back as it was written (gone, shorter, longer or changed).
  [[nodiscard]] virtual std::expected<void, std::string> read_into(std::span<std::uint8_t> into) const = 0;
  // Whether the copy is still there as written, as far as can be told without reading it, and has
  // not failed a reading: a form whose copy is not is made again by the next save.
  [[nodiscard]] virtual bool intact() const = 0;
};
// Makes a new, empty copy, or the Czech text of why it cannot.
using PackedCopyMaker = std::function<std::expected<std::unique_ptr<PackedCopy>, std::string>()>;

// Packed forms whose stored bytes grow past this go to a copy, when their packer was given where
// to make one; smaller ones stay in memory.
inline constexpr std::size_t kPackedCopyBytes = std::size_t{1} << 20;

// One entry's content as the archive stores it.
struct PackedEntry {
  std::uint16_t method = 0; // 0 stored, 8 deflated
  std::uint32_t crc = 0;    // CRC-32 of the unpacked content
  std::uint64_t size = 0;   // unpacked size
  std::vector<std::uint8_t> data;
  // Where the stored bytes are instead of `data` (then empty), for a large form kept out of memory.
  std::shared_ptr<const PackedCopy> copy{};
  // What the form was made from (a step output), when it belongs to one: a holder whose value has
  // been replaced by another no longer matches it.
  std::weak_ptr<const void> made_from{};
  // The evaluator's revision of that output when the form was made (evaluator_output_revision).
  std::uint64_t revision = 0;
  // Set when the content grew past the limit it was packed under and packing stopped there:
  // `size` is what had been counted by then and there are no bytes. Such a form is never written;
  // it tells a later save that its content would not fit either.
  bool passed_limit = false;
  [[nodiscard]] bool made_from_this(const std::shared_ptr<const void>& value) const {
    const std::shared_ptr<const void> held = made_from.lock();
    return held && held.get() == value.get();
  }
  // How many bytes the archive stores, wherever they are kept.
  [[nodiscard]] std::uint64_t stored_size() const { return copy ? copy->size() : data.size(); }
};
using PackedPtr = std::shared_ptr<const PackedEntry>;

// The deflate level of every entry this program writes: zlib's usual one. Large entries keep
// their speed through pack_entry_in_blocks instead of a faster, looser level.
inline constexpr int kPackLevel = 6;

// The content deflated at `level` (every entry is deflated, as the files have always had it), or
// "Chyba souboru: ·" when the compressor fails (out of memory).
[[nodiscard]] std::expected<PackedPtr, std::string> pack_entry(std::span<const std::uint8_t> bytes, int level,
                                                               std::weak_ptr<const void> made_from = {},
                                                               std::uint64_t revision = 0);

// A large content deflated at `level` as one stream of blocks of `block_bytes` deflated side by
// side on at most `threads` threads, the calling thread among them. Each block starts with the
// previous block's last 32 KiB as its dictionary, so matches reach across the cut as in a single
// pass, and ends on a byte boundary (a sync flush; the last block finishes the stream), so the
// blocks joined are one valid deflate stream; their checksums are combined into the entry's.
// The bytes differ from pack_entry's only in where the compressor's blocks end, and do not depend
// on `threads`; a content of one block is pack_entry's. Errors and `made_from`, `revision` as
// pack_entry's. Once `stop` (when given) is set, blocks not yet begun are left and the result is
// "Chyba souboru: balení přerušeno": a document being closed does not wait for a whole entry.
inline constexpr std::size_t kPackBlockBytes = std::size_t{1} << 20;
[[nodiscard]] std::expected<PackedPtr, std::string>
pack_entry_in_blocks(std::span<const std::uint8_t> bytes, int level, std::size_t threads,
                     std::size_t block_bytes = kPackBlockBytes, std::weak_ptr<const void> made_from = {},
                     std::uint64_t revision = 0, const std::atomic<bool>* stop = nullptr);

// How every entry of a file is packed: pack_entry_in_blocks at kPackLevel in blocks of
// kPackBlockBytes, on as many threads as the machine runs at once.
[[nodiscard]] std::expected<PackedPtr, std::string> pack_file_entry(std::span<const std::uint8_t> bytes,
                                                                    std::weak_ptr<const void> made_from = {},
                                                                    std::uint64_t revision = 0);

// pack_file_entry's packing of a content that is fed in chunks as it is produced, so that the
// whole content is never held: each block is deflated on a worker as soon as the next chunk shows
// it is not the last, while the caller goes on producing. At most kPackBlocksInFlight blocks are
// between their cut and their place in the form, however many threads the packer is given (it
// runs at most one worker fewer): a caller that would cut one more first waits for the oldest.
// Each block joins the form as soon as the ones before it have, so what is held at once is those
// few blocks and the form; with `copies`, a form whose stored bytes pass kPackedCopyBytes goes on
// into a copy made then, and only the blocks are held (when no copy can be made, it stays in
// memory). The result's bytes are pack_entry_in_blocks's at kPackLevel in blocks of
// `block_bytes`, however the content was cut into chunks and wherever they are kept, with
// `made_from` and `revision` as pack_entry's. The workers end with the packer.
//
// The packer gives up early, so that its producer can stop too: once `stop` (when given) is set,
// blocks not yet begun are left and finish answers "Chyba souboru: balení přerušeno"; once the
// content passes `limit` bytes, what is held is let go and finish answers a form with
// `passed_limit` set. Either way append then answers false and takes nothing more. A copy that
// fails to be written fails the form with its error.
inline constexpr std::size_t kPackBlocksInFlight = 4;
class BlockPacker {
public:
  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

  explicit BlockPacker(std::size_t threads = 0, std::size_t block_bytes = kPackBlockBytes,
                       std::weak_ptr<const void> made_from = {}, std::uint64_t revision = 0,
                       const std::atomic<bool>* stop = nullptr, std::uint64_t limit = kNoLimit,
                       PackedCopyMaker copies = {});
  BlockPacker(const BlockPacker&) = delete;
  BlockPacker& operator=(const BlockPacker&) = delete;
  ~BlockPacker();

  // False once the packer has given up (the chunk is then not taken).
  bool append(std::span<const std::uint8_t> bytes);
  bool append(std::string_view text);
  // Whether the content has passed the limit.
  [[nodiscard]] bool passed_limit() const noexcept;
  // The packed form of everything appended, called once at the end. Errors as pack_entry's.
  [[nodiscard]] std::expected<PackedPtr, std::string> finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// A packed form taken over from an archive: the method, checksum, unpacked size and stored bytes
// of one of its entries. None for a method other than stored or deflated.
[[nodiscard]] std::shared_ptr<PackedEntry> packed_from_archive(std::uint16_t method, std::uint32_t crc,
                                                               std::uint64_t size,
                                                               std::vector<std::uint8_t> stored);

struct ZipItem {
  std::string_view name;
  const PackedEntry* packed = nullptr;
};

// Where the classic fields end: a value at or above `max32` (sizes, offsets) or a count at or
// above `max16` is written in a Zip64 record. Tests lower them to write small Zip64 archives.
struct ZipLimits {
  std::uint64_t max32 = 0xFFFFFFFFu;
  std::uint64_t max16 = 0xFFFFu;
};

// The whole archive: the entries in the given order, then the central directory; or
// "Chyba souboru: ·" for a name longer than a zip header can hold, or the error of a copy that
// cannot be read back (no archive is made then).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> write_zip(std::span<const ZipItem> items,
                                                                              const ZipLimits& limits = {});

} // namespace kovra::core
