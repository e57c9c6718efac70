#include "platform/audio/SumOfSquares.h"

namespace orivox::platform {

namespace {

constexpr std::size_t laneCount = 32;

} // namespace

// Built for AVX2 and for the baseline; the loader picks one for the CPU it runs on.
[[gnu::target_clones("avx2", "default")]] float sumOfSquares(const float* samples,
                                                             std::size_t count) noexcept {
    // Independent partial sums: one accumulator would make every addition wait for the
    // previous one, and a plain float loop may not be reordered into vector lanes at all.
    float lanes[laneCount] = {};
    std::size_t i = 0;
    for (; i + laneCount <= count; i += laneCount) {
#pragma omp simd
        for (std::size_t j = 0; j < laneCount; ++j)
            lanes[j] += samples[i + j] * samples[i + j];
    }
    float sum = 0;
#pragma omp simd reduction(+ : sum)
    for (std::size_t j = 0; j < laneCount; ++j)
        sum += lanes[j];
    for (; i < count; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

} // namespace orivox::platform
