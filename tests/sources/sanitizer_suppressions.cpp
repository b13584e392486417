// Suppressions the sanitizer runtimes ask the program for, so no environment has to carry
// them. Only the text libraries' own internals are named: they are not built with the
// sanitizers, so LeakSanitizer sees fontconfig's process-lifetime caches as leaks and
// ThreadSanitizer cannot see GLib's, fontconfig's and Pango's own synchronisation (atomics,
// futex mutexes, slice magazines). Our code stays checked.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:libpangocairo-1.0.so\n"
           "race:libharfbuzz.so\n"
           "race:libcairo.so\n"
           "race:libpixman-1.so\n"
           "race:libfreetype.so\n"
           "called_from_lib:libfontconfig.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libpango-1.0.so\n"
           "called_from_lib:libpangoft2-1.0.so\n"
           "called_from_lib:libharfbuzz.so\n"
           "called_from_lib:libcairo.so\n"
           "called_from_lib:libpixman-1.so\n"
           "called_from_lib:libfreetype.so\n"
           "mutex:libglib-2.0.so\n"
           "mutex:libpangocairo-1.0.so\n"
           "mutex:libpango-1.0.so\n"
           "mutex:libpangoft2-1.0.so\n"
           "mutex:libfontconfig.so\n"
           "mutex:libcairo.so\n"
           "mutex:libgobject-2.0.so\n";
}
