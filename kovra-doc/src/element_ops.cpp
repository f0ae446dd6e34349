/*
 * Rebuilds lists of names element by element and turns steps and bodies into flat entries for
 * display. The document is only read: results are new values, except that a body entry shares the
 * geometry of the body it describes. The body list walks the bodies of the last installed
 * recompute but asks the recipes whether each one shows, so a change of visibility needs no
 * recompute to appear. The material check uses the same lookup as a plain material query, applied
 * to the body's source.
 */
#include "kovra-doc/src/element_ops.hpp"

#include "kovra-doc/src/materials.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kovra::doc {

std::vector<Source> source_list_migrate(const std::vector<Source>& sources, bool& changed) {
  std::vector<Source> out;
  out.reserve(sources.size());
  for (const auto& s : sources) {
    if (const auto* boxed = std::get_if<Box<ElemName>>(&s)) {
      if (auto m = migrate_elem_name(**boxed)) {
        out.emplace_back(Box<ElemName>{std::move(*m)});
        changed = true;
        continue;
      }
    }
    // Sources without an element name, and names for which the migration returns nothing, are
    // copied as they are. `changed` is never reset here, so one flag can collect the outcome of
    // several calls.
    out.push_back(s);
  }
  return out;
}

std::vector<Source> source_list_canonical(const std::vector<Source>& sources) {
  std::vector<Source> out;
  out.reserve(sources.size());
  for (const auto& s : sources) {
    if (const auto* boxed = std::get_if<Box<ElemName>>(&s))
      out.emplace_back(Box<ElemName>{relax_elem_name(**boxed)});
    else
      out.push_back(s);
  }
  return out;
}

std::vector<FaceName> face_name_list_canonical(const std::vector<FaceName>& faces) {
  std::vector<FaceName> out;
  out.reserve(faces.size());
  for (const auto& f : faces)
    out.push_back(FaceName{f.origin, f.role, source_list_canonical(f.from), 0});
  return out;
}

std::vector<std::string> face_name_list_texts(const std::vector<FaceName>& faces) {
  std::vector<std::string> out;
  out.reserve(faces.size());
  for (const auto& f : faces)
    out.push_back(face_name_display(f));
  return out;
}

std::vector<StepSummary> step_summary_entries(const std::vector<Step>& steps, const Document& doc) {
  std::vector<StepSummary> out;
  out.reserve(steps.size());
  for (const auto& s : steps) {
    StepSummary e;
    // The status is looked up by step id, not by position, so the list need not be the one in the
    // working recipe.
    const StepStatus st = doc_step_status(doc, s.id);
    e.status = static_cast<std::uint8_t>(st.kind);
    if (st.kind == StepStatus::Kind::Warning || st.kind == StepStatus::Kind::Error)
      e.text = st.text;
    e.kind = step_kind_identifier(s.kind);
    e.name = s.name;
    e.id = s.id;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<StepSummary> doc_step_summaries(const Document& doc) {
  return step_summary_entries(doc.recipe.steps, doc);
}

std::uint64_t packed_body_id(BodyId body) {
  // Step 3 with index 2 gives 3 * 65536 + 2 = 196610. An index of 65536 or more would run into the
  // bits of the step.
  return (body.step << 16) | body.index;
}

bool body_is_visible(const Document& doc, BodyId body) {
  if (doc.recipe.hidden.contains(body))
    return false;
  // While a preview is shown, components are read from the committed recipe, but the hidden bodies
  // above come from the working one.
  const Recipe& r = doc_committed_recipe(doc);
  std::optional<CompId> comp;
  bool assigned = false;
  for (const auto& [b, c] : r.body_comp) {
    if (b == body) {
      comp = c;
      assigned = true;
      break;
    }
  }
  // An entry in `body_comp` wins over the component of the step that made the body; the step is
  // asked only when there is no entry.
  if (!assigned) {
    if (const Step* s = recipe_step_by_id(r, body.step))
      comp = s->component;
  }
  auto find_comp = [&](CompId id) -> const Component* {
    for (const auto& c : r.components)
      if (c.id == id)
        return &c;
    return nullptr;
  };
  // Bounds the walk so that a cycle of parents still ends: with 3 components it makes at most 4
  // rounds, enough for any chain without a cycle.
  const std::size_t limit = r.components.size() + 1;
  for (std::size_t walked = 0; comp && walked < limit; ++walked) {
    const Component* c = find_comp(*comp);
    // A component id that the recipe does not hold ends the walk, and the body counts as visible.
    if (!c)
      break;
    if (r.hidden_comps.contains(c->id))
      return false;
    comp = c->parent;
  }
  return true;
}

std::vector<BodyListEntry> body_list_entries(const Document& doc) {
  std::vector<BodyListEntry> out;
  out.reserve(doc.bodies.size());
  for (const auto& [id, entry] : doc.bodies)
    out.push_back(
        BodyListEntry{entry.body.name, entry.body.geom, packed_body_id(id), body_is_visible(doc, id)});
  return out;
}

std::optional<std::uint32_t> parse_default_body_number(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("Těleso"))
    rest = name.substr(std::string_view("Těleso").size());
  else if (name.starts_with("Teleso"))
    rest = name.substr(std::string_view("Teleso").size());
  else
    return std::nullopt;
  if (rest.starts_with('+'))
    rest.remove_prefix(1);
  if (rest.empty())
    return std::nullopt;
  std::uint64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9')
      return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps `v` within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow however long the name is. "Těleso4294967295" is accepted,
    // "Těleso4294967296" is not.
    if (v > 0xFFFFFFFFull)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::string> doc_body_material_name(const Document& doc, BodyId body) {
  return body_lineage_key(doc, doc.recipe.materials, body);
}

bool material_assignment_needed(BodyId body, std::string_view material, const Document& doc) {
  std::optional<std::string> inherited;
  if (const BodyEntry* e = doc_body_entry(doc, body); e && e->body.source)
    inherited = doc_body_material_name(doc, *e->body.source);
  // Steel needs an entry only to override another inherited material: a source of "copper" gives
  // true, while no source, a source without a material or a steel one gives false.
  if (material == "steel")
    return inherited && *inherited != "steel";
  return true;
}

} // namespace kovra::doc
