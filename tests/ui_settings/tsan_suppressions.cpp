// The settings window's host tests run a whole session (libpulse, Mesa's llvmpipe), the
// chat client (Eclipse Paho) and real windows on the X server, whose Qt platform plug-in
// starts Qt's own D-Bus thread. Each of these hands objects between its threads through
// atomics, futexes or its own lists that ThreadSanitizer cannot see, so reports whose both
// ends lie inside them are false:
// - libpulse recycles packets and memory blocks through process-wide lock-free free lists;
// - llvmpipe's rasteriser threads lock fences the drawing thread made and later destroys;
// - Paho's send thread frees commands made on the caller's thread;
// - Qt's "QDBusConnection" thread receives events posted from the UI thread and shares
//   glib's wake-up descriptor with it.
// Races in our own code, on our own threads, still show.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\n"
           "race:swrast_dri.so\n"
           "race:libpaho-mqtt3as.so\n"
           "thread:QDBusConnection\n";
}
#endif
