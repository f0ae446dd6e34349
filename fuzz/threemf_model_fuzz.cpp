// The model XML of a 3MF package from bytes, put as the package's only entry (stored, so the
// fuzzer's changes reach the XML reader unchanged).

#include "fuzz/fuzz_support.hpp"
#include "kovra-mesh/src/threemf.hpp"

#include <zip.h>

#include <vector>

namespace {

// Builds the archive wholly in memory: libzip writes it into a buffer source, which is then
// reopened and copied out. An empty vector means no package could be made.
std::vector<std::uint8_t> package_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
  if (archive) {
    // Closing the archive drops its reference to the target; this extra one keeps the written
    // bytes readable afterwards.
    zip_source_keep(target);
    // The last argument 0 leaves the input owned by the caller. libzip reads it only during
    // zip_close, so it must live until then.
    zip_source_t* model = zip_source_buffer(archive, data, size, 0);
    const zip_int64_t index = model ? zip_file_add(archive, "3D/3dmodel.model", model, ZIP_FL_ENC_UTF_8) : -1;
    // A successful zip_file_add takes over the source; after a failed one it is still ours to
    // free.
    if (index < 0 && model)
      zip_source_free(model);
    if (index >= 0)
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (zip_close(archive) == 0 && zip_source_open(target) == 0) {
      // The offset at the end gives the length to allocate.
      zip_source_seek(target, 0, SEEK_END);
      const zip_int64_t length = zip_source_tell(target);
      zip_source_seek(target, 0, SEEK_SET);
      out.resize(static_cast<std::size_t>(length > 0 ? length : 0));
      if (zip_source_read(target, out.data(), out.size()) != static_cast<zip_int64_t>(out.size()))
        out.clear();
      zip_source_close(target);
    } else if (zip_close(archive) != 0) {
      zip_discard(archive);
    }
    zip_source_free(target);
  } else if (target) {
    // A failed open leaves the target with the caller.
    zip_source_free(target);
  }
  zip_error_fini(&error);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> package = package_of(data, size);
  if (!package.empty())
    (void)kovra::mesh::read_3mf(package);
  return 0;
}
