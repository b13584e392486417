// ThreadSanitizer suppressions the portal capture programs ask the runtime for, so no
// environment has to carry them. GLib/GIO (the D-Bus side), PipeWire and SPA (the stream's
// thread), and Qt with libdbus (the test picture's window) are not built with the
// sanitizer: their own synchronisation (futexes, atomics, lock-free queues) is invisible to
// it, so their internals look racy. Only those libraries are named; reports whose racing
// access is in our code still show. PipeWire's calls are still watched (no called_from_lib):
// pw_thread_loop_unlock reaches pthread_mutex_unlock as a tail call, which looks like our
// own call, so ignoring the library's half of the lock would make every unlock look wrong.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libpipewire-\n"
           "race:libspa-\n"
           "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6DBus.so\n"
           "race:libQt6WaylandClient.so\n"
           "race:libdbus-1.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "mutex:libglib-2.0.so\n"
           "mutex:libgobject-2.0.so\n"
           "mutex:libgio-2.0.so\n"
           "mutex:libpipewire-0.3.so\n"
           "mutex:libspa-support.so\n";
}
#endif
