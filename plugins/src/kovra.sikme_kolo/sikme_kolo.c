// The bevel gear plugin shipped with Kovra: a straight-toothed bevel gear lofted between its two
// end sections, with an optional bore for the shaft.
//
// Both end sections are the same outline, the inner one scaled towards the cone's apex, so the
// loft between them is a truncated pyramid and the volume is known from the outer section alone:
// V = h · A · (1 + k + k²) / 3 for the outer section's area A, the scale k of the inner section
// and the axial distance h between them. A tooth of the outline is a trapezoid: at the root circle
// (pitch radius − 1.25 m) it spans 1.25 × a quarter of the angular pitch either side of its
// centre, at the tip circle (pitch radius + m) 0.55 × a quarter; the root gap between two teeth is
// one straight chord.
//
// Built for wasm32 without any C library: the few mathematical functions are our own, memory
// comes from one static arena, and everything the host offers is reached through the imports of
// "kovra:plugin/geometry@0.1.0" with values laid out as the component model's canonical ABI lays
// them out.

typedef unsigned char u8;
typedef unsigned int u32;
typedef int i32;

// Canonical ABI records ------------------------------------------------------------------------

typedef struct {
  double x, y;
} vec2;
typedef struct {
  double x, y, z;
} vec3;
typedef struct {
  vec3 origin, normal, x_dir;
} plane;
typedef struct {
  vec2 a, b;
} line;
// A segment variant: the case number in the first byte, the payload 8-aligned after it; the arc
// (the largest case) makes it 64 bytes.
typedef struct {
  u8 tag;
  union {
    line line;
    struct {
      vec2 a, b, center;
      u8 ccw;
    } arc;
  } as;
} segment;
typedef struct {
  segment* ptr;
  u32 len;
} segment_list;
typedef struct {
  plane plane;
  segment_list* loops;
  u32 loops_len;
} profile;
// result<u32, string> as the host writes it: the case byte, then the index or the text.
typedef struct {
  u8 is_err;
  u32 value; // index, or the text's address
  u32 len;   // the text's length
} body_result;
typedef struct {
  const char* name;
  u32 name_len;
  double value;
} param;
// result<list<u32>, string>, the answer of build.
typedef struct {
  u8 is_err;
  u32 ptr;
  u32 len;
} build_result;

_Static_assert(sizeof(segment) == 64, "segment layout");
_Static_assert(sizeof(profile) == 80, "profile layout");
_Static_assert(sizeof(param) == 16, "param layout");

#define IMPORT(name) __attribute__((import_module("kovra:plugin/geometry@0.1.0"), import_name(name)))
#define EXPORT(name) __attribute__((export_name(name)))

IMPORT("cylinder")
void host_cylinder(double ox, double oy, double oz, double dx, double dy, double dz, double radius,
                   double height, body_result* out);
IMPORT("loft") void host_loft(const profile* profiles, u32 count, i32 ruled, body_result* out);
IMPORT("boolean") void host_boolean(u32 target, const u32* tools, u32 count, i32 op, body_result* out);

// Memory -------------------------------------------------------------------------------------

static u8 arena[1 << 20];
static u32 arena_used;

// The host asks for its texts (error messages, parameter names) here. Nothing is ever freed: a
// run is one call of build.
EXPORT("cabi_realloc") void* cabi_realloc(void* old, u32 old_size, u32 align, u32 size) {
  u32 at = (arena_used + align - 1) & ~(align - 1);
  if (at + size > sizeof arena)
    __builtin_trap();
  u8* p = arena + at;
  arena_used = at + size;
  for (u32 i = 0; i < old_size && i < size; ++i)
    p[i] = ((u8*)old)[i];
  return p;
}

// The compiler may turn struct copies into calls of these.
void* memcpy(void* dst, const void* src, unsigned long n) {
  u8* d = dst;
  const u8* s = src;
  while (n--)
    *d++ = *s++;
  return dst;
}
void* memset(void* dst, int c, unsigned long n) {
  u8* d = dst;
  while (n--)
    *d++ = (u8)c;
  return dst;
}

// Mathematics ----------------------------------------------------------------------------------

static const double kPi = 3.14159265358979323846;

// Taylor series on [−π/2, π/2] after folding; far below the kernel's tolerance.
static double sin_folded(double x) {
  double term = x, sum = x;
  for (int n = 1; n < 14; ++n) {
    term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}
static double own_sin(double x) {
  const double turns = __builtin_floor(x / (2 * kPi) + 0.5);
  x -= turns * 2 * kPi; // now in [−π, π]
  if (x > kPi / 2)
    x = kPi - x;
  else if (x < -kPi / 2)
    x = -kPi - x;
  return sin_folded(x);
}
static double own_cos(double x) {
  return own_sin(x + kPi / 2);
}

// Parameters -----------------------------------------------------------------------------------

static int same_name(const param* p, const char* name) {
  u32 i = 0;
  for (; name[i]; ++i)
    if (i >= p->name_len || p->name[i] != name[i])
      return 0;
  return i == p->name_len;
}

static double value_of(const param* params, u32 count, const char* name, double fallback) {
  for (u32 i = 0; i < count; ++i)
    if (same_name(&params[i], name))
      return params[i].value;
  return fallback;
}

// The answer -----------------------------------------------------------------------------------

static build_result answer;
static u32 answer_body;

static build_result* fail_with(const char* text) {
  u32 n = 0;
  while (text[n])
    ++n;
  answer.is_err = 1;
  answer.ptr = (u32)text;
  answer.len = n;
  return &answer;
}

static build_result* fail_as_host(const body_result* r) {
  answer.is_err = 1;
  answer.ptr = r->value;
  answer.len = r->len;
  return &answer;
}

// The gear -------------------------------------------------------------------------------------

#define MAX_TEETH 120
static segment outline[2][4 * MAX_TEETH];
static segment_list loops[2];
static profile sections[2];

// The outline of `teeth` teeth scaled by `k`, lying in the plane z = `z`.
static void make_section(int which, u32 teeth, double pitch_radius, double module, double k, double z) {
  const double root = (pitch_radius - 1.25 * module) * k;
  const double tip = (pitch_radius + module) * k;
  const double quarter = 2 * kPi / teeth / 4;
  const double root_half = 1.25 * quarter;
  const double tip_half = 0.55 * quarter;
  vec2 corners[4 * MAX_TEETH];
  for (u32 i = 0; i < teeth; ++i) {
    const double centre = 2 * kPi * i / teeth;
    const double angles[4] = {centre - root_half, centre - tip_half, centre + tip_half, centre + root_half};
    const double radii[4] = {root, tip, tip, root};
    for (int j = 0; j < 4; ++j) {
      corners[4 * i + j].x = radii[j] * own_cos(angles[j]);
      corners[4 * i + j].y = radii[j] * own_sin(angles[j]);
    }
  }
  const u32 n = 4 * teeth;
  for (u32 i = 0; i < n; ++i) {
    outline[which][i].tag = 0;
    outline[which][i].as.line.a = corners[i];
    outline[which][i].as.line.b = corners[(i + 1) % n];
  }
  loops[which].ptr = outline[which];
  loops[which].len = n;
  profile* p = &sections[which];
  p->plane.origin = (vec3){0, 0, z};
  p->plane.normal = (vec3){0, 0, 1};
  p->plane.x_dir = (vec3){1, 0, 0};
  p->loops = &loops[which];
  p->loops_len = 1;
}

EXPORT("build") build_result* build(const param* params, u32 count) {
  const double teeth_value = value_of(params, count, "zuby", 20);
  const double module = value_of(params, count, "modul", 2);
  const double face = value_of(params, count, "sirka", 8);
  const double cone = value_of(params, count, "uhel", 45) * kPi / 180;
  const double bore = value_of(params, count, "otvor", 0);
  if (!(teeth_value >= 6 && teeth_value <= MAX_TEETH))
    return fail_with("počet zubů musí být 6 až 120");
  if (!(module > 0) || !(face > 0))
    return fail_with("modul a šířka ozubení musí být kladné");
  const u32 teeth = (u32)(teeth_value + 0.5);
  const double pitch_radius = module * teeth / 2;
  // The inner end lies `face` closer to the apex along the cone's surface line.
  const double k = 1 - face * own_sin(cone) / pitch_radius;
  if (!(k > 0.1))
    return fail_with("šířka ozubení je pro tento kužel příliš velká");
  const double height = face * own_cos(cone);
  // The innermost point of the inner section: the middle of a root chord.
  const double gap_half = 2 * kPi / teeth / 2 - 1.25 * (2 * kPi / teeth / 4);
  const double inner = (pitch_radius - 1.25 * module) * k * own_cos(gap_half);
  if (bore < 0 || bore / 2 >= inner)
    return fail_with("otvor je větší než patní kružnice vnitřního čela");

  make_section(0, teeth, pitch_radius, module, 1, 0);
  make_section(1, teeth, pitch_radius, module, k, height);
  body_result r;
  host_loft(sections, 2, 1, &r);
  if (r.is_err)
    return fail_as_host(&r);
  u32 gear = r.value;
  if (bore > 0) {
    host_cylinder(0, 0, -1, 0, 0, 1, bore / 2, height + 2, &r);
    if (r.is_err)
      return fail_as_host(&r);
    const u32 tool = r.value;
    host_boolean(gear, &tool, 1, 1, &r);
    if (r.is_err)
      return fail_as_host(&r);
    gear = r.value;
  }
  answer_body = gear;
  answer.is_err = 0;
  answer.ptr = (u32)&answer_body;
  answer.len = 1;
  return &answer;
}
