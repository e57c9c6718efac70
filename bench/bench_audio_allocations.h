#pragma once

// Counts the allocations a thread makes, for the audio benchmarks. Include it in exactly
// one file of a benchmark executable: it defines malloc and its relatives for the whole
// process (libpulse, Qt and libstdc++ included), passing them on to glibc's own entry
// points, and counts the calls made on a thread while that thread has counting on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace orivox::bench {

inline thread_local bool t_countAllocations = false;
inline thread_local std::uint64_t t_allocations = 0;

// Counting on or off for the calling thread.
inline void countAllocations(bool on) {
    t_countAllocations = on;
}
// The calling thread's count so far (a pointer to it may be read by another thread).
inline std::uint64_t* allocationCounter() {
    return &t_allocations;
}

inline void counted() {
    if (t_countAllocations)
        ++t_allocations;
}

} // namespace orivox::bench

extern "C" {
void* malloc(std::size_t size) noexcept {
    orivox::bench::counted();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    orivox::bench::counted();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    orivox::bench::counted();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    orivox::bench::counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    orivox::bench::counted();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : 12; // ENOMEM
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    orivox::bench::counted();
    return __libc_memalign(alignment, size);
}
}
