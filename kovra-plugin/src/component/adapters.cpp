// The adapters of the 16 functions and the call of `build`.

#include "kovra-plugin/src/component/adapters.hpp"

#include <bit>
#include <functional>
#include <utility>

namespace kovra::plugin::component {

namespace {

using wasm::Error;

// What an adapter's lifting step gives: the host's answer, or the trap that ends the call.
template <typename T> using Outcome = std::expected<T, Error>;
using Body = std::function<Outcome<BodyResult>(Canon&, FlatArgs&)>;

// Guest memory is little-endian, so the bytes are split by shifts and do not depend on the host's
// byte order: 0x01020304 is stored as 04 03 02 01. A failed write comes back as the error of
// canon.write.
std::expected<void, Error> put_u32(Canon& canon, std::uint32_t at, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return canon.write(at, b, 4);
}

std::expected<void, Error> put_f64(Canon& canon, std::uint32_t at, double v) {
  // The bit pattern is copied, not the value converted, so NaN and negative zero reach the guest
  // as they are. 1.0 becomes six zero bytes, then F0 and 3F.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return canon.write(at, b, 8);
}

// result<u32, string> into the guest's return area: the case byte, then from offset 4 the index
// or the text's address and length.
std::expected<void, Error> lower_body_result(Canon& canon, std::uint32_t area, const BodyResult& r) {
  // The area is 12 bytes: the case at 0, the first word at 4, the second at 8. Checking it first
  // means a bad address fails before any text is stored in the guest.
  if (auto ok = canon.check(area, 12, 4); !ok)
    return ok;
  std::uint32_t words[2] = {0, 0};
  if (r) {
    words[0] = *r;
  } else {
    // The text goes into guest memory before anything is written to the area, so if storing it
    // fails the area is still untouched.
    auto text = canon.store_string(r.error());
    if (!text)
      return std::unexpected(std::move(text.error()));
    words[0] = text->first;
    words[1] = text->second;
  }
  const std::uint8_t disc = r ? 0 : 1;
  if (auto ok = canon.write(area, &disc, 1); !ok)
    return ok;
  if (auto ok = put_u32(canon, area + 4, words[0]); !ok)
    return ok;
  // An index needs only one word. On success bytes 8 to 11 keep what the guest had there, as do
  // the padding bytes 1 to 3 in both cases.
  if (r)
    return {};
  return put_u32(canon, area + 8, words[1]);
}

// A function that makes a body: lifts, calls the host, lowers into the area passed last.
HostAdapter body_adapter(Body body) {
  // Works in two stages: the outer function fixes the string encoding and the inner one serves the
  // calls. The inner one copies body rather than moving it, so one adapter can be bound more than
  // once with different encodings.
  return [body = std::move(body)](StringEncoding encoding) -> wasm::HostCallback {
    return [body, encoding](wasm::Caller& guest, const std::vector<wasm::Value>& args,
                            std::vector<wasm::Value>&, Error& error) {
      Canon canon(guest, encoding);
      // Made anew for each call, since reading the arguments moves through them from the first.
      FlatArgs flat(args);
      auto answer = body(canon, flat);
      // Two kinds of failure are kept apart. An error in the outer Outcome becomes a trap and ends
      // the call here, while an error text inside the BodyResult is an ordinary answer that is
      // lowered for the guest, and the callback still returns true.
      if (!answer) {
        error = std::move(answer.error());
        return false;
      }
      // The return area is the last argument, and the bodies above never read it. The host has
      // already done its work by now, so a bad area traps after the operation has run.
      auto lowered = lower_body_result(canon, args.back().as_i32(), *answer);
      if (!lowered) {
        error = std::move(lowered.error());
        return false;
      }
      return true;
    };
  };
}

// BodyResult is itself an expected, so the target type must be named: the Error has to land in the
// outer level, as a trap, and not in the answer to the guest.
template <typename T> Outcome<T> fail(Error e) {
  return std::unexpected(std::move(e));
}

} // namespace

HostAdapters geometry_adapters(GeometryHost& host) {
  // The callbacks hold this plain pointer, so the host must outlive the adapters and everything
  // linked with them.
  GeometryHost* h = &host;
  HostAdapters out;
  out.emplace_back("cuboid", body_adapter([h](Canon&, FlatArgs& a) -> Outcome<BodyResult> {
                     // Each argument is read into a local before the host call. Reading moves on
                     // through the flat values, and C++ does not fix the order in which function
                     // arguments are evaluated, so reading inside the call could swap corner and
                     // size.
                     const Vec3 corner = a.vec3();
                     const Vec3 size = a.vec3();
                     return h->cuboid(corner, size);
                   }));
  out.emplace_back("cylinder", body_adapter([h](Canon&, FlatArgs& a) -> Outcome<BodyResult> {
                     const Axis axis = a.axis();
                     const double radius = a.f64();
                     const double height = a.f64();
                     return h->cylinder(axis, radius, height);
                   }));
  out.emplace_back("cone", body_adapter([h](Canon&, FlatArgs& a) -> Outcome<BodyResult> {
                     const Axis axis = a.axis();
                     const double base = a.f64();
                     const double top = a.f64();
                     const double height = a.f64();
                     return h->cone(axis, base, top, height);
                   }));
  out.emplace_back("sphere", body_adapter([h](Canon&, FlatArgs& a) -> Outcome<BodyResult> {
                     const Vec3 center = a.vec3();
                     const double radius = a.f64();
                     return h->sphere(center, radius);
                   }));
  out.emplace_back("torus", body_adapter([h](Canon&, FlatArgs& a) -> Outcome<BodyResult> {
                     const Axis axis = a.axis();
                     const double major = a.f64();
                     const double minor = a.f64();
                     return h->torus(axis, major, minor);
                   }));
  out.emplace_back("extrude", body_adapter([h](Canon& c, FlatArgs& a) -> Outcome<BodyResult> {
                     const Plane plane = a.plane();
                     // A profile arrives flat as its plane followed by the address and count of
                     // its loops. The loops are lifted from guest memory at this point, and the
                     // three numbers behind them are read only if that succeeds.
                     const std::uint32_t loops = a.u32();
                     const std::uint32_t count = a.u32();
                     auto profile = c.profile(plane, loops, count);
                     if (!profile)
                       return fail<BodyResult>(std::move(profile.error()));
                     const double distance = a.f64();
                     const double back = a.f64();
                     const double taper = a.f64();
                     return h->extrude(*profile, distance, back, taper);
                   }));
  // 18 flat values: the arguments lie in guest memory as the tuple (profile, axis, angle).
  out.emplace_back("revolve", body_adapter([h](Canon& c, FlatArgs& a) -> Outcome<BodyResult> {
                     const std::uint32_t at = a.u32();
                     // The tuple takes 136 bytes: the profile 80, the axis 48 (six doubles) and
                     // the angle 8. Its doubles require alignment to 8. The offsets 80 and 128
                     // below follow from these sizes and must change with them.
                     if (auto ok = c.check(at, 136, 8); !ok)
                       return fail<BodyResult>(std::move(ok.error()));
                     auto profile = c.profile(at);
                     if (!profile)
                       return fail<BodyResult>(std::move(profile.error()));
                     auto axis = c.axis(at + 80);
                     auto angle = c.f64(at + 128);
                     // Both values have been read by now; if both failed, the axis error is the
                     // one reported.
                     if (!axis || !angle)
                       return fail<BodyResult>(!axis ? axis.error() : angle.error());
                     return h->revolve(*profile, *axis, *angle);
                   }));
  out.emplace_back("loft", body_adapter([h](Canon& c, FlatArgs& a) -> Outcome<BodyResult> {
                     const std::uint32_t ptr = a.u32();
                     const std::uint32_t count = a.u32();
                     // Any nonzero number counts as true.
                     const bool ruled = a.u32() != 0;
                     // list walks the elements by the given layout and hands the address of each
                     // to the reader, which in turn lifts that profile's own loops. One bad
                     // profile ends the whole call.
                     auto profiles = c.list<Profile>(ptr, count, kProfileLayout,
                                                     [&c](std::uint32_t p) { return c.profile(p); });
                     if (!profiles)
                       return fail<BodyResult>(std::move(profiles.error()));
                     return h->loft(*profiles, ruled);
                   }));
  out.emplace_back("sweep", body_adapter([h](Canon& c, FlatArgs& a) -> Outcome<BodyResult> {
                     const Plane plane = a.plane();
                     const std::uint32_t loops = a.u32();
                     const std::uint32_t count = a.u32();
                     auto profile = c.profile(plane, loops, count);
                     if (!profile)
                       return fail<BodyResult>(std::move(profile.error()));
                     // The path follows the profile in the flat values and the twist comes last,
                     // so these reads cannot be moved above the profile's.
                     const std::uint32_t ptr = a.u32();
                     const std::uint32_t points = a.u32();
                     auto path =
                         c.list<Vec3>(ptr, points, kVec3Layout, [&c](std::uint32_t p) { return c.vec3(p); });
                     if (!path)
                       return fail<BodyResult>(std::move(path.error()));
                     const double twist = a.f64();
                     return h->sweep(*profile, *path, twist);
                   }));
  out.emplace_back("boolean", body_adapter([h](Canon& c, FlatArgs& a) -> Outcome<BodyResult> {
                     const std::uint32_t target = a.u32();
                     const std::uint32_t ptr = a.u32();
                     const std::uint32_t count = a.u32();
                     auto tools = c.list<std::uint32_t>(ptr, count, kU32Layout,
                                                        [&c](std::uint32_t p) { return c.u32(p); });
                     if (!tools)
                       return fail<BodyResult>(std::move(tools.error()));
                     // The operation comes after the list of tools. A number that bool_op does not
                     // accept is a trap, not an error text the plugin could handle.
                     auto op = c.bool_op(a.u32());
                     if (!op)
                       return fail<BodyResult>(std::move(op.error()));
                     return h->boolean(target, *tools, *op);
                   }));
  out.emplace_back("translate", body_adapter([h](Canon&, FlatArgs& a) -> Outcome<BodyResult> {
                     const std::uint32_t body = a.u32();
                     const Vec3 offset = a.vec3();
                     return h->translate(body, offset);
                   }));
  out.emplace_back("rotate", body_adapter([h](Canon&, FlatArgs& a) -> Outcome<BodyResult> {
                     const std::uint32_t body = a.u32();
                     const Axis axis = a.axis();
                     const double angle = a.f64();
                     return h->rotate(body, axis, angle);
                   }));
  out.emplace_back("transform", body_adapter([h](Canon& c, FlatArgs& a) -> Outcome<BodyResult> {
                     const std::uint32_t body = a.u32();
                     const std::uint32_t ptr = a.u32();
                     const std::uint32_t count = a.u32();
                     // The count is not compared with a matrix size here; the host receives as
                     // many numbers as the guest passed.
                     auto matrix =
                         c.list<double>(ptr, count, kF64Layout, [&c](std::uint32_t p) { return c.f64(p); });
                     if (!matrix)
                       return fail<BodyResult>(std::move(matrix.error()));
                     return h->transform(body, *matrix);
                   }));
  // Does not go through body_adapter: the answer is a single number, returned directly in results
  // without a return area, and no text is involved, so the encoding is ignored.
  out.emplace_back("volume", [h](StringEncoding) -> wasm::HostCallback {
    return
        [h](wasm::Caller&, const std::vector<wasm::Value>& args, std::vector<wasm::Value>& results, Error&) {
          // A wasm value is held as raw bits, so the double is carried over unchanged by bit_cast.
          results.push_back({wasm::ValType::F64, std::bit_cast<std::uint64_t>(h->volume(args[0].as_i32()))});
          return true;
        };
  });
  // Takes a pointer to the host's method, so log and warn share one adapter and differ only in the
  // method called. The arguments are the text's address and length, with no return area behind
  // them.
  auto message = [h](void (GeometryHost::*op)(std::string_view)) -> HostAdapter {
    return [h, op](StringEncoding encoding) -> wasm::HostCallback {
      return [h, op, encoding](wasm::Caller& guest, const std::vector<wasm::Value>& args,
                               std::vector<wasm::Value>&, Error& error) {
        Canon canon(guest, encoding);
        auto text = canon.string(args[0].as_i32(), args[1].as_i32());
        // A text that cannot be lifted ends the call as a trap, and the host's method is not
        // called.
        if (!text) {
          error = std::move(text.error());
          return false;
        }
        (h->*op)(*text);
        return true;
      };
    };
  };
  out.emplace_back("log", message(&GeometryHost::log));
  out.emplace_back("warn", message(&GeometryHost::warn));
  return out;
}

// Lays the parameters out in guest memory, calls the plugin's build, copies its answer out and
// only then lets the guest clean up. A returned Error means the call itself failed, while a plugin
// that reports a problem gives a BuildResult holding its text.
std::expected<BuildResult, Error> call_build(PluginInstance& plugin, const std::vector<Param>& params) {
  Canon canon(plugin.guest(), plugin.encoding());
  // Multiplied in 64 bits because guest addresses have 32. At 16 bytes a parameter, 2^28 of them
  // come to 2^32, which would wrap to 0 and pass the limit below.
  const std::uint64_t bytes = std::uint64_t{params.size()} * kParamLayout.size;
  if (bytes > 0xffff'ffffu)
    return std::unexpected(Error::failure("parametrů je příliš mnoho"));
  auto list = canon.allocate(kParamLayout.align, static_cast<std::uint32_t>(bytes));
  if (!list)
    return std::unexpected(std::move(list.error()));
  for (std::size_t i = 0; i < params.size(); ++i) {
    // An entry holds the name's address at 0, its length at 4 and the value at 8. With the list at
    // 1024, the third entry starts at 1056. These are offsets into guest memory, not host
    // pointers, so they stay valid even if storing a name makes that memory grow.
    const std::uint32_t at = *list + static_cast<std::uint32_t>(i * kParamLayout.size);
    auto name = canon.store_string(params[i].name);
    if (!name)
      return std::unexpected(std::move(name.error()));
    // The braces evaluate all three writes, in order, before the loop looks at any of them, so a
    // failed first write does not stop the others. The first error is the one returned.
    for (auto ok : {put_u32(canon, at, name->first), put_u32(canon, at + 4, name->second),
                    put_f64(canon, at + 8, params[i].value)})
      if (!ok)
        return std::unexpected(std::move(ok.error()));
  }
  auto results = plugin.call_build(
      {wasm::Value::i32(*list), wasm::Value::i32(static_cast<std::uint32_t>(params.size()))});
  if (!results)
    return std::unexpected(std::move(results.error()));
  // build returns one value, the address of a 12-byte area laid out like the one in
  // lower_body_result.
  const std::uint32_t area = results->at(0).as_i32();
  if (area % 4 != 0)
    return std::unexpected(Error::trapped("return pointer not aligned"));
  // Covers the case byte and both words before the first read.
  if (auto ok = canon.check(area, 12, 4); !ok)
    return std::unexpected(std::move(ok.error()));
  auto disc = canon.u8(area);
  auto ptr = canon.u32(area + 4);
  auto len = canon.u32(area + 8);
  if (!disc || !ptr || !len)
    return std::unexpected(!disc ? disc.error() : !ptr ? ptr.error() : len.error());
  BuildResult answer;
  // Case 0 is a list of body indices and case 1 the plugin's error text. Both share the two words
  // as address and length, and what they mean is known only after this test.
  if (*disc == 0) {
    auto bodies =
        canon.list<std::uint32_t>(*ptr, *len, kU32Layout, [&canon](std::uint32_t p) { return canon.u32(p); });
    if (!bodies)
      return std::unexpected(std::move(bodies.error()));
    answer = std::move(*bodies);
  } else if (*disc == 1) {
    auto text = canon.string(*ptr, *len);
    if (!text)
      return std::unexpected(std::move(text.error()));
    // The plugin's own message is stored as the answer, so the function still goes on to
    // post_return and returns normally.
    answer = std::unexpected(std::move(*text));
  } else {
    return std::unexpected(Error::trapped("invalid expected discriminant"));
  }
  // Must come after the list or text has been copied out, because post_return allows the guest to
  // free the memory they lie in. If it fails, that error replaces the answer already read.
  if (auto done = plugin.post_return(*results); !done)
    return std::unexpected(std::move(done.error()));
  return answer;
}

} // namespace kovra::plugin::component
