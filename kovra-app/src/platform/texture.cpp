/*
 * Uploads images as textures and puts off their deletion. Copies of a texture share one handle,
 * whose destructor merely queues the id in the store; the end of the frame empties that queue and
 * destroys the ids. The queue has a mutex, but creating and destroying GL textures still needs the
 * thread where the context is current. Smaller mipmap levels are computed on the CPU, each from
 * the one above. A second store counts calls in place of GL work.
 */
#include "kovra-app/src/platform/texture.hpp"

#include <algorithm>
#include <cstdint>

#include <epoxy/gl.h>

namespace kovra::app::platform {

void TextureStore::release(ImTextureID id) {
  std::scoped_lock lock(mutex_);
  released_.push_back(id);
}

void TextureStore::end_frame() {
  std::vector<ImTextureID> ids;
  {
    std::scoped_lock lock(mutex_);
    // Takes the whole list under the lock and destroys after releasing it, so a concurrent release
    // waits only for the swap. An id queued after the swap stays until the next call.
    ids.swap(released_);
  }
  for (ImTextureID id : ids)
    destroy(id);
}

std::size_t TextureStore::pending_releases() const {
  std::scoped_lock lock(mutex_);
  return released_.size();
}

Texture::Texture(std::shared_ptr<TextureStore> store, const Image& image, std::string_view label,
                 TextureOptions options) {
  // The store reads four bytes per pixel from the buffer, so a shorter one would be read past its
  // end. The cast comes first because 40000 × 40000 × 4 does not fit an int.
  if (!store || image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
    return;
  const ImTextureID id = store->create(image, label, options);
  if (!id)
    return;
  auto h = std::make_shared<Handle>();
  // The handle shares ownership of the store, so the store outlives its textures and can still
  // take their ids.
  h->store = std::move(store);
  h->id = id;
  h->width = image.width;
  h->height = image.height;
  handle_ = std::move(h);
}

Texture::Handle::~Handle() {
  if (store && id)
    store->release(id);
}

Image mipmap_level_below(const Image& image) {
  const int w = image.width, h = image.height;
  // A 1 × 1 image has no level below it; the empty result is what ends the loop in
  // upload_smaller_levels.
  if (w <= 0 || h <= 0 || (w == 1 && h == 1) ||
      image.rgba.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
    return {};
  Image out;
  // Halves round down but never reach 0: 5 × 3 becomes 2 × 1, then 1 × 1.
  out.width = std::max(1, w / 2);
  out.height = std::max(1, h / 2);
  out.rgba.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4, 0);
  // The clamp matters when a side is already 1: there 2 * x + 1 is 1 and is pulled back to 0, so
  // the single column or row is averaged with itself.
  auto at = [&](int x, int y, int c) {
    return static_cast<unsigned>(
        image.rgba[(static_cast<std::size_t>(std::min(y, h - 1)) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(std::min(x, w - 1))) *
                       4 +
                   static_cast<std::size_t>(c)]);
  };
  // The added 2 rounds to the nearest value: samples 0, 0, 1, 1 give (2 + 2) / 4 = 1, not 0. Four
  // samples of 255 give 1022 / 4 = 255, so the result always fits a byte.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c)
        out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                  static_cast<std::size_t>(x)) *
                     4 +
                 static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) +
                                       at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c) + 2) /
                                      4);
  return out;
}

namespace {

// The mipmap levels below the image, made here rather than by the driver: a software renderer
// generates mipmaps with a rendering pass and waits for it, several times the upload of a small
// icon.
void upload_smaller_levels(const Image& image) {
  Image above = mipmap_level_below(image);
  // A 4 × 2 image gets level 1 at 2 × 1 and level 2 at 1 × 1. The chain has to reach 1 × 1, since
  // GL treats a texture with missing levels as incomplete under a mipmap filter.
  for (GLint n = 1; above.width > 0; ++n) {
    glTexImage2D(GL_TEXTURE_2D, n, GL_RGBA8, above.width, above.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 above.rgba.data());
    above = mipmap_level_below(above);
  }
}

// Carries the GL texture name inside the ImTextureID as a plain number, not as an address; create
// and destroy must convert it the same way.
class GlTextureStore final : public TextureStore {
public:
  ImTextureID create(const Image& image, std::string_view label, TextureOptions options) override {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (!tex)
      return ImTextureID{};
    // The caller's binding is put back at the end, so an upload in the middle of a frame does not
    // disturb other GL code.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    // With only level 0 uploaded, a mipmap filter would leave the texture incomplete, hence plain
    // linear filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    options.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The rows have no padding; an alignment of 8 left by other code would skew images of odd
    // width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    if (options.mipmaps)
      upload_smaller_levels(image);
    // glObjectLabel exists only from GL 4.3 or with this extension. The length is passed because a
    // string_view need not end in a null.
    if (epoxy_has_gl_extension("GL_KHR_debug") || epoxy_gl_version() >= 43)
      glObjectLabel(GL_TEXTURE, tex, static_cast<GLsizei>(label.size()), label.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex));
  }

protected:
  void destroy(ImTextureID id) override {
    const auto tex = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
    glDeleteTextures(1, &tex);
  }
};

} // namespace

std::shared_ptr<TextureStore> gl_texture_store() {
  return std::make_shared<GlTextureStore>();
}

ImTextureID CountingTextureStore::create(const Image&, std::string_view label, TextureOptions options) {
  ++created_;
  last_label_ = std::string(label);
  mipmapped_ += options.mipmaps ? 1 : 0;
  // Above the font atlas's id, so that no texture is mistaken for it.
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1000 + created_));
}

void CountingTextureStore::destroy(ImTextureID) {
  ++destroyed_;
}

} // namespace kovra::app::platform
