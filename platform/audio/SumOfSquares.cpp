#include "platform/audio/SumOfSquares.h"

namespace orivox::platform {

float sumOfSquares(const float* samples, std::size_t count) noexcept {
    float sum = 0.0f;
    // The reduction lets the compiler reorder the additions into vector lanes, which a
    // plain float loop may not do under strict IEEE rules.
#pragma omp simd reduction(+ : sum)
    for (std::size_t i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

} // namespace orivox::platform
