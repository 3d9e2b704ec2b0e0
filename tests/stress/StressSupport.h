#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// What the randomised stress runs share, whether they drive the processor directly or the built bundle: the
// seeded generator, the configurations, the transport moves and the output check.
namespace stress
{

struct Rng
{
    std::uint64_t state;

    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double unit() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    float unitFloat() noexcept { return static_cast<float>(next() >> 40) / 16777216.0f; }
    int between(int lo, int hi) noexcept
    {
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool chance(double p) noexcept { return unit() < p; }
};

// The run's seed: SHARDVEIL_STRESS_SEED when set (decimal or 0x-hex), else a fixed one, so that CI is
// reproducible and a failure can be replayed from the seed it prints.
inline std::uint64_t baseSeed()
{
    if (const char* text = std::getenv("SHARDVEIL_STRESS_SEED"))
        return std::strtoull(text, nullptr, 0);
    return 20261214u;
}

// Mixes the base seed with a configuration's name, so each configuration has its own stream.
inline std::uint64_t seedFor(std::uint64_t base, const std::string& name)
{
    std::uint64_t h = base ^ 0xcbf29ce484222325ull;
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

inline constexpr std::array<double, 5> kSampleRates{22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
inline constexpr std::array<int, 5> kFixedBlockSizes{1, 17, 64, 512, 4096};
inline constexpr int kRandomBlocks = 0;      // stands for a random sequence of block sizes
inline constexpr int kRandomMaxBlock = 2048; // the prepared size of a random sequence

struct Config
{
    double sampleRate;
    int blockSize; // kRandomBlocks: random sizes up to kRandomMaxBlock
    int channels;

    int preparedSize() const noexcept { return blockSize == kRandomBlocks ? kRandomMaxBlock : blockSize; }

    std::string name() const
    {
        return std::to_string(static_cast<int>(sampleRate)) + "Hz_" +
               (blockSize == kRandomBlocks ? std::string("RandomBlocks")
                                           : "Blocks" + std::to_string(blockSize)) +
               (channels == 1 ? "_Mono" : "");
    }

    int nextBlockSize(Rng& rng) const noexcept
    {
        if (blockSize != kRandomBlocks)
            return blockSize;
        // Mostly short blocks, as hosts send around loop points and automation, some up to the prepared size.
        return rng.chance(0.5) ? rng.between(1, 64) : rng.between(1, kRandomMaxBlock);
    }
};

// Every sample rate with every fixed block size and a random sequence in stereo, and the random sequence in
// mono too.
inline std::vector<Config> allConfigs()
{
    std::vector<Config> configs;
    for (const double rate : kSampleRates)
    {
        for (const int size : kFixedBlockSizes)
            configs.push_back({rate, size, 2});
        configs.push_back({rate, kRandomBlocks, 2});
        configs.push_back({rate, kRandomBlocks, 1});
    }
    return configs;
}

// The transport as a host reports it; `hasPosition` false means the host gives no position at all.
struct Transport
{
    bool hasPosition = true;
    bool playing = true;
    bool hasTempo = true;
    bool hasPpq = true;
    double bpm = 120.0;
    double ppq = 0.0;

    void advance(int numSamples, double sampleRate) noexcept
    {
        if (playing)
            ppq += static_cast<double>(numSamples) / sampleRate * bpm / 60.0;
    }
};

// One random jump of the kind hosts make: stop, start, relocate, loop back, a negative position, a tempo
// anywhere from 20 to 999 BPM, no position at all, or a position lacking its tempo or song position.
// `partialPositions` false keeps the moves a host layer without those partial positions can make.
inline void randomMove(Rng& rng, Transport& t, bool partialPositions = true)
{
    switch (rng.between(0, partialPositions ? 8 : 6))
    {
    case 0:
        t.playing = false;
        break;
    case 1:
        t.playing = true;
        break;
    case 2:
        t.ppq = rng.unit() * 100000.0;
        break;
    case 3:
        t.ppq -= 0.25 + rng.unit() * 16.0;
        break;
    case 4:
        t.ppq = -rng.unit() * 64.0;
        break;
    case 5:
        t.bpm = rng.chance(0.1) ? (rng.chance(0.5) ? 20.0 : 999.0) : 20.0 + rng.unit() * 979.0;
        break;
    case 6:
        t.hasPosition = !t.hasPosition;
        break;
    case 7:
        t.hasTempo = !t.hasTempo;
        break;
    default:
        t.hasPpq = !t.hasPpq;
        break;
    }
}

// A block of input, never beyond full scale: noise, a sine, full-scale square, a constant or silence.
inline void fillInput(Rng& rng, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                      double& phase)
{
    const int kind = rng.between(0, 9);
    const float level = rng.unitFloat();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = buffer.getWritePointer(ch);
        double ph = phase;
        for (int i = 0; i < numSamples; ++i)
        {
            ph += 0.031 + 0.007 * ch;
            switch (kind)
            {
            case 0:
                out[i] = 0.0f;
                break;
            case 1:
                out[i] = level * (ch == 0 ? 1.0f : -1.0f);
                break;
            case 2:
                out[i] = std::sin(ph) > 0.0 ? 1.0f : -1.0f;
                break;
            case 3:
            case 4:
                out[i] = static_cast<float>(std::sin(ph)) * level;
                break;
            default:
                out[i] = (rng.unitFloat() * 2.0f - 1.0f) * level;
                break;
            }
        }
    }
    phase += 0.031 * numSamples;
}

struct BadSample
{
    int channel = -1;
    int index = -1;
    float value = 0.0f;

    explicit operator bool() const noexcept { return index >= 0; }
};

// The first sample that is not finite or not below 2 in magnitude.
inline BadSample firstBadSample(const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* data = buffer.getReadPointer(ch);
        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite(data[i]) || std::abs(data[i]) >= 2.0f)
                return {ch, i, data[i]};
    }
    return {};
}

} // namespace stress
