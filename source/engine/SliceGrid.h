#pragma once

#include "engine/DspRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The seeded, tempo-locked trigger decisions and the lengths of a repeat.
namespace shardveil
{

inline std::uint64_t seedMixFor(long long seed) noexcept
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) * 0x9e3779b97f4a7c15ull;
}

inline std::uint64_t sliceHash(long long sliceIndex, std::uint64_t seedMix) noexcept
{
    return splitMix64(splitMix64(static_cast<std::uint64_t>(sliceIndex)) ^ seedMix);
}

// densQ in 4096 steps, varQ in 256 steps; the hash's next 12 bits jitter the threshold.
inline bool sliceTriggers(long long sliceIndex, std::uint64_t seedMix, long long densQ,
                          long long varQ) noexcept
{
    const std::uint64_t h = sliceHash(sliceIndex, seedMix);
    const auto r = static_cast<long long>(h & 0xfff);
    const auto u = static_cast<long long>((h >> 12) & 0xfff);
    const long long jitter = ((u - 2048) * varQ) >> 8; // arithmetic shift: rounds toward minus infinity
    return densQ + jitter > r;
}

inline float clamp01(float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

inline long long quantiseDensity(float density) noexcept
{
    return static_cast<long long>(clamp01(density) * 4096.0f + 0.5f);
}

inline long long quantiseVariation(float variation) noexcept
{
    return static_cast<long long>(clamp01(variation) * 256.0f + 0.5f);
}

struct RepeatLengths
{
    int duration; // one slice, in whole samples
    int shift;    // the loop is 1/2^shift of a slice
    int loopLen;  // before the two-second cap
    int armedLen; // after it
    int fade;
};

inline RepeatLengths repeatLengthsFor(double sliceLen, float amount, int maxRepeatSamples,
                                      double sampleRate) noexcept
{
    RepeatLengths l{};
    l.duration = std::max(2, static_cast<int>(std::llround(sliceLen)));
    l.shift = std::clamp(static_cast<int>(3.0f * amount), 0, 3);
    l.loopLen = std::max(2, l.duration >> l.shift);
    l.armedLen = std::min(l.loopLen, maxRepeatSamples);
    l.fade = std::max(1, std::min(l.armedLen / 4, samplesFor(sampleRate, 0.004)));
    return l;
}

} // namespace shardveil
