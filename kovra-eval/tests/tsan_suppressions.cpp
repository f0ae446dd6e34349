// The kernel meshes a solid's faces in parallel on oneTBB's worker threads, and neither oneTBB
// nor the kernel's toolkits come with thread-sanitizer instrumentation: the sanitizer does not
// see their synchronisation (the workers' end before the mesh call returns) and reports every
// hand-over between those workers and the calling thread as a race. Reports whose stacks run
// through oneTBB or a kernel toolkit are therefore ignored in thread-sanitizer builds of these
// tests; races on the engine's own state (the owner ids, the job's slots and channels, the step
// cache) are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libtbb.so\n"
         "race:libTK\n";
}
