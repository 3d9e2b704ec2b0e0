#pragma once

#include <atomic>
#include <cstdint>

namespace shardveil
{

// SHUFFLE's random parameter sets. A set is a pure function of one state of a SplitMix64 stream; the
// stream itself lives in the processor and is advanced by the editor's handler through advance().
class ShuffleEngine
{
public:
    struct Result
    {
        float amount;
        int rate;
        float density;
        float variation;
        float crush;
        float mix;
        int seed;
    };

    // Mode indices: 0 tame, 1 aggressive, 2 wild.
    static Result shuffle(std::uint64_t st) noexcept;
    static int pickShift(std::uint64_t bits, int mode) noexcept;
    static int pickRate(std::uint64_t bits, int mode) noexcept;
    static int mode(std::uint64_t st) noexcept;

    // The state a press draws from: the stream continues while the seed still is the one the last press
    // wrote, and otherwise restarts at that seed's start; either way it then moves one step.
    static std::uint64_t advance(std::uint64_t rngState, int shuffleSeed, std::uint32_t seedNow) noexcept;

    // The seed parameter's raw value, rounded; 1 when the parameter is missing.
    static std::uint32_t seedFromRaw(const std::atomic<float>* rawSeed) noexcept;

    ShuffleEngine() = delete;
};

} // namespace shardveil
