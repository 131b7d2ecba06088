// LeakSanitizer: fontconfig (under cairo, which draws the pictures) keeps its font
// caches for the life of the process on purpose and never frees them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
