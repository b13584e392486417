#include "core/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

CPUFeatures DetectCPUFeatures() {
    CPUFeatures features;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return features;
    features.cpuInfo[0] = a;
    features.cpuInfo[1] = b;
    features.cpuInfo[2] = c;
    features.cpuInfo[3] = d;
    features.bSSE2 = (d >> 26) & 1;

    // AVX2 needs the CPU bit (leaf 7, ebx bit 5) and the OS saving XMM and YMM registers
    // (OSXSAVE, then XCR0 bits 1 and 2); a CPU bit alone faults on an OS that does not.
    bool osxsave = (c >> 27) & 1;
    bool avx = (c >> 28) & 1;
    if (osxsave && avx) {
        unsigned xcr0Low = 0, xcr0High = 0;
        __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
        unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        if ((xcr0Low & 6) == 6 && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7))
            features.bAVX2 = (b7 >> 5) & 1;
    }
#endif
    return features;
}
