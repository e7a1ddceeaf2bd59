#pragma once

// Whether the processor runs 256-bit AVX2 instructions. Asked on first use, not while the program's
// static objects are made, and kept: code with a vector path takes it only where this holds.
inline bool processorHasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// Whether the processor runs the 512-bit AVX-512 instructions of the foundation, with the double-word,
// vector-length and byte-word extensions. Asked and kept as above.
inline bool processorHasAvx512() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    }();
    return has;
#else
    return false;
#endif
}
