// What the processor offers the fast paths (4:2:0 conversion, audio mixing).
#pragma once

#include <cstdint>

struct CPUFeatures {
    // The four result words of CPUID leaf 1 (eax, ebx, ecx, edx); zero off x86.
    uint32_t cpuInfo[4] = {0, 0, 0, 0};
    bool bSSE2 = false; // bit 26 of edx
    // AVX2 that the operating system also saves across switches (XSAVE of the YMM state).
    bool bAVX2 = false;
};

CPUFeatures DetectCPUFeatures();
