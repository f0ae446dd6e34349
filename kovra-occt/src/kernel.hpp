#pragma once
// The kernel side of the bridge: what the bridge's own sources share. Includes OpenCASCADE, so
// only sources inside kovra-occt may include this header.
//
// The road of one operation:
//   safe wrapper:  const KernelShape& body = occt_deref(shape);        // fatal "prázdný tvar"
//                  return occt_guarded_op("label", [&] { return entry(body, ...); });
//   entry:         builds with OpenCASCADE, throws `occt_fail("own text")` for its own
//                  refusals, polls cancellation (`occt_check_cancelled` or `occt_run_cancellable`)
//                  before it tests IsDone, and returns `occt_wrap_result_shape(result, table)`.
// The guard turns a `Standard_Failure` into "label: kernel message" and passes every standard
// exception (the entry's own texts among them) through as its text, without the label.

#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/shape.hpp"

#include <BRepAlgoAPI_Algo.hxx>
#include <BRepAlgoAPI_BuilderAlgo.hxx>
#include <BRepBuilderAPI_MakeShape.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>
#include <Standard_Failure.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra::occt {

// Sub-shapes in the order TopExp::MapShapes numbers them (ids are 1-based positions), looked up
// as the kernel's indexed map does: same TShape and location, orientation ignored. Two flat
// arrays instead of the kernel's hashed map, whose bucket arrays alone cost kilobytes for a box,
// and every recomputed body keeps one of these.
class IndexedShapes {
public:
  void assign(const TopTools_IndexedMapOfShape& map);
  [[nodiscard]] std::int32_t size() const noexcept { return static_cast<std::int32_t>(shapes_.size()); }
  // The shape with the given id, which must lie in 1..size().
  [[nodiscard]] const TopoDS_Shape& at(std::int32_t id) const {
    return shapes_[static_cast<std::size_t>(id - 1)];
  }
  // The id of the same sub-shape; 0 when it is not one of them.
  [[nodiscard]] std::int32_t index_of(const TopoDS_Shape& shape) const;

private:
  std::vector<TopoDS_Shape> shapes_;
  std::vector<std::int32_t> by_tshape_; // ids sorted by the address of their TShape
};

// The element index of a handle: the shape it was built for and its sub-shapes. Ids are 1-based
// positions in `faces`, `edges` and `vertices`. `edge_faces(n)` lists the distinct ids of the faces
// that contain the n-th edge of TopExp::MapShapesAndAncestors (edges that lie in no face have no
// entry), in the order that map gives them.
struct ShapeMaps {
  TopoDS_Shape shape;
  IndexedShapes faces;
  IndexedShapes edges;
  IndexedShapes vertices;

  [[nodiscard]] std::int32_t edge_face_count() const noexcept {
    return edge_face_begin.empty() ? 0 : static_cast<std::int32_t>(edge_face_begin.size() - 1);
  }
  [[nodiscard]] std::span<const std::int32_t> edge_faces(std::int32_t n) const {
    const auto at = static_cast<std::size_t>(n - 1);
    return std::span<const std::int32_t>(edge_face_ids)
        .subspan(edge_face_begin[at], edge_face_begin[at + 1] - edge_face_begin[at]);
  }

  std::vector<std::int32_t> edge_face_ids;
  std::vector<std::uint32_t> edge_face_begin;
};

// An exact solid as the bridge holds it. `shape` is never null in a handle the bridge hands out;
// `face_origins` is complete at birth and never changes; `maps` is built on first need (a query
// on a const handle may build it, which is sound because a handle is used by one thread).
// `analysed_valid` is set at birth by an operation that already ran the full validity analysis on
// the shape and found it valid, so `shape_is_valid` need not repeat it; the shape never changes.
// `finite` tells whether every solid of the shape encloses a finite region (none is inverted, a
// hole in space): known at birth for a boolean's result of such operands, or found on first need
// (like `maps`).
enum class Finiteness : std::uint8_t { unknown, finite, inverted };
struct KernelShape {
  TopoDS_Shape shape;
  std::vector<std::int32_t> face_origins;
  mutable std::shared_ptr<ShapeMaps> maps;
  bool analysed_valid = false;
  mutable Finiteness finite = Finiteness::unknown;
};

// ---- broken invariants and errors ----------------------------------------------------------

// Prints the text and aborts the program.
[[noreturn]] void occt_fatal(std::string_view text) noexcept;
// The shape behind a borrowed argument; a null one aborts with "prázdný tvar".
[[nodiscard]] const KernelShape& occt_deref(ShapeRef shape) noexcept;

// An error that the bridge raises itself; reaches the caller without a label.
class BridgeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void occt_fail(const std::string& text);

// Silences the kernel's console printers (once per process). The guards call it.
void occt_init();

// "label: message" for a kernel failure (a failure without a message gives "label: ").
[[nodiscard]] std::string occt_failure_text(std::string_view label, const Standard_Failure& failure);

// The guarded run of a labelled operation. `entry` returns the value (or void) and throws for its
// failures; the result is the value or the error text.
template <class F>
auto occt_guarded_op(std::string_view label, F&& entry) -> KernelResult<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  occt_init();
  try {
    if constexpr (std::is_void_v<R>) {
      entry();
      return {};
    } else {
      return entry();
    }
  } catch (const Standard_Failure& failure) {
    return std::unexpected(occt_failure_text(label, failure));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// The query guard: any exception of any kind gives the fallback.
template <class T, class F> T occt_guarded_query(T fallback, F&& query) {
  occt_init();
  try {
    return query();
  } catch (...) {
    return fallback;
  }
}

// ---- handles, element index, face origins -----------------------------------------------

// Wraps a finished result; a null shape fails with "výsledek je prázdný tvar". The second form
// takes over the table (the caller's vector is left empty).
[[nodiscard]] ShapeHandle occt_wrap_result_shape(const TopoDS_Shape& shape);
[[nodiscard]] ShapeHandle occt_wrap_result_shape(const TopoDS_Shape& shape, std::vector<std::int32_t>& table);

// Wraps a result that `occt_check_result_valid` or `occt_shape_valid` has just accepted.
[[nodiscard]] ShapeHandle occt_wrap_valid_result_shape(const TopoDS_Shape& shape,
                                                       std::vector<std::int32_t>& table);

// The handle's element index, built or reused.
const ShapeMaps& occt_build_shape_maps(const KernelShape& handle);

// The faces of a result and its face-origin table of three zeros per face, being filled.
struct FaceOriginTable {
  explicit FaceOriginTable(const TopoDS_Shape& result);
  TopTools_IndexedMapOfShape faces;
  std::vector<std::int32_t> table;
};

// Marks a face (or every face inside a shape) with (kind, operand, source); the first mark of a
// face wins, a null shape or a face not in the result is ignored.
void occt_mark_face_origins(FaceOriginTable& result, const TopoDS_Shape& shape, std::int32_t kind,
                            std::int32_t operand, std::int32_t source);

// Fills a table from an algorithm's history: first every operand's kept or modified faces as
// (1, operand, face id), then, when `generated` is set, the faces generated from each operand's
// edges (2, operand, edge id) and vertices (3, operand, vertex id).
void occt_record_face_origins(BRepBuilderAPI_MakeShape& algorithm, std::span<const TopoDS_Shape> operands,
                              FaceOriginTable& result, bool generated);
inline void occt_record_face_origins(BRepBuilderAPI_MakeShape& algorithm,
                                     std::initializer_list<TopoDS_Shape> operands, FaceOriginTable& result,
                                     bool generated) {
  occt_record_face_origins(algorithm, std::span<const TopoDS_Shape>(operands.begin(), operands.size()),
                           result, generated);
}

// Solid n of a handle with the triples of its faces; "těleso n neexistuje" when out of range.
[[nodiscard]] ShapeHandle occt_solid_at(const KernelShape& handle, std::int32_t n);

// ---- cancellation ---------------------------------------------------------------------------

// Progress object through which kernel algorithms poll the cancel flag. It keeps the pointer it
// was made with, so the kernel may call UserBreak from its worker threads. Shows nothing.
class CancelProgress final : public Message_ProgressIndicator {
public:
  explicit CancelProgress(const CancelFlag* flag) noexcept : flag_(flag) {}
  Standard_Boolean UserBreak() override { return occt_cancel_flag_test(flag_); }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
  void Reset() override {}

private:
  const CancelFlag* flag_;
};

// A progress object bound to the calling thread's current flag pointer.
[[nodiscard]] opencascade::handle<CancelProgress> occt_make_cancel_progress();

// Runs `run(range)` under a fresh progress object and fails with "zrušeno" when the flag is set
// afterwards. Callers test the algorithm's success only after this returns.
template <class F> void occt_run_cancellable(F&& run) {
  opencascade::handle<CancelProgress> progress = occt_make_cancel_progress();
  {
    Message_ProgressRange range = progress->Start();
    run(range);
  }
  if (progress->UserBreak()) {
    occt_fail("zrušeno");
  }
}

// Builds an algorithm under cancellation (Build with a progress range).
void occt_check_cancelled(BRepBuilderAPI_MakeShape& algorithm);

// ---- simplification of boolean results -----------------------------------------------------

// Unifies the faces and edges of a finished boolean-family result that lie on one plane,
// cylinder, cone, sphere or torus (angular tolerance 1e-12), and merges the unification's history
// into the algorithm's, so `Modified` of an operand's face names the merged face. Faces on other
// surfaces (splines, sweeps, offsets) keep their edges: comparing the domains of such faces is
// what can keep the kernel's unification busy without end (a helical groove cut across a shaft),
// and the unification itself cannot be interrupted. Fails with "zrušeno" when cancellation is
// requested before or after it. Returns the simplified result. Where no two faces or edges could
// be merged, the unification itself is left out and only what it stores on the shape in place is
// stored, unless `whole` asks for it anyway (the reference the tests compare with).
[[nodiscard]] TopoDS_Shape occt_simplify_result(BRepAlgoAPI_BuilderAlgo& algorithm, bool whole = false);

// How many simplifications have left the unification out in this process, for tests and
// benchmarks.
[[nodiscard]] std::uint64_t occt_unifications_left_out() noexcept;

// ---- measurement ----------------------------------------------------------------------------

// Signed volume of a shape to the given relative precision (negative for an inside-out shell),
// converging also on faces bounded by splines.
[[nodiscard]] double occt_volume(const TopoDS_Shape& shape, double precision);

// ---- validity and reports -------------------------------------------------------------------

// Fails with "label: výsledné těleso není platné (samoprůnik?)" for a shape the analysis refuses.
void occt_check_result_valid(const TopoDS_Shape& shape, std::string_view label);
[[nodiscard]] bool occt_shape_valid(const TopoDS_Shape& shape);

// The error report of a boolean-family algorithm as one line (line breaks become blanks).
[[nodiscard]] std::string occt_errors_text(const BRepAlgoAPI_Algo& algorithm);

// True when the report of the algorithm holds an alert of gravity Fail.
[[nodiscard]] bool occt_has_fail_alert(const BRepAlgoAPI_Algo& algorithm);

} // namespace kovra::occt
