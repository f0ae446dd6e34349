#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/validity.hpp"

#include <BRepCheck_Analyzer.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Message_Report.hxx>
#include <NCollection_BaseAllocator.hxx>
#include <TopExp_Explorer.hxx>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

// Every collection of the kernel made without an allocator of its own takes a handle to the one
// shared base allocator and lets it go when it is destroyed: a count changed on one object by all
// threads at once. Analysing and reading shapes makes and drops hundreds of thousands of such
// collections, so threads that decode cached bodies side by side spent much of their time waiting
// for that count's cache line (twenty plates decoded on sixteen threads took twice the processor
// time of decoding them on one). The base allocator holds no state (it hands every request to the
// kernel's memory manager), so any instance frees what another allocated; this program's
// definition, which the dynamic linker prefers to the kernel's, gives each thread an instance of its
// own. A collection keeps its instance alive by its handle, on whatever thread it ends. Collections
// that the kernel compares by allocator before moving nodes between them copy them instead when the
// instances differ, as they do for any two different allocators.
const Handle(NCollection_BaseAllocator) & NCollection_BaseAllocator::CommonBaseAllocator() {
  thread_local const Handle(NCollection_BaseAllocator) own = new NCollection_BaseAllocator;
  return own;
}

namespace kovra::occt {

void occt_fatal(std::string_view text) noexcept {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

const KernelShape& occt_deref(ShapeRef shape) noexcept {
  if (shape.get() == nullptr) {
    occt_fatal("prázdný tvar");
  }
  return *shape.get();
}

void occt_fail(const std::string& text) {
  throw BridgeError(text);
}

void occt_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The kernel prints warnings and translator traces to the console through the default
    // messenger; the program reports its own errors instead.
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  });
}

std::string occt_failure_text(std::string_view label, const Standard_Failure& failure) {
  std::string text(label);
  text += ": ";
  const char* message = failure.GetMessageString();
  if (message != nullptr) {
    text += message;
  }
  return text;
}

bool occt_shape_valid(const TopoDS_Shape& shape) {
  // The kernel's analysis, with the nesting of a face's many wires checked in bounded time and
  // the faces a step passed through unchanged not checked again (validity.cpp).
  return occt_analysis_valid_reusing(shape);
}

void occt_check_result_valid(const TopoDS_Shape& shape, std::string_view label) {
  if (!occt_shape_valid(shape)) {
    occt_fail(std::string(label) + ": výsledné těleso není platné (samoprůnik?)");
  }
}

std::string occt_errors_text(const BRepAlgoAPI_Algo& algorithm) {
  std::ostringstream stream;
  algorithm.DumpErrors(stream);
  std::string text = stream.str();
  for (char& c : text) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

bool occt_has_fail_alert(const BRepAlgoAPI_Algo& algorithm) {
  const Handle(Message_Report)& report = algorithm.GetReport();
  return !report.IsNull() && !report->GetAlerts(Message_Fail).IsEmpty();
}

} // namespace kovra::occt
