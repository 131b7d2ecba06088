// For LeakSanitizer builds only (nothing else calls it): fontconfig, under the cairo
// driver that draws `plot`'s pictures, keeps its font caches for the life of the
// process on purpose and never frees them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
