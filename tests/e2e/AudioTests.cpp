// Audio through the built bundle: the slice grid's repeats and the freeze loop, as a host hears them.

#include "E2eSupport.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace shardveil_e2e;
using shardveil::host::Transport;

namespace
{

// 120 BPM at 48 kHz with rate "1/16": a slice is a sixteenth note of 6000 samples.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSlice = 6000;
// Amount 0.5 loops half a slice, with 4 ms fades (192 samples, below a quarter of the loop).
constexpr int kRepeatLen = 3000;
constexpr int kRepeatFade = 192;
constexpr int kRepeatPass = kRepeatLen - kRepeatFade;
// The 3 ms crossfade between the dry signal and the repeat (144 samples) and its final clamp.
constexpr int kRepeatXfade = 150;
// A frozen slice plays in passes of its length less the 5 ms seam fade; its own 10 ms fade-in comes first.
constexpr int kFreezePass = kSlice - 240;
constexpr int kFreezeSettle = 480 + 20;

// A slow ramp per channel, rising on the left and falling on the right: every sample differs from every
// other, and the whole signal stays below full scale, where the output stage's soft clip changes nothing.
juce::AudioBuffer<float> makeRamp(int numSamples)
{
    juce::AudioBuffer<float> audio(2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(numSamples);
        audio.setSample(0, i, -0.9f + 1.8f * t);
        audio.setSample(1, i, 0.8f - 1.6f * t);
    }
    return audio;
}

// Compares the output with an expectation in which NaN means "anything"; describes the deviations, if any.
std::string deviations(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                       int from = 0, int to = -1)
{
    if (to < 0)
        to = expected.getNumSamples();
    int count = 0;
    std::ostringstream first;
    for (int i = from; i < to; ++i)
        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        {
            const float want = expected.getSample(ch, i);
            const float got = actual.getSample(ch, i);
            if (std::isnan(want) || got == want)
                continue;
            if (count++ == 0)
                first << "first at sample " << i << " (slice " << i / kSlice << " + " << i % kSlice
                      << "), channel " << ch << ": " << got << " instead of " << want;
        }
    if (count == 0)
        return {};
    return std::to_string(count) + " deviations, " + first.str();
}

} // namespace

TEST_F(PluginTest, PlayingHostHearsRepeatsExactlyAtTheSeededSlicesAndTheDryInputEverywhereElse)
{
    for (const auto& [key, text] :
         {std::pair{"density", "0.5"}, std::pair{"variation", "0.25"}, std::pair{"seed", "675309"},
          std::pair{"amount", "0.5"}, std::pair{"rate", "1/16"}, std::pair{"mix", "100"}})
        ASSERT_TRUE(host->setParameterText(key, text).wasOk()) << key;
    auto& transport = host->transport();
    transport.setMode(Transport::Mode::playing);
    transport.setTempo(120.0);
    host->prepare(kRate, kBlock);
    transport.setPosition(0.0);

    constexpr int numSlices = 16;
    const int triggered[] = {0, 3, 5, 7, 9, 10, 13};
    const auto input = makeRamp(numSlices * kSlice);
    auto audio = input;
    host->process(audio);

    // Outside the repeats (and the crossfade back after each) the input passes untouched. Inside, once the
    // crossfade and the envelope are fully in, the output replays the 3000 samples before the boundary: read
    // straight from the loop away from its seams. Slice 0 fires at the first sample, when the ring holds
    // nothing recorded yet: it repeats the silence before playback started.
    auto expected = input;
    for (const int k : triggered)
    {
        const int b = k * kSlice;
        for (int i = b; i < std::min(b + kSlice + kRepeatXfade, expected.getNumSamples()); ++i)
            for (int ch = 0; ch < 2; ++ch)
                expected.setSample(ch, i, std::nanf(""));
        for (int j = kRepeatFade; j < kSlice - kRepeatFade; ++j)
        {
            const int r = j % kRepeatPass;
            if (r < kRepeatFade)
                continue; // a seam crossfade
            const int source = b - kRepeatLen + r;
            for (int ch = 0; ch < 2; ++ch)
                expected.setSample(ch, b + j, source < 0 ? 0.0f : input.getSample(ch, source));
        }
    }
    EXPECT_EQ(deviations(audio, expected), "");

    // Each repeat takes over at its boundary's very sample, not a sample later.
    for (const int k : triggered)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NE(audio.getSample(ch, k * kSlice), input.getSample(ch, k * kSlice))
                << "slice " << k << ", channel " << ch;
}

TEST_F(PluginTest, StoppedHostThatReportsAPositionHearsNoRepeats)
{
    // Density 1 triggers every boundary, and the position stands on one: a grid that ran while the host is
    // stopped would fire in every block.
    ASSERT_TRUE(host->setParameterText("density", "1").wasOk());
    ASSERT_TRUE(host->setParameterText("variation", "0").wasOk());
    const auto savedSettings = host->savePreset();

    for (const double ppq : {0.0, 0.75, 2.25})
    {
        SCOPED_TRACE(ppq);
        juce::String error;
        auto stopped = shardveil::host::PluginHost::load(bundleFile(), error);
        ASSERT_NE(stopped, nullptr) << error;
        ASSERT_TRUE(stopped->loadPreset(savedSettings).wasOk());
        stopped->transport().setMode(Transport::Mode::stopped);
        stopped->transport().setTempo(120.0);
        stopped->prepare(kRate, kBlock);
        stopped->transport().setPosition(ppq);

        const auto input = makeRamp(4 * kSlice);
        auto audio = input;
        stopped->process(audio);
        EXPECT_EQ(deviations(audio, input), "");
    }
}

TEST_F(PluginTest, FreezeSwitchedOnDuringPlaybackLoopsTheLastSliceWhileTheInputMovesOn)
{
    // No repeats, so that everything before the switch is the dry input.
    ASSERT_TRUE(host->setParameterText("density", "0").wasOk());
    ASSERT_TRUE(host->setParameterText("variation", "0").wasOk());
    ASSERT_TRUE(host->setParameterText("rate", "1/16").wasOk());
    host->transport().setTempo(120.0);
    host->prepare(kRate, kBlock);
    host->transport().setPosition(0.0);

    constexpr int before = 48000;
    constexpr int after = kFreezeSettle + 4 * kFreezePass;
    const auto input = makeRamp(before + after);
    auto audio = input;
    juce::AudioBuffer<float> head(audio.getArrayOfWritePointers(), 2, 0, before);
    host->process(head);
    ASSERT_TRUE(host->setParameterText("freeze", "On").wasOk());
    juce::AudioBuffer<float> tail(audio.getArrayOfWritePointers(), 2, before, after);
    host->process(tail);

    EXPECT_EQ(deviations(audio, input, 0, before), "");

    // The switch is seen by the first block after it; the loop is the slice of input up to that block's end.
    // Its first pass, clear of the fade-in, replays that input; from then on the output repeats every pass.
    const int loopStart = before + kBlock - kSlice;
    auto expected = input;
    for (int i = 0; i < expected.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const int p = i - before;
            float want = std::nanf("");
            if (p >= kFreezeSettle && p < kFreezePass)
                want = input.getSample(ch, loopStart + p);
            else if (p >= kFreezePass + kFreezeSettle)
                want = audio.getSample(ch, i - kFreezePass);
            expected.setSample(ch, i, want);
        }
    EXPECT_EQ(deviations(audio, expected), "");
}

TEST(Cli, RenderWithFreezeOnWritesALoopThatRepeatsEveryPass)
{
    ScratchFolder scratch;
    const auto result =
        runCli({"render", bundleFile().getFullPathName().toStdString(), "--demo", "--seconds", "2", "--bpm",
                "120", "--set", "rate=1/16", "--set", "freeze=On", "--out", scratch.path("frozen.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE(shardveil::host::readAudioFile(scratch.file("frozen.wav"), audio, rate).wasOk());
    ASSERT_EQ(rate, kRate);
    ASSERT_EQ(audio.getNumSamples(), 2 * static_cast<int>(kRate));

    // Frozen from the first block on: the loop is the silence before the render plus the first block of the
    // demo, so it is not silent, and every pass after the fade-in repeats the one before.
    float peak = 0.0f;
    auto expected = audio;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const bool settled = i >= kFreezePass + kFreezeSettle;
            expected.setSample(ch, i, settled ? audio.getSample(ch, i - kFreezePass) : std::nanf(""));
            peak = std::max(peak, std::abs(audio.getSample(ch, i)));
        }
    EXPECT_EQ(deviations(audio, expected), "");
    EXPECT_GT(peak, 0.01f);
}
