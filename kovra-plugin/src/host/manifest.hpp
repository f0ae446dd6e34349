#pragma once

// Reading a plugin's "plugin.toml" into the document's Manifest record and the checks a manifest
// must pass before its plugin is offered. The reading is strict: a key the record does not know,
// a missing required key or a value of the wrong type refuses the whole file, so a typing mistake
// in a manifest shows up as an error line instead of a silently missing parameter.

#include <expected>
#include <string>
#include <string_view>

#include "kovra-doc/src/plugin_step.hpp"

namespace kovra::plugin {

// The host interface version this program offers to plugins.
inline constexpr std::string_view kHostApi = "0.1";

// Whether the text is a plugin or parameter id: non-empty, only ASCII letters, ASCII digits and
// ".", "_", "-".
[[nodiscard]] bool is_valid_id(std::string_view text) noexcept;

// The record of one manifest's whole text, or the Czech error text of the first problem.
// Problems of the TOML itself and of its keys and value types come as "plugin.toml: line L,
// column C: …" (the report in English, as the TOML reader words it); the checks of the id, the
// version, the api and the parameter ids after it come in Czech, without that prefix. Nothing is
// trimmed or normalised; names, paths, labels, defaults and bounds are not checked here.
[[nodiscard]] std::expected<doc::Manifest, std::string> parse_manifest(std::string_view text);

} // namespace kovra::plugin
