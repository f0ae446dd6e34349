#pragma once

// GUI textures: images uploaded for the GUI to draw (the splash, icon-pack icons). The window
// layer makes them in its OpenGL context; the fake frame driver only counts them. A `Texture`
// releases its image when the last copy is dropped, but the store destroys it only at the end of
// the frame, after the frame's GUI was rendered: widgets drawn earlier in the same frame (an icon
// of a pack that was replaced later in that frame) still name it in the draw data.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/platform/image.hpp"

namespace kovra::app::platform {

// The next smaller mipmap level: each pixel the rounded 2 × 2 average of the level above (an odd
// edge repeats its last row or column, a side of 1 stays 1); an empty image below 1 × 1 or for an
// image whose pixels do not match its size.
[[nodiscard]] Image mipmap_level_below(const Image& image);

struct TextureOptions {
  // Mipmaps with linear filtering between levels (icons drawn smaller than their image).
  bool mipmaps = false;
};

class TextureStore {
public:
  virtual ~TextureStore() = default;
  // Linear filtering, clamped edges, mipmaps when asked. A null id when the image cannot be
  // uploaded.
  [[nodiscard]] virtual ImTextureID create(const Image& image, std::string_view label,
                                           TextureOptions options) = 0;
  // Marks the texture for destruction at the end of the frame.
  void release(ImTextureID id);
  // Destroys the textures released so far; the window layer calls it after rendering a frame.
  void end_frame();
  [[nodiscard]] std::size_t pending_releases() const;

protected:
  virtual void destroy(ImTextureID id) = 0;

private:
  mutable std::mutex mutex_;
  std::vector<ImTextureID> released_;
};

class Texture {
public:
  Texture() = default;
  // Uploads the image; an empty texture (no id) when the store cannot make it.
  Texture(std::shared_ptr<TextureStore> store, const Image& image, std::string_view label,
          TextureOptions options = {});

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

// A store without a GPU: every upload gets the next id and nothing is drawn; counts what lives
// (released textures live until the end of their frame), what was destroyed and how many
// uploads asked for mipmaps.
class CountingTextureStore final : public TextureStore {
public:
  ImTextureID create(const Image& image, std::string_view label, TextureOptions options) override;
  [[nodiscard]] std::uint64_t created() const noexcept { return created_; }
  [[nodiscard]] std::uint64_t destroyed() const noexcept { return destroyed_; }
  [[nodiscard]] std::uint64_t mipmapped() const noexcept { return mipmapped_; }
  [[nodiscard]] const std::string& last_label() const noexcept { return last_label_; }
  [[nodiscard]] std::int64_t alive() const noexcept {
    return static_cast<std::int64_t>(created_ - destroyed_);
  }

protected:
  void destroy(ImTextureID id) override;

private:
  std::uint64_t created_ = 0;
  std::uint64_t destroyed_ = 0;
  std::uint64_t mipmapped_ = 0;
  std::string last_label_;
};

} // namespace kovra::app::platform
