#include "HostCore.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

// Long seeded runs through the built bundle, loaded from disk and driven through JUCE's VST3 hosting as a DAW
// drives it: random automation of every parameter the host sees (both bypass switches mostly off, so that
// the engine is mostly heard), random transport jumps, and deactivation with reactivation in between.
// Replay a failure with SHARDVEIL_STRESS_SEED.
namespace
{

constexpr double kSecondsPerConfig = 4.0;
constexpr double kSecondsBetweenReactivations = 0.5;

using HostTransport = shardveil::host::Transport;

// Hands the generated transport to the host layer's play head for the next block.
void applyTransport(const stress::Transport& t, HostTransport& host)
{
    host.setMode(!t.hasPosition ? HostTransport::Mode::none
                 : t.playing    ? HostTransport::Mode::playing
                                : HostTransport::Mode::stopped);
    host.setTempo(t.bpm);
    host.setPosition(t.ppq);
}

class BundleStress : public ::testing::TestWithParam<stress::Config>
{
};

} // namespace

TEST_P(BundleStress, OutputStaysFiniteAndBelowTwoThroughAutomationTransportJumpsAndReactivation)
{
    const auto config = GetParam();
    const auto base = stress::baseSeed();
    stress::Rng rng{stress::seedFor(base, "bundle" + config.name())};
    const auto replay =
        "replay with SHARDVEIL_STRESS_SEED=" + std::to_string(base) + " --gtest_filter=*" + config.name();

    juce::String error;
    auto host = shardveil::host::PluginHost::load(juce::File(SHARDVEIL_BUNDLE_PATH), error);
    ASSERT_NE(host, nullptr) << error;
    ASSERT_TRUE(host->setChannels(config.channels).wasOk());

    const int prepared = config.preparedSize();
    const int channels = config.channels;
    host->prepare(config.sampleRate, prepared);
    auto& params = host->instance().getParameters();

    stress::Transport transport;
    juce::AudioBuffer<float> buffer(channels, prepared);
    juce::AudioBuffer<float> input(channels, prepared);
    long long changedBlocks = 0; // guards against a run in which the plug-in never did anything
    double phase = 0.0;

    const auto total = static_cast<long long>(kSecondsPerConfig * config.sampleRate);
    // Plays one block of what `view` holds through the plug-in and counts it when it came out changed.
    const auto play = [&](juce::AudioBuffer<float>& view, int n)
    {
        input.copyFrom(0, 0, view, 0, 0, n);
        applyTransport(transport, host->transport());
        host->process(view, n);
        for (int i = 0; i < n; ++i)
            if (view.getSample(0, i) != input.getSample(0, i))
            {
                ++changedBlocks;
                break;
            }
    };

    const auto reactivateEvery = static_cast<long long>(kSecondsBetweenReactivations * config.sampleRate);
    long long sinceReactivation = 0;
    long long block = 0;

    for (long long done = 0; done < total; ++block)
    {
        if (rng.chance(0.02))
            stress::randomMove(rng, transport, false);
        if (rng.chance(0.1))
        {
            const bool all = rng.chance(0.05);
            for (auto* param : params)
                if (all || rng.chance(0.15))
                    param->setValue(param->getName(64) == "Bypass" ? (rng.chance(0.2) ? 1.0f : 0.0f)
                                                                   : rng.unitFloat());
        }

        const int n = config.nextBlockSize(rng);
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, 0, n);
        stress::fillInput(rng, view, channels, n, phase);
        play(view, n);

        if (const auto bad = stress::firstBadSample(view, channels, n))
            FAIL() << "sample " << bad.value << " at " << bad.index << " of channel " << bad.channel
                   << " in block " << block << " (" << n << " samples, position " << done << "); " << replay;

        transport.advance(n, config.sampleRate);
        done += n;
        sinceReactivation += n;

        if (sinceReactivation >= reactivateEvery)
        {
            sinceReactivation = 0;
            host->release();
            host->prepare(config.sampleRate, prepared);
        }
    }
    // A random run can leave every block as it came (a bypass on throughout, or silence in), so the run ends
    // with a change that must show: the lowest output gain on a plain tone.
    for (const auto* key : {"bypass", "byps", "output"})
        ASSERT_TRUE(host->setParameterNormalised(key, 0.0f).wasOk()) << key;
    for (long long done = 0; done < static_cast<long long>(0.05 * config.sampleRate);)
    {
        const int n = std::min(prepared, 512);
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, 0, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                view.setSample(ch, i, 0.5f * std::sin(static_cast<float>(done + i) * 0.05f));
        play(view, n);
        transport.advance(n, config.sampleRate);
        done += n;
    }
    EXPECT_GT(changedBlocks, 0) << replay;
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlockSizes, BundleStress, ::testing::ValuesIn(stress::allConfigs()),
                         [](const auto& testInfo) { return testInfo.param.name(); });
