// What the sanitizer builds of the kernel's tests are told to ignore. Linked into every test
// program of the bridge, of the shape operations and of the evaluation engine.

// The STEP translator of the kernel allocates its session and settings once per process and
// never frees them. Repeated reads and writes do not grow it, so the leak checker of sanitizer
// builds is told to ignore those allocations (their stacks end inside the kernel's allocator).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libTKXSBase\n"
         "leak:libTKSTEP\n"
         "leak:Standard_MMgrRaw::Allocate\n";
}

// The kernel runs booleans, meshing and validity analysis on oneTBB's worker threads, and neither
// oneTBB nor the kernel's toolkits come with thread-sanitizer instrumentation: the sanitizer does
// not see their synchronisation and reports every hand-over between those workers and the
// calling thread as a race. Reports whose stacks run through oneTBB or a kernel toolkit are
// ignored; races on the bridge's own state (the cancel flags and their readers) are still
// reported. One hand-over runs outside those libraries: the kernel's shared allocator is held by a
// static handle whose destructor, inlined from the kernel's headers, runs at exit while oneTBB's
// workers (still alive then) have read it last.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libtbb.so\n"
         "race:libTK\n"
         "race:opencascade::handle<NCollection_BaseAllocator>::EndScope\n";
}
