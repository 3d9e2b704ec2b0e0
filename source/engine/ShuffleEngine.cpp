#include "engine/ShuffleEngine.h"

#include "engine/DspRules.h"

namespace shardveil
{

namespace
{

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;

// Top 24 bits, so the value is exact in single precision and stays below 1.
float unit(std::uint64_t z) noexcept
{
    return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

// The span is rounded to float before the multiply: the draws are defined to the bit.
float lerp(float lo, float hi, float w) noexcept
{
    const float span = hi - lo;
    return lo + span * w;
}

float clamp01(float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Each value draws from its own sub-stream, so changing one rule never shifts another value's draw.
struct SubStream
{
    float x;
    float y;
};

std::uint64_t subBits(std::uint64_t st, std::uint64_t k) noexcept
{
    return splitMix64(st ^ (k * kGolden));
}

SubStream subStream(std::uint64_t st, std::uint64_t k) noexcept
{
    const std::uint64_t xk = subBits(st, k);
    return {unit(xk), unit(splitMix64(xk))};
}

} // namespace

int ShuffleEngine::mode(std::uint64_t st) noexcept
{
    const float u = unit(subBits(st, 1));
    if (u < 0.7f)
        return 0;
    return u < 0.9f ? 1 : 2;
}

int ShuffleEngine::pickShift(std::uint64_t bits, int modeIndex) noexcept
{
    static constexpr float kW[3][4] = {
        {0.25f, 0.55f, 0.2f, 0.0f},
        {0.0f, 0.25f, 0.5f, 0.25f},
        {0.2f, 0.25f, 0.3f, 0.25f},
    };
    const int row = modeIndex < 0 ? 0 : (modeIndex > 2 ? 2 : modeIndex);
    const float v = unit(bits);
    float acc = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        acc = acc + kW[row][i];
        if (v < acc)
            return i;
    }
    return 3;
}

int ShuffleEngine::pickRate(std::uint64_t bits, int modeIndex) noexcept
{
    static constexpr int kTame[4] = {1, 2, 3, 4};
    static constexpr int kAggr[5] = {1, 2, 3, 4, 5};
    static constexpr int kWild[6] = {1, 2, 3, 4, 5, 6};
    int rate = 0;
    if (modeIndex <= 0)
        rate = kTame[bits % 4];
    else if (modeIndex == 1)
        rate = kAggr[bits % 5];
    else
        rate = kWild[bits % 6];
    return rate < 0 ? 0 : (rate > 6 ? 6 : rate);
}

ShuffleEngine::Result ShuffleEngine::shuffle(std::uint64_t st) noexcept
{
    static constexpr float kShiftAmount[4] = {0.16f, 0.5f, 0.83f, 1.0f};

    const int m = mode(st);
    Result res{};
    res.amount = kShiftAmount[pickShift(subBits(st, 2), m)];
    res.rate = pickRate(subBits(st, 3), m);

    const SubStream d = subStream(st, 4);
    const SubStream v = subStream(st, 5);
    const SubStream c = subStream(st, 6);
    const SubStream x = subStream(st, 7);
    if (m == 0)
    {
        // Two draws per value: the average pulls toward the middle, min keeps crush low, max keeps mix high.
        res.density = lerp(0.22f, 0.5f, (d.x + d.y) * 0.5f);
        res.variation = lerp(0.1f, 0.35f, (v.x + v.y) * 0.5f);
        res.crush = lerp(0.0f, 0.18f, c.x < c.y ? c.x : c.y);
        res.mix = lerp(0.55f, 0.95f, x.x > x.y ? x.x : x.y);
    }
    else if (m == 1)
    {
        res.density = lerp(0.45f, 0.85f, d.x);
        res.variation = lerp(0.3f, 0.75f, v.x);
        res.crush = lerp(0.1f, 0.55f, c.x);
        res.mix = lerp(0.55f, 1.0f, x.x);
    }
    else
    {
        res.density = lerp(0.25f, 1.0f, d.x);
        res.variation = lerp(0.2f, 1.0f, v.x);
        res.crush = lerp(0.0f, 0.85f, c.x);
        res.mix = lerp(0.35f, 1.0f, x.x);
    }

    if (res.density < 0.25f)
        res.density = 0.25f;
    if (res.mix < 0.35f)
        res.mix = 0.35f;
    if (res.crush > 0.85f)
        res.crush = 0.85f;
    res.amount = clamp01(res.amount);
    res.density = clamp01(res.density);
    res.variation = clamp01(res.variation);
    res.crush = clamp01(res.crush);
    res.mix = clamp01(res.mix);

    res.seed = static_cast<int>(st % 1000000u) + 1;
    return res;
}

std::uint64_t ShuffleEngine::advance(std::uint64_t rngState, int shuffleSeed, std::uint32_t seedNow) noexcept
{
    // A negative int maps above every widened 32-bit seed, so it never matches.
    const bool same = static_cast<std::uint64_t>(seedNow) == static_cast<std::uint64_t>(shuffleSeed);
    const std::uint64_t st = same ? rngState : splitMix64(static_cast<std::uint64_t>(seedNow));
    return splitMix64(st);
}

std::uint32_t ShuffleEngine::seedFromRaw(const std::atomic<float>* rawSeed) noexcept
{
    if (rawSeed == nullptr)
        return 1;
    // Through a signed 64-bit value, so a stray negative value wraps as an int would instead of being
    // undefined.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(rawSeed->load() + 0.5f));
}

} // namespace shardveil
