#pragma once

#include <cstddef>

namespace orivox::platform {

// Σ samples[i]², accumulated in single precision, vectorised. 0 for count 0.
[[nodiscard]] float sumOfSquares(const float* samples, std::size_t count) noexcept;

} // namespace orivox::platform
