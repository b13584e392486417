// A whole session runs libpulse and Mesa's llvmpipe on threads of their own, and both
// synchronise those threads with atomics and futexes that ThreadSanitizer cannot see:
// - libpulse recycles packet and memory-block objects through process-wide lock-free free
//   lists, so a packet freed by one connection's thread and reused by another's looks like
//   a race;
// - llvmpipe's rasteriser threads lock a fence that the drawing thread made and later
//   destroys, after waiting on it through the driver's own futex.
// Reports whose stacks go through those libraries are suppressed; races in our own code,
// including those between the session's threads around the GL calls, still show.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\n"
           "race:swrast_dri.so\n";
}
#endif
