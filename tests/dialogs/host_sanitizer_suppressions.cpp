// What LeakSanitizer is to leave alone in the program whose windows are on the X server: the
// text libraries' process-lifetime caches (as in the other programs that measure text), and
// the read buffers of the D-Bus connection that Qt's xcb platform opens on a thread of its
// own and keeps until the process ends. Neither library is built with the sanitizers; our
// code stays checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
