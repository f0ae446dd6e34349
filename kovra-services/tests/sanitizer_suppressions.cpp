// What the thread sanitizer is told to ignore in the services' tests. The desktop keyring is
// asked through libsecret, whose GLib and GIO (D-Bus worker thread, reference counts, main
// contexts) have no sanitizer instrumentation: the sanitizer does not see their atomics and
// reports their own hand-overs as races. Only reports whose stacks run through those libraries
// are ignored; the services' own locks and state are still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libsecret-1.so\n";
}
