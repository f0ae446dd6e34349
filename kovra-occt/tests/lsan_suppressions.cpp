// The STEP translator of the kernel allocates its session and settings once per process and
// never frees them. Repeated reads and writes do not grow it, so the leak checker of sanitizer
// builds is told to ignore those allocations (their stacks end inside the kernel's allocator).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libTKXSBase\n"
         "leak:libTKSTEP\n"
         "leak:Standard_MMgrRaw::Allocate\n";
}
