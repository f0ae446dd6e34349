// The shader texts of the 3D view. Clip depth is computed from 0 (near) to 1 (far) as every
// matrix of the view produces it and mapped onto OpenGL's −w … w range only when the position is
// written (`to_gl_clip`), so the depth values, the clipping and the depth bias behave as the
// matrices say. Fragment positions are read with y growing downwards from the image's top row
// (`frag_pos`), so the screen-door checkerboard and the hole stripes have the same phase and
// direction as the picture is seen.

#include "kovra-app/src/view/gpu_shaders.hpp"

#include <fmt/format.h>

namespace kovra::app {

// Holds the GLSL that draws the 3D view and the function that turns one module into a compilable
// stage. Apart from the background, the viewport's vertex entries project world positions and also
// pass the unprojected ones on, so that fragment entries can test them against the clip plane. The
// viewport entries share the std140 block `Globals`, whose field order and sizes must agree with
// the bytes uploaded for it. Its `looks` array takes two vectors per look, colour with alpha and
// then roughness with metalness, so 64 vectors serve looks 0 to 31. `main` calls the entry that
// `shader_source` selected.
const std::string_view kViewportModule = R"glsl(
#ifdef STAGE_VERTEX
#define VARY out
#else
#define VARY in
layout(location = 0) out vec4 o_color;
#endif

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 eye;
  vec4 clip_plane;
  vec4 light_dir;
  vec4 plane_u;
  vec4 plane_v;
  uvec4 flags;
  vec4 viewport;
  uvec4 tint;
  uvec4 ghost;
  uvec4 hole;
  vec4 looks[64];
} g;

vec4 to_gl_clip(vec4 c) { return vec4(c.xy, c.z * 2.0 - c.w, c.w); }

bool clipped(vec3 p) { return g.flags.x != 0u && dot(g.clip_plane.xyz, p) > g.clip_plane.w; }

bool mask_bit(uvec4 m, uint gid) {
  uint b = (gid >> 20) - 1u;
  if (b >= 128u) return false;
  return ((m[int(b / 32u)] >> (b % 32u)) & 1u) != 0u;
}
bool is_tinted(uint gid) { return mask_bit(g.tint, gid); }
bool is_ghost(uint gid) { return mask_bit(g.ghost, gid); }
bool is_hole(uint gid) { return mask_bit(g.hole, gid); }

vec3 toward_eye(vec3 p, float k) { return p + (g.eye.xyz - p) * k; }

#ifndef STAGE_VERTEX
vec2 frag_pos() { return vec2(gl_FragCoord.x, max(g.viewport.y - gl_FragCoord.y, 0.0)); }

bool ghost_hole() {
  uvec2 p = uvec2(frag_pos());
  return ((p.x + p.y) & 1u) == 0u;
}

vec3 shade(vec3 base, float rough, float metal, vec3 n_in, vec3 world) {
  vec3 n = normalize(n_in);
  vec3 v = normalize(g.eye.xyz - world);
  vec3 l = normalize(g.light_dir.xyz);
  float diff = max(dot(n, l), 0.0);
  float fill = max(dot(n, v), 0.0);
  vec3 h = normalize(l + v);
  float shininess = mix(160.0, 6.0, rough);
  float hl = pow(max(dot(n, h), 0.0), shininess);
  vec3 plastic = base * (0.42 + 0.38 * diff + 0.32 * fill) + vec3(hl * mix(0.55, 0.04, rough));
  vec3 r = reflect(-v, n);
  float sky = mix(0.50, 1.05, clamp(r.z * 0.5 + 0.5, 0.0, 1.0));
  float env = mix(sky, 0.78, rough);
  vec3 metallic = base * (0.30 + 0.36 * fill + 0.55 * env) + base * hl * mix(0.9, 0.2, rough);
  return min(mix(plastic, metallic, metal), vec3(1.0));
}
#endif

// Background -------------------------------------------------------------------------------------
#if defined(ENTRY_vs_bg) || defined(ENTRY_fs_bg)
VARY float v_t;
#endif
#ifdef ENTRY_vs_bg
void vs_bg() {
  int i = gl_VertexID;
  float x = float(((i << 1) & 2) * 2 - 1);
  float y = float((i & 2) * 2 - 1);
  gl_Position = to_gl_clip(vec4(x, y, 0.0, 1.0));
  v_t = y * 0.5 + 0.5;
}
#endif
#ifdef ENTRY_fs_bg
void fs_bg() {
  o_color = vec4(mix(vec3(0.80, 0.83, 0.87), vec3(0.995, 0.995, 1.0), clamp(v_t, 0.0, 1.0)), 1.0);
}
#endif

// Bodies, section stencil and cap ----------------------------------------------------------------
#if defined(ENTRY_vs_mesh) || defined(ENTRY_fs_mesh) || defined(ENTRY_fs_stencil) || defined(ENTRY_fs_cap)
VARY vec3 v_world;
VARY vec3 v_normal;
flat VARY uint v_gid;
flat VARY uint v_look;
#endif
#ifdef ENTRY_vs_mesh
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in uint gid;
layout(location = 3) in uint look;
void vs_mesh() {
  gl_Position = to_gl_clip(g.view_proj * vec4(pos, 1.0));
  v_world = pos;
  v_normal = normal;
  v_gid = gid;
  v_look = look;
}
#endif
#ifdef ENTRY_fs_mesh
void fs_mesh() {
  if (clipped(v_world)) discard;
  if (is_ghost(v_gid) && ghost_hole()) discard;
  bool hole = is_hole(v_gid);
  if (hole && ghost_hole()) discard;
  vec3 n = gl_FrontFacing ? v_normal : -v_normal;
  int li = int(min(v_look, 31u));
  vec3 base = g.looks[2 * li].rgb;
  float rough = g.looks[2 * li + 1].x;
  float metal = g.looks[2 * li + 1].y;
  float alpha = g.looks[2 * li].w;
  if (is_tinted(v_gid)) {
    base = vec3(0.55, 0.72, 0.95);
    rough = 0.5;
    metal = 0.0;
    alpha = 1.0;
  }
  if (hole) {
    vec2 p = frag_pos();
    float s = (p.x + p.y) / 8.0;
    base = fract(s) < 0.5 ? vec3(0.45, 0.46, 0.49) : vec3(0.62, 0.63, 0.66);
    rough = 0.5;
    metal = 0.0;
    alpha = 1.0;
  }
  o_color = vec4(shade(base, rough, metal, n, v_world), alpha);
}
#endif
#ifdef ENTRY_fs_stencil
void fs_stencil() {
  if (clipped(v_world)) discard;
  o_color = vec4(0.0);
}
#endif
#ifdef ENTRY_fs_cap
void fs_cap() {
  float u = dot(v_world, g.plane_u.xyz);
  float v = dot(v_world, g.plane_v.xyz);
  float s = (u + v) / g.plane_u.w;
  float f = abs(fract(s) - 0.5);
  float w = 1.2 * fwidth(s);
  float line = (1.0 - smoothstep(0.06, 0.06 + w, 0.5 - f)) * g.plane_v.w;
  o_color = vec4(mix(vec3(0.86, 0.70, 0.50), vec3(0.55, 0.38, 0.22), line), 1.0);
}
#endif

// Canvases ---------------------------------------------------------------------------------------
#if defined(ENTRY_vs_canvas) || defined(ENTRY_fs_canvas)
VARY vec3 v_world;
VARY vec2 v_uv;
VARY float v_alpha;
#endif
#ifdef ENTRY_vs_canvas
layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in float alpha;
void vs_canvas() {
  gl_Position = to_gl_clip(g.view_proj * vec4(pos + (g.eye.xyz - pos) * 0.0005, 1.0));
  v_world = pos;
  v_uv = uv;
  v_alpha = alpha;
}
#endif
#ifdef ENTRY_fs_canvas
uniform sampler2D canvas_tex;
void fs_canvas() {
  if (clipped(v_world)) discard;
  vec4 c = texture(canvas_tex, v_uv);
  o_color = vec4(c.rgb, c.a * v_alpha);
}
#endif

// Lines ------------------------------------------------------------------------------------------
#if defined(ENTRY_vs_line) || defined(ENTRY_fs_line)
VARY vec3 v_world;
flat VARY float v_clip_it;
VARY vec4 v_color;
#endif
#ifdef ENTRY_vs_line
layout(location = 0) in vec3 pos;
layout(location = 1) in float clip_it;
layout(location = 2) in vec4 color;
void vs_line() {
  vec3 p = clip_it > 0.5 ? pos + (g.eye.xyz - pos) * 0.0015 : pos;
  gl_Position = to_gl_clip(g.view_proj * vec4(p, 1.0));
  v_world = pos;
  v_clip_it = clip_it;
  v_color = color;
}
#endif
#ifdef ENTRY_fs_line
void fs_line() {
  if (v_clip_it > 0.5 && v_clip_it < 1.5 && clipped(v_world)) discard;
  o_color = v_color;
}
#endif

// Overlay fills ----------------------------------------------------------------------------------
#if defined(ENTRY_vs_ovl) || defined(ENTRY_fs_ovl)
VARY vec3 v_world;
VARY vec4 v_color;
#endif
#ifdef ENTRY_vs_ovl
layout(location = 0) in vec3 pos;
layout(location = 1) in vec4 color;
void vs_ovl() {
  gl_Position = to_gl_clip(g.view_proj * vec4(toward_eye(pos, 0.001), 1.0));
  v_world = pos;
  v_color = color;
}
#endif
#ifdef ENTRY_fs_ovl
void fs_ovl() {
  if (clipped(v_world)) discard;
  o_color = v_color;
}
#endif

// Wide lines and dots of constant pixel width, six vertices per instance -------------------------
#if defined(ENTRY_vs_wide) || defined(ENTRY_fs_wide)
VARY vec3 v_world;
VARY vec4 v_color;
VARY vec2 v_uv;
flat VARY float v_kind;
#endif
#ifdef ENTRY_vs_wide
layout(location = 0) in vec3 a;
layout(location = 1) in vec3 b;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 wk;
const vec2 CORNERS[6] = vec2[6](vec2(0.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                vec2(0.0, -1.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
void vs_wide() {
  vec2 c = CORNERS[gl_VertexID % 6];
  vec4 ca = g.view_proj * vec4(toward_eye(a, 0.002), 1.0);
  vec4 cb = g.view_proj * vec4(toward_eye(b, 0.002), 1.0);
  vec2 half_vp = max(g.viewport.xy * 0.5, vec2(1.0));
  float half_w = wk.x * 0.5;
  v_kind = wk.y;
  v_color = color;
  v_uv = vec2(0.0);
  v_world = a;
  if (ca.w <= 1e-5 || cb.w <= 1e-5) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  vec2 sa = ca.xy / ca.w * half_vp;
  vec2 sb = cb.xy / cb.w * half_vp;
  vec4 base;
  vec2 offset;
  if (wk.y > 0.5) {
    base = ca;
    offset = vec2(c.x * 2.0 - 1.0, c.y) * half_w;
    v_uv = vec2(c.x * 2.0 - 1.0, c.y);
  } else {
    vec2 d = sb - sa;
    if (length(d) < 1e-4) d = vec2(1.0, 0.0);
    d = normalize(d);
    vec2 n = vec2(-d.y, d.x);
    base = mix(ca, cb, c.x);
    offset = n * c.y * half_w + d * (c.x * 2.0 - 1.0) * half_w;
    v_uv = vec2(0.0, c.y);
    v_world = mix(a, b, c.x);
  }
  gl_Position = to_gl_clip(vec4(base.xy + offset / half_vp * base.w, base.z, base.w));
}
#endif
#ifdef ENTRY_fs_wide
void fs_wide() {
  if (clipped(v_world)) discard;
  if (v_kind > 0.5 && length(v_uv) > 1.0) discard;
  o_color = v_color;
}
#endif

void main() { ENTRY(); }
)glsl";

// OpenGL keeps the rows of the image bottom first in the texture and in the target alike, so the
// copy reads the texel under each pixel without turning the rows over.
const std::string_view kBlitModule = R"glsl(
#ifdef STAGE_VERTEX
out vec2 v_uv;
void vs_blit() {
  int i = gl_VertexID;
  float x = float(((i << 1) & 2) * 2 - 1);
  float y = float((i & 2) * 2 - 1);
  gl_Position = vec4(x, y, 0.0, 1.0);
  v_uv = vec2(x * 0.5 + 0.5, y * 0.5 + 0.5);
}
#else
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
uniform sampler2D img;
void fs_blit() {
  ivec2 size = textureSize(img, 0);
  ivec2 p = clamp(ivec2(v_uv * vec2(size)), ivec2(0), size - ivec2(1));
  o_color = texelFetch(img, p, 0);
}
#endif
void main() { ENTRY(); }
)glsl";

// The entry has to suit the stage: `o_color` and `frag_pos` exist only when STAGE_VERTEX is
// undefined, so a fragment entry asked for as a vertex stage does not compile. The name must also
// match a function of the module exactly, because `main` expands to a call of it. In the viewport
// module ENTRY_<name> decides which inputs, varyings and function are compiled in, which lets
// several entries reuse attribute locations and names such as `v_world` with different meanings.
// The blit module looks at the stage definition alone.
std::string shader_source(std::string_view module, ShaderStage stage, std::string_view entry) {
  // The version line comes first because GLSL allows nothing but white space and comments before
  // it. The entry is written twice since the preprocessor can test whether a name is defined but
  // cannot compare ENTRY with a text: for `vs_mesh` the lines are `#define ENTRY vs_mesh`, which
  // `main` calls, and `#define ENTRY_vs_mesh 1`, which the `#ifdef` blocks test. The module goes
  // in as an argument and not as part of the format string, so its many braces are copied as they
  // are.
  return fmt::format("#version 330 core\n#define {}\n#define ENTRY {}\n#define ENTRY_{} 1\n{}",
                     stage == ShaderStage::Vertex ? "STAGE_VERTEX" : "STAGE_FRAGMENT", entry, entry, module);
}

} // namespace kovra::app
