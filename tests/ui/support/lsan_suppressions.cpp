// fontconfig keeps patterns it never frees once a message box has asked it for a font; that is
// the library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
