// libpulse recycles its packet and memory-block objects through process-wide lock-free
// free lists. Its atomics are not instrumented, so when two connections run on two
// threads (the keep-alive stream's and a capture source's) ThreadSanitizer sees a packet
// freed by one thread and reused by the other as a race. Reports whose stacks go through
// libpulsecommon are therefore suppressed; races in our own code still show.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\n";
}
#endif
