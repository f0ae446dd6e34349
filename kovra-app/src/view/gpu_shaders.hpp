#pragma once

// The two shader modules of the 3D view in GLSL 3.30: "kovra viewport" (background, bodies,
// section stencil and cap, canvases, lines, overlay fills, wide lines and dots) and "kovra blit"
// (the finished image copied under the GUI). Each module is one text holding every entry point
// as a function of its own name; a program is the module compiled twice, once per stage, with
// the entry point chosen by a definition in front of the text.

#include <string>
#include <string_view>

namespace kovra::app {

enum class ShaderStage { Vertex, Fragment };

extern const std::string_view kViewportModule;
extern const std::string_view kBlitModule;

// The full source of one stage: version line, stage and entry definitions, the module.
[[nodiscard]] std::string shader_source(std::string_view module, ShaderStage stage, std::string_view entry);

} // namespace kovra::app
