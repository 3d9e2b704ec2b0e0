#pragma once

#include <cmath>
#include <cstdint>

// The arithmetic rules that every engine stage shares. Each exists once, here; the
// known answers are bit-level, so the float/double split below is deliberate.
namespace shardveil
{

inline constexpr float kHalfPi = 1.57079637f;
inline constexpr float kPi = 3.14159274f;

// One published SplitMix64 step: the output for state x.
constexpr std::uint64_t splitMix64(std::uint64_t x) noexcept
{
    std::uint64_t z = x + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Samples in t seconds, truncated toward zero.
inline int samplesFor(double sampleRate, double seconds) noexcept
{
    return static_cast<int>(sampleRate * seconds);
}

inline int samplesAtLeastOne(double sampleRate, double seconds) noexcept
{
    const int n = samplesFor(sampleRate, seconds);
    return n < 1 ? 1 : n;
}

inline float stepFor(int count) noexcept
{
    return 1.0f / static_cast<float>(count);
}

// Linear ramp: one per-sample move of value toward target, never overshooting.
inline void rampToward(float& value, float target, float step) noexcept
{
    if (target > value)
    {
        value += step;
        if (value > target)
            value = target;
    }
    else if (value > target)
    {
        value -= step;
        if (value < target)
            value = target;
    }
}

struct EqualPower
{
    float wet;
    float dry;
};

// Exact 0 and 1 at the ends, so settled crossfades cost no trigonometry.
inline EqualPower equalPower(float x) noexcept
{
    if (x <= 0.0f)
        return {0.0f, 1.0f};
    if (x >= 1.0f)
        return {1.0f, 0.0f};
    const float a = x * kHalfPi;
    return {std::sin(a), std::cos(a)};
}

inline float outputGainForDb(float db) noexcept
{
    return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

// Magnitudes above full scale bend toward 2 and never reach it.
inline float softClip(float v) noexcept
{
    if (v > 1.0f)
        return 1.0f + std::tanh(v - 1.0f);
    if (v < -1.0f)
        return -(1.0f + std::tanh(-v - 1.0f));
    return v;
}

// Raised cosine 0.5 - 0.5 cos(x), in the engine's evaluation order.
inline float raisedCosine(float x) noexcept
{
    return std::cos(x) * -0.5f + 0.5f;
}

// Loop played in passes of loopLen - fade samples; each pass after the first crossfades
// linearly out of the previous pass's tail. The cursor walks consecutive positions without
// a division per sample. Int positions for the repeat voice, 64-bit for freeze.
template <typename Pos> class LoopSeamCursor
{
public:
    LoopSeamCursor(int loopLength, int fadeLength, Pos p) noexcept
        : fade(fadeLength), seam(fadeLength > 0 && loopLength > fadeLength),
          passLen(seam ? static_cast<Pos>(loopLength - fadeLength) : static_cast<Pos>(loopLength)),
          q(p / passLen), r(p % passLen)
    {
    }

    float read(const float* loop) const noexcept
    {
        if (!seam || r >= fade)
            return loop[r];
        const auto fadeF = static_cast<float>(fade);
        float s = loop[r] * (static_cast<float>(r) / fadeF);
        if (q > 0)
            s += loop[passLen + r] * (static_cast<float>(fade - r) / fadeF);
        return s;
    }

    // Samples from here that read the loop straight (no seam blend), up to the pass's end.
    Pos plainRun() const noexcept { return (!seam || r >= fade) ? passLen - r : 0; }
    const float* plainPtr(const float* loop) const noexcept { return loop + r; }
    void advanceBy(Pos n) noexcept
    {
        r += n;
        if (r == passLen)
        {
            r = 0;
            ++q;
        }
    }

    void advance() noexcept
    {
        if (++r == passLen)
        {
            r = 0;
            ++q;
        }
    }

private:
    int fade;
    bool seam;
    Pos passLen;
    Pos q;
    Pos r;
};

template <typename Pos> inline float loopSeamRead(const float* loop, int loopLen, int fade, Pos p) noexcept
{
    return LoopSeamCursor<Pos>(loopLen, fade, p).read(loop);
}

// Runs an equal-power crossfade over [begin, end): sample by sample while x moves toward
// target, then the settled rest in one stretch with constant weights (cheap and vectorisable).
template <typename PerSample, typename Stretch>
inline void equalPowerRamp(float& x, float target, float step, int begin, int end, PerSample&& perSample,
                           Stretch&& stretch) noexcept
{
    int i = begin;
    for (; i < end && x != target; ++i)
    {
        rampToward(x, target, step);
        perSample(i, equalPower(x));
    }
    if (i < end)
        stretch(i, end, equalPower(x));
}

} // namespace shardveil
