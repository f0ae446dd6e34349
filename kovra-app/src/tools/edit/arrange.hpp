#pragma once

// Copies of bodies in place: duplicating the selected bodies, and the body clipboard that copies
// bodies of one document and pastes copies of them into the same document. Each copy is one
// move/copy step with zero translation and rotation, named from "Kopie"; afterwards the
// selection holds the new bodies.

#include <span>
#include <string_view>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::app {

class App;

// Adds a step copying the bodies in place and selects its bodies; "·: vyberte tělesa" (· the
// label) without bodies. Only on a real document with no sketch open; otherwise nothing happens.
void insert_body_copies(App& app, std::span<const doc::BodyId> bodies, std::string_view label);

// The handlers of duplicate, copy_bodies and paste_bodies.
void duplicate_bodies_command(App& app);
void copy_bodies_command(App& app);
void paste_bodies_command(App& app);

} // namespace kovra::app
