// The chat client runs Eclipse Paho's send and receive threads. Paho hands a command made
// on the caller's thread to its send thread, which frees it, through its own lists and
// signalling, in a way ThreadSanitizer does not see; both ends of such a report lie inside
// the library. Reports through libpaho are suppressed; races in our own code around its
// callbacks still show.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpaho-mqtt3as.so\n";
}
#endif
