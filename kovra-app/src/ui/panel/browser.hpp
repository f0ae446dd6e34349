#pragma once

// The model browser: the floating tree at the top left of the 3D view that lists the open design
// (settings and units, named views, the origin, construction elements, bodies, sketches and
// sub-components in depth, joints and section analyses). Rows carry an eye, an icon and a name;
// a click picks the row's item as a click in the view would, a right click opens its menu
// (browser_menus.hpp), a body is dragged onto a component to move it there, and a component is
// activated or renamed in place.
//
// Like the timeline the browser never changes the document while it draws: what the user asks
// for is queued as panel or component actions and performed after every panel of the frame. It
// writes only view state the App owns: the origin switch, the settings window flag, the name
// edit, the selection and the section list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/src/ui/panel/browser_menus.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::app {
class App;
struct SectionEntry;
struct SectionView;
} // namespace kovra::app

namespace kovra::app::ui {

// The area's frame and place: (8, 8) from the view's top left corner, content 236 wide.
inline constexpr ImU32 kBrowserFill = premul(247, 247, 248, 240);
inline constexpr ImU32 kBrowserBorder = opaque(200, 200, 200);
inline constexpr float kBrowserOffset = 8.0f;
inline constexpr float kBrowserContentWidth = 236.0f;
// The outline around a component row while a body is dragged over it.
inline constexpr ImU32 kDropOutline = opaque(31, 111, 197);
// The type name of a dragged body's payload (its doc::BodyId).
inline constexpr const char* kBodyPayload = "kovra_body";

// The bodies of the App's cached body list as the browser shows them: with their component in a
// real document, and visible unless the cache or the demo document's hidden list says otherwise.
[[nodiscard]] std::vector<BodySummary> browser_bodies(const App& app);
// The targets of the body menus: the document root by the document's name, then every component
// of the recipe; none in the demo document.
[[nodiscard]] std::vector<ComponentTarget> component_targets(const App& app);

// The motion label of a joint row.
[[nodiscard]] std::string_view joint_motion_label(doc::JointMotion motion) noexcept;
// The icons of the rows that name an icon pack id: components, mesh bodies, sketches, joints and
// section analyses.
inline constexpr IconRef kComponentIcon{"component", static_cast<PaintedIcon>(44)};
inline constexpr IconRef kMeshIcon{"insert_mesh", static_cast<PaintedIcon>(65)};
inline constexpr IconRef kSketchIcon{"sketch", static_cast<PaintedIcon>(33)};
inline constexpr IconRef kJointIcon{"joint", static_cast<PaintedIcon>(45)};
inline constexpr IconRef kAnalysisIcon{"section", static_cast<PaintedIcon>(50)};
// The icon of a construction row by its step kind, and of an origin row by its label.
[[nodiscard]] IconRef construct_icon(std::string_view kind) noexcept;
[[nodiscard]] IconRef origin_icon(std::string_view label) noexcept;

// The Tělesa eye of a list: shown when every body is (also with none); clicking it toggles the
// bodies whose visibility equals that, so all shown get hidden and otherwise the hidden ones shown.
[[nodiscard]] bool all_bodies_visible(std::span<const BodySummary> bodies) noexcept;
[[nodiscard]] std::vector<PanelAction> bodies_eye_toggles(std::span<const BodySummary> bodies);

// What the analysis menus of a frame asked for, done after the rows: showing one entry hides
// every other and loads its section into the view; hiding it switches the view's section off; a
// deleted shown entry switches it off too. Answers the entry to edit, if any.
std::optional<std::size_t> apply_section_requests(std::vector<SectionEntry>& entries, SectionView& view,
                                                  const SectionRequests& requests);

// The area over the view at `view_min` + (8, 8) with its frame, holding the browser.
void browser_area(App& app, const platform::Fonts* fonts, ImVec2 view_min);
// The whole tree, into the current window.
void browser_panel(App& app, const platform::Fonts* fonts);

// A section of the tree drawn outside the browser's own code, looking like the browser's: the
// arrow and the heading with the section icon (a click on either opens or closes it; the state is
// kept under `key`). True while open; the caller then draws its rows and ends with
// browser_section_end.
bool browser_section_begin(const platform::Fonts* fonts, const char* key, std::string_view heading);
void browser_section_end();
// A row of such a section: the leading space, the eye (unless not switchable), the icon and the
// label.
ToggleRowResponse browser_section_row(const platform::Fonts* fonts, int visibility, IconRef icon,
                                      std::string_view label);

} // namespace kovra::app::ui
