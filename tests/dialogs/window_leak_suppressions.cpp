// What LeakSanitizer is to leave alone in the dialog programs that also run Qt's windows
// beside other code: fontconfig's process-lifetime caches (Qt and the text code both load
// them), and the read buffers of the D-Bus connection that Qt's xcb platform opens on a
// thread of its own and keeps until the process ends. Neither library is built with the
// sanitizers; our code stays checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
