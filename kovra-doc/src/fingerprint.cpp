#include "kovra-doc/src/fingerprint.hpp"

#include <bit>

#include "kovra-core/src/fnv.hpp"
#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::doc {

std::uint64_t step_fingerprint(const FingerprintInputs& in) {
  core::Fnv1a64 h;
  h.update_u64_le(in.cache_version);
  h.update_u64_le(in.step.id);

  std::string payload;
  // A sketch's drawing is nearly all of its text, and kept as text: room for it at once, so that
  // a drawing of a million entities is copied once, not grown into.
  const auto* sketch = std::get_if<Sketch>(&in.step.kind);
  payload.reserve(sketch ? sketch->data.compact_text().size() + 4096 : 128);
  {
    JsonTextWriter w(payload, core::JsonLayout::compact);
    write_step_kind_compact(in.step.kind, w);
  }
  h.update_u64_le(payload.size());
  h.update(std::string_view(payload));

  if (in.plugin_fingerprint != 0)
    h.update_u64_le(in.plugin_fingerprint);

  for (StepId id : in.refs.step_refs) {
    auto fp = in.step_fingerprints.find(id);
    if (fp == in.step_fingerprints.end() || !in.step_outputs.contains(id))
      continue;
    h.update_u64_le(id);
    h.update_u64_le(fp->second);
  }

  for (BodyId b : in.refs.body_refs) {
    auto it = in.bodies.find(b);
    if (it == in.bodies.end())
      continue;
    h.update_u64_le(b.step);
    h.update_u64_le(b.index);
    h.update_u64_le(it->second.fingerprint);
  }

  for (const std::string& name : in.identifiers) {
    auto it = in.params.values.find(name);
    if (it == in.params.values.end() || !it->second)
      continue;
    h.update_u64_le(name.size());
    h.update(std::string_view(name));
    h.update_u64_le(std::bit_cast<std::uint64_t>(it->second->value));
  }

  for (const std::string& name : in.refs.file_names()) {
    h.update_u64_le(name.size());
    h.update(std::string_view(name));
  }

  return h.value();
}

} // namespace kovra::doc
