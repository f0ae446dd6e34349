#include "kovra-app/src/platform/texture.hpp"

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
  if (!store || image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
    return;
  const ImTextureID id = store->create(image, label, options);
  if (!id)
    return;
  auto h = std::make_shared<Handle>();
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

namespace {

class GlTextureStore final : public TextureStore {
public:
  ImTextureID create(const Image& image, std::string_view label, TextureOptions options) override {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (!tex)
      return ImTextureID{};
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    options.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    if (options.mipmaps)
      glGenerateMipmap(GL_TEXTURE_2D);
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
