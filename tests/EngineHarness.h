#pragma once

#include "PluginProcessor.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Drives the processor directly, as a host would: a play head it controls, raw parameter
// stores, and in-place processing of stretches of a longer signal.
namespace engine_harness
{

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

struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor proc;
    ShardveilProcessorProbe probe{proc};
    TestPlayHead head;
    double sampleRate;

    // Mono or stereo buses, then prepared; the play head is attached unless told otherwise.
    Rig(double rate, int blockSize, int channels = 2, bool attachHead = true) : sampleRate(rate)
    {
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(juce::AudioChannelSet::mono());
            layout.outputBuses.add(juce::AudioChannelSet::mono());
            proc.setBusesLayout(layout);
        }
        if (attachHead)
            proc.setPlayHead(&head);
        proc.prepareToPlay(rate, blockSize);
    }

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
};

// Test names from a case table's name field.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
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

} // namespace engine_harness
