#pragma once

// The interface fonts baked on a thread of their own, so that the program's start does other work
// meanwhile (the window system opens the window and its GL context in about the same time).

#include <thread>

#include "kovra-app/src/platform/fonts.hpp"

namespace kovra::app::platform {

// `bake_fonts` into the atlas on a thread of its own; `join` waits for it and answers the fonts.
// Nothing else may touch the atlas, nor anything of the GUI that allocates, until then. Where no
// thread can be started the fonts are baked at once.
class FontBaker {
public:
  explicit FontBaker(ImFontAtlas& atlas);
  ~FontBaker();
  FontBaker(const FontBaker&) = delete;
  FontBaker& operator=(const FontBaker&) = delete;
  [[nodiscard]] Fonts join();

private:
  Fonts fonts_;
  std::thread thread_;
};

} // namespace kovra::app::platform
