// sumOfSquares against a plain scalar loop on the same buffers, in one run.
// Usage: bench_audio_sum_of_squares

#include "platform/audio/SumOfSquares.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Kept out of line and unvectorised so it stands for what the code would be without the
// routine.
[[gnu::noinline, gnu::optimize("no-tree-vectorize")]] float scalarSumOfSquares(const float* samples,
                                                                               std::size_t count) {
    // Adds strictly in order, one sample at a time, each addition waiting for the one before.
    float sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

// Times seven batches of calls and returns the middle one, so a batch disturbed by other work does
// not shift the result.
template <typename F>
double nanosecondsPerCall(F&& f, const std::vector<float>& buffer, int calls) {
    // Being volatile, it forces each result to be used; otherwise the calls could be optimised
    // away.
    volatile float sink = 0;
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            sink = sink + f(buffer.data(), buffer.size());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        runs.push_back(std::chrono::duration<double, std::nano>(elapsed).count() / calls);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main() {
    // The fixed seed gives the same samples in each execution, and both routines read the same
    // buffer.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1, 1);
    std::printf("%-10s %14s %14s %8s\n", "frames", "scalar ns", "vectorised ns", "ratio");
    // 529 is odd, so it also exercises the samples left over after whole vectors.
    for (std::size_t frames : {256u, 529u, 576u, 1152u, 4096u}) {
        std::vector<float> buffer(frames);
        std::generate(buffer.begin(), buffer.end(), [&] { return sample(random); });
        // Keeps the samples per batch about equal: 78125 calls for 256 frames, 4882 for 4096.
        const int calls = static_cast<int>(20'000'000 / frames);
        const double scalar = nanosecondsPerCall(scalarSumOfSquares, buffer, calls);
        const double vectorised = nanosecondsPerCall(orivox::platform::sumOfSquares, buffer, calls);
        // A ratio above 1 means the vectorised routine is faster.
        std::printf("%-10zu %14.1f %14.1f %7.1fx\n", frames, scalar, vectorised,
                    scalar / vectorised);
    }
}
