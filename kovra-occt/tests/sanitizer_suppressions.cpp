// What the sanitizer builds of the kernel's tests are told to ignore. Linked into every test
// program of the bridge, of the shape operations and of the evaluation engine, into those that
// read packages back with the system's 3MF library, and into the sanitizer builds of the program
// and of the acceptance run's file checker.

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#include <string_view>
#endif

// The STEP translator of the kernel allocates its session and settings once per process and
// never frees them. Repeated reads and writes do not grow it, so the leak checker of sanitizer
// builds is told to ignore those allocations.
// The kernel's arrays keep the address of their element 0, not of their first element: an array
// indexed from 1 holds a pointer just before its block, which the leak checker does not count as a
// reference, so the block of a live array reads as lost (a table's row pointers the same way). Such
// blocks are reported for every array whose owner outlives the test program's end: the edge
// polygons on a triangulation (seen when revolved bodies are meshed) and the knots, poles and
// weights of the B-spline and Bézier curves (a ruled loft's edges) and surfaces that the kernel
// keeps from a program's last operations and the STEP session keeps from its last read (a fixed
// amount however often a test repeats). Those allocations are ignored by the kernel call that makes
// them.
//
// The kernel's libraries keep no frame pointers, so the sanitizer's fast unwinder, which follows
// them, ends the stack of a kernel allocation at the kernel's allocator, before any of the calls
// above: there a suppression can only name the allocator, which ignores every kernel object, also
// one that our code loses. The bridge's own test programs record allocations with the full unwinder
// instead, twelve frames deep, which reach those calls (their run takes some four times as long),
// and ignore only those calls. The other programs that link this list (the bridge's callers, the
// application) keep the fast unwinder and ignore the allocator: only a leak of our own objects is
// reported there.
#if defined(KOVRA_KERNEL_FULL_STACKS)
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0:malloc_context_size=12";
}
#endif
#define KOVRA_KERNEL_ALLOCATOR_LEAKS ""
#else
#define KOVRA_KERNEL_ALLOCATOR_LEAKS "leak:Standard_MMgrRaw::Allocate\n"
#endif
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libTKXSBase\n"
         "leak:libTKSTEP\n" KOVRA_KERNEL_ALLOCATOR_LEAKS
         "leak:Poly_PolygonOnTriangulation::Poly_PolygonOnTriangulation\n"
         "leak:Geom_BSplineCurve::\n"
         "leak:Geom2d_BSplineCurve::\n"
         "leak:Geom_BezierCurve::\n"
         "leak:Geom2d_BezierCurve::\n"
         "leak:Geom_BSplineSurface::\n"
         "leak:NCollection_Array2<*>::Allocate\n";
}

// The kernel runs booleans, meshing and validity analysis on oneTBB's worker threads, and neither
// oneTBB nor the kernel's toolkits come with thread-sanitizer instrumentation: the sanitizer does
// not see their synchronisation and reports every hand-over between those workers and the
// calling thread as a race. Reports whose stacks run through oneTBB or a kernel toolkit are
// ignored; races on the bridge's own state (the cancel flags and their readers) are still
// reported. One hand-over runs outside those libraries: each thread's instance of the kernel's base
// allocator (kovra-occt/src/guard.cpp) is held by a thread-local handle whose destructor, inlined
// from the kernel's headers, frees it when the thread ends, after collections made on that thread
// and ended on another (the calling thread, after a boolean on oneTBB's workers) have read it and
// let their handles go through the count in the kernel's libraries. Reports in that handle, under
// either name its release is symbolised by, are ignored.
//
// The application's tests also serve the stand-in cloud over the system's HTTP library, whose
// compiled part has no instrumentation either: hand-overs between its server threads, made inside
// that library, read as races. Only reports whose stacks run through that library are ignored; the stand-in's
// own handlers and the client's state are still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libtbb.so\n"
         "race:libTK\n"
         "race:libcpp-httplib.so\n"
         "race:opencascade::handle<NCollection_BaseAllocator>::\n";
}

#if defined(__SANITIZE_ADDRESS__)
// The system's 3MF library, which tests use to read back the packages written here, leaves a zip
// source of every part it opened unfreed on each read (160 bytes, allocated inside libzip). libzip
// keeps no frame pointers, so the leak checker's stack of those allocations ends in libzip and
// names neither the 3MF library nor the test: a suppression by library could only be libzip's,
// and that would hide a zip handle of our own left open just the same. Instead that library's
// read is wrapped: what the reading thread allocates while it reads is not reported. A test that
// calls the read gets this definition (the program's own comes before the library's); everything
// allocated outside that call stays checked.
extern "C" int lib3mf_reader_readfromfileutf8(void** reader, const char* path) {
  using Read = int (*)(void**, const char*);
  static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "lib3mf_reader_readfromfileutf8"));
  if (!real)
    return -1; // the library is not loaded: nothing could have asked for its reader
  const __lsan::ScopedDisabler unreported;
  return real(reader, path);
}

// Mesa's driver (swrast_dri.so under the software renderer every sanitizer run draws with) keeps
// blocks it allocated while GLFW set up the window's context in its own static data, and GLFW's
// glfwTerminate unloads it when it closes the display: the only references to those blocks go with
// the driver's data, so the leak checker at exit finds them unreferenced, with stacks in a library
// it no longer knows (a plain GLFW program that opens and closes a window shows the same 128 bytes
// lost). The program's glfwTerminate comes before the library's: it keeps the driver loaded until
// the process ends, so that its data stays there for the checker to scan, and so nothing need be
// ignored; what our code loses stays reported.
namespace {
int keep_gl_driver_loaded(dl_phdr_info* info, std::size_t, void*) {
  constexpr std::string_view kDriverEnd = "_dri.so";
  const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  // A library already loaded is only marked, not loaded again.
  if (name.ends_with(kDriverEnd))
    (void)dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
} // namespace

extern "C" void glfwTerminate() {
  using Terminate = void (*)();
  static const auto real = reinterpret_cast<Terminate>(dlsym(RTLD_NEXT, "glfwTerminate"));
  if (!real)
    return; // GLFW is not loaded: nothing was set up to end
  (void)dl_iterate_phdr(keep_gl_driver_loaded, nullptr);
  real();
}
#endif
