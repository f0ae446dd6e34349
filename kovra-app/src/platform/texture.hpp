#pragma once

// GUI textures: images uploaded for the GUI to draw (the splash, icon-pack icons). The window
// layer makes them in its OpenGL context; the fake frame driver only counts them. A `Texture`
// releases its image when the last copy is dropped, on the UI thread that dropped it.

#include <cstdint>
#include <memory>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/platform/image.hpp"

namespace kovra::app::platform {

class TextureStore {
public:
  virtual ~TextureStore() = default;
  // Linear filtering, clamped edges, no mipmaps. A null id when the image cannot be uploaded.
  [[nodiscard]] virtual ImTextureID create(const Image& image, std::string_view label) = 0;
  virtual void destroy(ImTextureID id) = 0;
};

class Texture {
public:
  Texture() = default;
  // Uploads the image; an empty texture (no id) when the store cannot make it.
  Texture(std::shared_ptr<TextureStore> store, const Image& image, std::string_view label);

  [[nodiscard]] ImTextureID id() const noexcept { return handle_ ? handle_->id : ImTextureID{}; }
  [[nodiscard]] int width() const noexcept { return handle_ ? handle_->width : 0; }
  [[nodiscard]] int height() const noexcept { return handle_ ? handle_->height : 0; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
  struct Handle {
    std::shared_ptr<TextureStore> store;
    ImTextureID id{};
    int width = 0, height = 0;
    ~Handle();
  };
  std::shared_ptr<const Handle> handle_;
};

// The store of the window layer: GL textures in the current context.
[[nodiscard]] std::shared_ptr<TextureStore> gl_texture_store();

// A store without a GPU: every upload gets the next id and nothing is drawn; counts what lives.
class CountingTextureStore final : public TextureStore {
public:
  ImTextureID create(const Image& image, std::string_view label) override;
  void destroy(ImTextureID id) override;
  [[nodiscard]] std::uint64_t created() const noexcept { return created_; }
  [[nodiscard]] std::int64_t alive() const noexcept { return alive_; }

private:
  std::uint64_t created_ = 0;
  std::int64_t alive_ = 0;
};

} // namespace kovra::app::platform
