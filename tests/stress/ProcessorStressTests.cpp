/*
 * Drives the processor directly for four seconds per configuration, with seeded random automation,
 * transport moves, trigger requests and hold toggles, and checks each block with
 * stress::firstBadSample. About every half second it releases and re-prepares the processor,
 * sometimes at another rate and prepared size. It then copies the parameters and flags onto a
 * second processor and prepares that one the same way. For the next 8192 samples both processors
 * must give bit-identical output. Blocks larger than the prepared size must come out exactly as
 * they went in. One StressPlayHead serves both processors, so they read the same transport.
 */
#include "PluginProcessor.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

// Long seeded runs straight on the processor: random automation of every parameter, random transport jumps,
// HIT presses, blocks larger than the prepared size (which a VST3 host may not send, so only here), empty
// blocks, and deactivation with reactivation in between. Replay a failure with SHARDVEIL_STRESS_SEED.
namespace
{

constexpr double kSecondsPerConfig = 4.0;
constexpr double kSecondsBetweenReactivations = 0.5;
// The number of samples after each reactivation during which the output is compared with the
// twin's. While this runs, no automation, triggers, hold changes, oversize blocks or empty blocks
// are generated, because the twin receives none of them.
constexpr int kSamplesComparedAfterReactivation = 8192;
// The upper bound for the random prepared size of an activation with other settings; it also sets
// the minimum buffer capacity.
constexpr int kLargestOtherBlockSize = 4096;

// The play head reports whatever the public field t holds; the test moves t between blocks and
// advances it after each one.
class StressPlayHead final : public juce::AudioPlayHead
{
public:
    stress::Transport t;

    // No position at all when hasPosition is false. Otherwise only the tempo and song position
    // that the flags mark as present are set, so the processor also sees partial positions.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!t.hasPosition)
            return {};
        PositionInfo info;
        if (t.hasTempo)
            info.setBpm(t.bpm);
        if (t.hasPpq)
            info.setPpqPosition(t.ppq);
        info.setIsPlaying(t.playing);
        return info;
    }
};

// Gives the processor one input bus and one output bus, both with the canonical set for the
// channel count (1 is mono, 2 is stereo).
void useChannels(ShardveilAudioProcessor& p, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet(channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(p.setBusesLayout(layout));
}

// One draw decides whether every parameter moves (5%); otherwise each parameter moves with a 15%
// chance, to a uniform normalised value.
void automate(stress::Rng& rng, ShardveilAudioProcessor& p)
{
    const auto& params = p.getParameters();
    const bool all = rng.chance(0.05);
    for (auto* param : params)
        if (all || rng.chance(0.15))
            param->setValueNotifyingHost(rng.unitFloat());
}

class ProcessorStress : public ::testing::TestWithParam<stress::Config>
{
};

} // namespace

TEST_P(ProcessorStress, OutputStaysFiniteAndBelowTwoThroughAutomationTransportJumpsAndReactivation)
{
    const auto config = GetParam();
    const auto base = stress::baseSeed();
    stress::Rng rng{stress::seedFor(base, config.name())};
    const auto replay =
        "replay with SHARDVEIL_STRESS_SEED=" + std::to_string(base) + " --gtest_filter=*" + config.name();

    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
    ShardveilAudioProcessor reference; // a fresh twin to compare with after each reactivation
    useChannels(p, config.channels);
    useChannels(reference, config.channels);
    StressPlayHead head;
    // Both processors hold the same play head, so during a comparison the twin sees exactly the
    // transport that p saw.
    p.setPlayHead(&head);
    reference.setPlayHead(&head);

    // Most activations use the configuration's rate and size; some switch to others, as when the user
    // changes the audio settings, and the next one switches back.
    double rate = config.sampleRate;
    int prepared = config.preparedSize();
    const int channels = config.channels;
    p.prepareToPlay(rate, prepared);

    // An oversize block reaches at most 2 * prepared samples, and a prepared size with other
    // settings is at most 4096. So the capacity is at least 8192, which covers every block, e.g.
    // an initial prepared size of 2048 gives a capacity of 8192.
    const int capacity = 2 * std::max(prepared, kLargestOtherBlockSize);
    juce::AudioBuffer<float> buffer(channels, capacity);
    juce::AudioBuffer<float> input(channels, capacity);
    juce::AudioBuffer<float> twin(channels, capacity);
    juce::MidiBuffer midi;
    double phase = 0.0;

    const auto total = static_cast<long long>(kSecondsPerConfig * config.sampleRate);
    const auto reactivateEvery = static_cast<long long>(kSecondsBetweenReactivations * config.sampleRate);
    long long sinceReactivation = 0;
    // The samples still to compare against the twin; this is zero except just after a
    // reactivation.
    long long compareLeft = 0;
    long long block = 0;

    for (long long done = 0; done < total; ++block)
    {
        if (rng.chance(0.02))
            stress::randomMove(rng, head.t);
        if (compareLeft == 0)
        {
            if (rng.chance(0.1))
                automate(rng, p);
            if (rng.chance(0.01))
                p.triggerRequest.store(true);
            if (rng.chance(0.01))
                p.performHold.store(!p.performHold.load());
        }

        // The clamp matters after a reactivation with other settings: a configuration with blocks
        // of 4096 that is re-prepared at 100 then sends 100-sample blocks.
        int n = std::min(config.nextBlockSize(rng), prepared);
        // An oversize block runs from prepared + 1 to 2 * prepared samples.
        const bool oversize = compareLeft == 0 && rng.chance(0.01);
        if (oversize)
            n = prepared + rng.between(1, prepared);
        else if (compareLeft == 0 && rng.chance(0.005))
            n = 0;

        // With avoidReallocating set, this only changes the visible sample count within the
        // existing capacity.
        buffer.setSize(channels, n, false, false, true);
        stress::fillInput(rng, buffer, channels, n, phase);
        // input keeps the unprocessed block for the oversize check; twin gets the same input only
        // while comparing.
        input.makeCopyOf(buffer, true);
        if (compareLeft > 0)
            twin.makeCopyOf(buffer, true);

        p.processBlock(buffer, midi);

        if (oversize)
        {
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ(std::memcmp(buffer.getReadPointer(ch), input.getReadPointer(ch),
                                      sizeof(float) * (size_t)n),
                          0)
                    << "a block of " << n << " samples, larger than the prepared " << prepared
                    << ", came out changed; block " << block << "; " << replay;
        }
        else if (const auto bad = stress::firstBadSample(buffer, channels, n))
        {
            FAIL() << "sample " << bad.value << " at " << bad.index << " of channel " << bad.channel
                   << " in block " << block << " (" << n << " samples, position " << done << "); " << replay;
        }

        // Zero-length blocks never occur while comparing, so compareLeft always shrinks. At blocks
        // of 17, 8192 samples take 482 blocks.
        if (compareLeft > 0)
        {
            reference.processBlock(twin, midi);
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ(std::memcmp(buffer.getReadPointer(ch), twin.getReadPointer(ch),
                                      sizeof(float) * (size_t)n),
                          0)
                    << "after reactivation the output differs from a freshly prepared twin; block " << block
                    << "; " << replay;
            compareLeft = std::max(0LL, compareLeft - n);
        }

        // This uses the current rate, which may differ from the configuration's after a switch.
        head.t.advance(n, rate);
        done += n;
        sinceReactivation += n;

        // Deactivate and reactivate, as hosts do on a stop or a settings change. The engine must come back
        // exactly like a newly prepared one with the same parameters and flags.
        if (sinceReactivation >= reactivateEvery && compareLeft == 0)
        {
            sinceReactivation = 0;
            // Other settings are chosen only from the configuration's rate, so the activation
            // after a switch always returns to the configuration.
            const bool other = rate == config.sampleRate && rng.chance(0.3);
            rate = other ? stress::kSampleRates[(size_t)rng.between(0, 4)] : config.sampleRate;
            prepared = other ? rng.between(1, kLargestOtherBlockSize) : config.preparedSize();
            p.releaseResources();
            p.prepareToPlay(rate, prepared);
            const auto& ours = p.getParameters();
            const auto& theirs = reference.getParameters();
            // Parameters are matched by index, because both processors are the same class.
            for (int i = 0; i < ours.size(); ++i)
                theirs[i]->setValueNotifyingHost(ours[i]->getValue());
            reference.performHold.store(p.performHold.load());
            reference.triggerRequest.store(p.triggerRequest.load());
            // The twin is prepared only after its parameters and flags are set, so both start from
            // the same state.
            reference.prepareToPlay(rate, prepared);
            compareLeft = kSamplesComparedAfterReactivation;
        }
    }
}

// Creates one test per entry of stress::allConfigs, named by Config::name, e.g. 48000Hz_Blocks64.
INSTANTIATE_TEST_SUITE_P(RatesAndBlockSizes, ProcessorStress, ::testing::ValuesIn(stress::allConfigs()),
                         [](const auto& testInfo) { return testInfo.param.name(); });
