// The running tool's live preview: build every frame, compare with what the document shows, hand
// changed outcomes over (held back while hand-overs are slow), transform previews while a handle
// is dragged, and the end of the session on confirm or cancel.

#include "kovra-app/src/view/live_preview.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/view/command_panel.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

double clock_now(const App& app, const platform::FrameContext* frame) {
  if (app.repaint)
    return app.repaint->now();
  return frame ? frame->time : 0.0;
}

// Any press of the key in this frame, also one a panel has taken already.
bool frame_key_pressed(const platform::FrameContext& frame, platform::Key key) {
  if (!frame.input)
    return false;
  return std::ranges::any_of(frame.input->keys, [key](const platform::KeyPress& k) { return k.key == key; });
}

Vec3f transform_point(const std::array<float, 16>& m, const Vec3f& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

Vec3f transform_normal(const std::array<float, 16>& m, const Vec3f& v) {
  const Vec3f t{m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
                m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
  const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  const float inverse = 1.0f / length;
  if (length == 0.0f || !std::isfinite(inverse))
    return {0.0f, 0.0f, 0.0f};
  return {t[0] * inverse, t[1] * inverse, t[2] * inverse};
}

BodyView transformed(const BodyView& body, const std::array<float, 16>& m) {
  BodyView out = body;
  std::vector<Vec3f> positions, normals;
  positions.reserve(body.positions.size());
  normals.reserve(body.normals.size());
  for (const Vec3f& p : body.positions)
    positions.push_back(transform_point(m, p));
  for (const Vec3f& n : body.normals)
    normals.push_back(transform_normal(m, n));
  out.positions = std::move(positions);
  out.normals = std::move(normals);
  std::vector<Polyline> edges(out.edges.begin(), out.edges.end());
  for (Polyline& line : edges)
    for (Vec3f& p : line)
      p = transform_point(m, p);
  out.edges = std::move(edges);
  return out;
}

std::uint64_t transform_copy_id(std::size_t k) {
  return ~std::uint64_t{0} - 1023 + k;
}

} // namespace

PreviewBodies transformed_body_list(const std::vector<BodyView>& bodies, const PreviewTransform& transform) {
  PreviewBodies out;
  out.bodies = bodies;
  const std::size_t n = bodies.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto listed = std::ranges::find(transform.bodies, bodies[i].id);
    if (listed == transform.bodies.end())
      continue;
    const auto k = static_cast<std::size_t>(listed - transform.bodies.begin());
    BodyView moved = transformed(bodies[i], transform.matrix);
    const auto index = static_cast<std::uint32_t>(i);
    if (k >= kTransformCopyLimit) {
      // Past the ids a copy may take, the body moves in place and nothing is appended.
      out.bodies[i] = std::move(moved);
      out.tinted.push_back(index);
      continue;
    }
    const auto appended = static_cast<std::uint32_t>(out.bodies.size());
    if (transform.copy) {
      moved.id = transform_copy_id(k);
      out.bodies.push_back(std::move(moved));
      out.tinted.push_back(appended);
    } else {
      BodyView original = bodies[i];
      original.name += " (původní)";
      original.id = transform_copy_id(k);
      out.bodies[i] = std::move(moved);
      out.bodies.push_back(std::move(original));
      out.tinted.push_back(index);
      out.hole_marked.push_back(appended);
    }
  }
  return out;
}

void tool_hand_over(App& app, ToolSession& session, ToolOutcome outcome) {
  session.pending_outcome.reset();
  const double start = clock_now(app, nullptr);

  std::optional<doc::PreviewRequest> preview;
  std::visit(
      [&](const auto& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, ToolNothing>) {
          if (auto edit = session.tool->preview_step())
            preview = doc::PreviewReplace{edit->first, std::move(edit->second)};
        } else if constexpr (std::is_same_v<O, ToolNewStep>) {
          preview = doc::PreviewNew{o.kind, new_step_name(app, o.label, o.kind)};
        } else if constexpr (std::is_same_v<O, ToolReplace>) {
          preview = doc::PreviewReplace{o.step, o.kind};
        }
      },
      outcome);
  session.last_outcome = std::move(outcome);

  doc::Document* d = app.real_document();
  if (!d)
    return;
  if (preview || d->preview_step)
    doc::doc_set_preview(*d, preview ? std::move(*preview) : doc::PreviewRequest{doc::PreviewClear{}});
  // The drawn list, preview included: a preview that gives an empty design its first body
  // frames it.
  const bool had_bodies = !app.caches.bodies->empty();
  refresh_doc_caches(app);
  if (!had_bodies && !app.caches.bodies->empty())
    app.view.fit_request = true;
  session.preview_secs = clock_now(app, nullptr) - start;
}

void live_preview_step(App& app, platform::FrameContext& frame, ToolSession session, bool confirm,
                       bool cancel, bool dragging) {
  auto put_back = [&] { app.tool_session = std::move(session); };

  // Enter and Escape ask as the buttons do, also while a recompute makes both wait. An Enter a
  // handler took (a floating field's, which confirmed the tool itself; a dialog's) is not asked
  // again.
  if (!app.quick_box) {
    confirm = confirm || (frame.input && frame.input->pressed(platform::Key::Enter));
    cancel = cancel || frame_key_pressed(frame, platform::Key::Escape);
  }

  if (app.recompute_running()) {
    if (confirm || cancel)
      doc_status_warn_str(app, kWaitForRecompute);
    put_back();
    return;
  }

  bool transform_shown = false;
  bool transform_done = false;
  if (dragging) {
    if (auto t = session.tool->preview_transform(app, session.inputs)) {
      if (t != session.shown_transform) {
        // Always from the tool's base (the committed bodies, or those before the edited step):
        // the shown list already holds the last transform (or the preview of the step as it was
        // before the drag), and moving that again would add each frame's move to the last.
        PreviewBodies shown = transformed_body_list(*session.tool->transform_base(app), *t);
        app.caches.bodies = std::make_shared<const BodyList>(std::move(shown.bodies));
        app.caches.tinted = std::move(shown.tinted);
        app.caches.hole_marked = std::move(shown.hole_marked);
        app.caches.scene_dirty = true;
        session.shown_transform = std::move(t);
      }
      transform_done = true;
    }
  }
  if (!transform_done) {
    transform_shown = session.shown_transform.has_value();
    session.shown_transform.reset();

    ToolOutcome outcome = session.tool->build(session.inputs, app);
    const double now = clock_now(app, &frame);
    if (!session.last_outcome) {
      tool_hand_over(app, session, std::move(outcome));
    } else if (outcome == *session.last_outcome) {
      session.pending_outcome.reset();
      if (transform_shown)
        refresh_doc_caches(app);
    } else if (session.preview_secs <= kSlowPreviewSeconds) {
      tool_hand_over(app, session, std::move(outcome));
    } else if (session.pending_outcome && *session.pending_outcome == outcome) {
      if (now - session.pending_since >= kPreviewSettleSeconds)
        tool_hand_over(app, session, std::move(outcome));
      else if (frame.repaint)
        frame.repaint->request_repaint_after(kPreviewRepaintSeconds);
    } else {
      session.pending_outcome = std::move(outcome);
      session.pending_since = now;
      if (frame.repaint)
        frame.repaint->request_repaint_after(kPreviewRepaintSeconds);
    }
  }

  put_back();
  if (confirm)
    end_tool_session(app, true);
  else if (cancel)
    end_tool_session(app, false);
}

void live_preview_frame(App& app, platform::FrameContext& frame) {
  if (!app.tool_session)
    return;
  ToolSession session = std::move(*app.tool_session);
  app.tool_session.reset();
  bool confirm = false;
  bool cancel = false;
  command_panel(app, frame, session, cancel, confirm);
  live_preview_step(app, frame, std::move(session), confirm, cancel, app.handle_dragging);
}

} // namespace kovra::app
