#pragma once

#include "PluginProcessor.h"
#include "ProcessorProbe.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace block_driver
{

// A play head the test moves by hand: tempo, song position and transport per block.
struct TestPlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = false;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        info.setBpm(bpm);
        info.setPpqPosition(ppq);
        info.setIsPlaying(playing);
        return info;
    }
};

// Sets a parameter by its plain value, the way the host does.
inline void setParam(ShardveilAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plainValue));
}

// Deterministic noise in -0.45..0.45, distinct per channel and absolute position, so that
// every output sample tells which input position it came from.
inline float noiseAt(int ch, long long n)
{
    std::uint64_t z = static_cast<std::uint64_t>(n) * 2u + static_cast<std::uint64_t>(ch) + 0x51ed2701u;
    z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdull;
    z = (z ^ (z >> 33)) * 0xc4ceb9fe1a85ec53ull;
    z ^= z >> 33;
    return (static_cast<float>(z >> 40) / 16777216.0f - 0.5f) * 0.9f;
}

using Signal = std::function<float(int ch, long long n)>;
using Channels = std::vector<std::vector<float>>;

// One prepared processor fed block by block; the play head advances with the blocks.
struct BlockDriver
{
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
    ShardveilProcessorProbe probe{p};
    TestPlayHead head;
    double sampleRate;
    int channels;
    long long fed = 0; // absolute position of the next input sample

    BlockDriver(double sr, int maxBlock, int numChannels = 2) : sampleRate(sr), channels(numChannels)
    {
        if (numChannels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add(juce::AudioChannelSet::mono());
            mono.outputBuses.add(juce::AudioChannelSet::mono());
            p.setBusesLayout(mono);
        }
        p.setPlayHead(&head);
        prepare(maxBlock);
    }

    void prepare(int maxBlock)
    {
        p.prepareToPlay(sampleRate, maxBlock);
        fed = 0;
    }

    // Feeds `total` samples of x in blocks of `blockSize`; returns the output per channel.
    Channels run(long long total, int blockSize, const Signal& x)
    {
        Channels out(static_cast<size_t>(channels));
        juce::AudioBuffer<float> buffer(channels, blockSize);
        juce::MidiBuffer midi;
        for (long long done = 0; done < total;)
        {
            const int n = static_cast<int>(std::min<long long>(blockSize, total - done));
            buffer.setSize(channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(ch, i, x(ch, fed + i));
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                out[(size_t)ch].insert(out[(size_t)ch].end(), buffer.getReadPointer(ch),
                                       buffer.getReadPointer(ch) + n);
            fed += n;
            done += n;
            head.ppq += static_cast<double>(n) / sampleRate * head.bpm / 60.0;
        }
        return out;
    }
};

} // namespace block_driver
