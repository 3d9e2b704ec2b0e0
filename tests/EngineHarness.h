#pragma once

#include "PluginProcessor.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Drives the processor directly, as a host would: a play head it controls, parameter values,
// and processing of stretches of a longer signal, in place or fed from a source block by block;
// then compares what comes out, against stored signals or the rules written out independently.
namespace engine_harness
{

// The order in which the processor makes its parameters.
inline constexpr std::array<const char*, 10> kParamIds{"amount", "rate",  "density", "variation", "seed",
                                                       "freeze", "crush", "mix",     "output",    "bypass"};

class TestPlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    std::optional<double> bpm = 120.0;
    std::optional<double> ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        if (ppq)
            info.setPpqPosition(*ppq);
        info.setIsPlaying(playing);
        return info;
    }
};

using Signal = std::vector<std::vector<float>>;

// An input known by channel and absolute position, so that every output sample can tell which
// input position it came from.
using Source = std::function<float(int ch, long long n)>;

// Deterministic noise in [-amp, amp) from a 64-bit LCG; identical on every platform.
inline Signal noise(int channels, int length, std::uint64_t seed, float amp = 0.5f)
{
    Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
    std::uint64_t x = seed * 2862933555777941757ull + 3037000493ull;
    for (auto& ch : s)
        for (auto& v : ch)
        {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            v = (static_cast<float>(x >> 40) / 16777216.0f * 2.0f - 1.0f) * amp;
        }
    return s;
}

// Deterministic noise in -0.45..0.45 as a Source, distinct per channel and absolute position.
inline float noiseAt(int ch, long long n)
{
    std::uint64_t z = static_cast<std::uint64_t>(n) * 2u + static_cast<std::uint64_t>(ch) + 0x51ed2701u;
    z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdull;
    z = (z ^ (z >> 33)) * 0xc4ceb9fe1a85ec53ull;
    z ^= z >> 33;
    return (static_cast<float>(z >> 40) / 16777216.0f - 0.5f) * 0.9f;
}

// Sets a plain value the way the host and the editor do: converted to 0..1, host notified.
inline void setPlain(ShardveilAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor proc;
    ShardveilProcessorProbe probe{proc};
    TestPlayHead head;
    double sampleRate;
    int channels;
    long long fed = 0; // absolute position of the next sample feed() takes from its source

    // Mono or stereo buses, then prepared; the play head is attached unless told otherwise.
    Rig(double rate, int blockSize, int numChannels = 2, bool attachHead = true)
        : sampleRate(rate), channels(numChannels)
    {
        if (numChannels == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(juce::AudioChannelSet::mono());
            layout.outputBuses.add(juce::AudioChannelSet::mono());
            proc.setBusesLayout(layout);
        }
        if (attachHead)
            proc.setPlayHead(&head);
        prepare(blockSize);
    }

    // Prepares again at the same rate; the source starts over at position 0.
    void prepare(int blockSize)
    {
        proc.prepareToPlay(sampleRate, blockSize);
        fed = 0;
    }

    // Stores a plain value straight where the audio thread reads it, with no host involved.
    void set(const char* id, float plainValue) { proc.apvts.getRawParameterValue(id)->store(plainValue); }

    // Processes samples [start, start + n) of every channel of io in place.
    void process(Signal& io, int start, int n)
    {
        float* ptrs[2] = {io[0].data(), io.size() > 1 ? io[1].data() : nullptr};
        juce::AudioBuffer<float> buffer(ptrs, static_cast<int>(io.size()), start, n);
        juce::MidiBuffer midi;
        proc.processBlock(buffer, midi);
    }

    // Processes the whole signal in blocks of blockSize. A host song position, if the play head
    // gives one, starts at ppqStart and moves along with the blocks at the head's tempo.
    void processAll(Signal& io, int blockSize, double ppqStart = 0.0)
    {
        const double beatsPerSample = head.bpm.value_or(120.0) / 60.0 / sampleRate;
        const int length = static_cast<int>(io[0].size());
        for (int start = 0; start < length; start += blockSize)
        {
            if (head.ppq)
                head.ppq = ppqStart + start * beatsPerSample;
            process(io, start, std::min(blockSize, length - start));
        }
    }

    // Feeds the source's next `total` samples, from position `fed` on, in blocks of blockSize and
    // returns the output. A host song position moves on by each block's beats at the head's tempo.
    Signal feed(int total, int blockSize, const Source& x)
    {
        Signal io(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(total)));
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min(blockSize, total - start);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    io[(size_t)ch][(size_t)(start + i)] = x(ch, fed + i);
            process(io, start, n);
            fed += n;
            if (head.ppq)
                *head.ppq += static_cast<double>(n) / sampleRate * head.bpm.value_or(120.0) / 60.0;
        }
        return io;
    }
};

// Names the cases of a parameterised table by their `name` field.
struct CaseName
{
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// Samples [from, to) of v.
inline std::vector<float> slice(const std::vector<float>& v, int from, int to)
{
    return std::vector<float>(v.begin() + from, v.begin() + to);
}

// Index of the first sample where a and b differ (bitwise float compare), or -1.
inline long long firstMismatch(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    return a.size() == b.size() ? -1 : static_cast<long long>(n);
}

// The first index in [from, to), channel by channel, where out is further than tol from
// want(ch, index), or -1. With no tolerance, a bitwise float compare.
inline long long firstDeparture(const Signal& out, long long from, long long to, const Source& want,
                                float tol = 0.0f)
{
    for (size_t ch = 0; ch < out.size(); ++ch)
        for (long long i = from; i < to; ++i)
        {
            const float v = out[ch][(size_t)i], w = want(static_cast<int>(ch), i);
            if (v != w && !(std::abs(v - w) <= tol))
                return i;
        }
    return -1;
}

// The loop-seam read as its rule states it, for models to check the engine against: passes of
// loopLen - fade samples, each after the first fading in over the previous one's tail.
inline float seamRead(const std::vector<float>& loop, int loopLen, int fade, long long p)
{
    if (fade > 0 && loopLen > fade)
    {
        const long long passLen = loopLen - fade, q = p / passLen, r = p % passLen;
        if (r >= fade)
            return loop[(size_t)r];
        float s = loop[(size_t)r] * (static_cast<float>(r) / static_cast<float>(fade));
        if (q > 0)
            s += loop[(size_t)(passLen + r)] * (static_cast<float>(fade - r) / static_cast<float>(fade));
        return s;
    }
    return loop[(size_t)(p % loopLen)];
}

} // namespace engine_harness
