/*
 * Drives the processor through a harness Rig and checks the whole signal path: what preparation
 * sizes and works out from the sample rate and block size, what a second preparation clears and
 * keeps, the output stage's soft clip, equal-power mix and gain glide, bypass and the perform
 * hold, blocks passed through unprocessed, and how play-head readings set tempo, grid and the
 * plug-in's own song position. Tests feed blocks with rig.process or rig.processAll and then read
 * internal state through rig.probe. Where repeats from the grid would get in the way, density is
 * set to 0. Parameterised suites carry their expected numbers in case structs, named through
 * engine_harness::CaseName.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using engine_harness::firstMismatch;
using engine_harness::Rig;
using engine_harness::Signal;
using engine_harness::slice;
using engine_harness::TestPlayHead;

//==============================================================================
struct PreparationCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    double expectRate;
    int expectBlock;
    // Sample counts for the mix glide, gain glide, repeat crossfade, freeze fade and ramp, freeze
    // length limits and repeat length. At 48 kHz these are 5, 10, 3, 5 and 10 ms, then 30 ms to 1
    // s, then 2 s. ringLength is twice maxRepeat plus the prepared block plus 8, e.g. 2 x 96000 +
    // 512 + 8 = 192520.
    int mixCount, gainCount, xfadeCount, freezeFade, freezeRamp, minFreeze, maxFreeze, maxRepeat, ringLength;
};

class Preparation : public ::testing::TestWithParam<PreparationCase>
{
};

TEST_P(Preparation, SizesEveryBufferAndWorksOutEveryStepFromTheSampleRate)
{
    const auto& c = GetParam();
    Rig rig(c.sampleRate, c.blockSize);
    auto& p = rig.probe;

    EXPECT_EQ(p.preparedSampleRate(), c.expectRate);
    EXPECT_EQ(p.preparedBlockSize(), c.expectBlock);
    EXPECT_EQ(p.mixStep(), 1.0f / static_cast<float>(c.mixCount));
    // 3.9179761 is the span in linear gain from -24 dB (0.0630957) to +12 dB (3.9810719), so the
    // gain glide crosses the whole range in gainCount steps.
    EXPECT_EQ(p.outputGainStep(), 3.9179761f / static_cast<float>(c.gainCount));
    EXPECT_EQ(p.repeatXfadeStep(), 1.0f / static_cast<float>(c.xfadeCount));
    EXPECT_EQ(p.freezeFadeSamples(), c.freezeFade);
    EXPECT_EQ(p.freezeXfadeStep(), 1.0f / static_cast<float>(c.freezeFade));
    EXPECT_EQ(p.freezeRampSamples(), c.freezeRamp);
    EXPECT_EQ(p.minFreezeLen(), c.minFreeze);
    EXPECT_EQ(p.maxFreezeLen(), c.maxFreeze);
    EXPECT_EQ(p.maxRepeatSamples(), c.maxRepeat);
    // The engine reports zero latency in every case.
    EXPECT_EQ(rig.proc.getLatencySamples(), 0);

    EXPECT_EQ(p.captureRing().numChannels, 2);
    EXPECT_EQ(p.captureRing().length, c.ringLength);
    EXPECT_EQ(p.captureRing().writePos, 0);
    EXPECT_EQ(p.repeatVoice().numChannels, 2);
    // std::max keeps the expected voice capacity at one sample or more.
    EXPECT_EQ(p.repeatVoice().capacity, std::max(1, c.maxRepeat));
    EXPECT_EQ(p.freezeVoice().capacity, std::max(1, c.maxRepeat));
    // Each of the three scratch buffers has two channels of exactly the prepared block size, which
    // is 512 after a fallback.
    for (auto* scratch : {&p.dryBuffer(), &p.repeatBuffer(), &p.freezeBuffer()})
    {
        ASSERT_EQ(scratch->size(), 2u);
        EXPECT_EQ((*scratch)[0].size(), static_cast<size_t>(c.expectBlock));
        EXPECT_EQ((*scratch)[1].size(), static_cast<size_t>(c.expectBlock));
    }
}

// A rate of 0 or one that is not finite falls back to 44.1 kHz, and a block size of 0 or below
// falls back to 512. The ring then grows with the 512 block: 176920, not the 176664 of a real 256
// block. At 100 Hz each time-based count is held at one sample or more.
INSTANTIATE_TEST_SUITE_P(
    SampleRatesAndBlockSizes, Preparation,
    ::testing::Values(
        PreparationCase{"At48k", 48000, 512, 48000, 512, 240, 480, 144, 240, 480, 1440, 48000, 96000, 192520},
        PreparationCase{"At44k1", 44100, 256, 44100, 256, 220, 441, 132, 220, 441, 1323, 44100, 88200,
                        176664},
        PreparationCase{"ZeroRateAndBlockFallBack", 0, 0, 44100, 512, 220, 441, 132, 220, 441, 1323, 44100,
                        88200, 176920},
        PreparationCase{"NotANumberAndNegativeFallBack", std::numeric_limits<double>::quiet_NaN(), -5, 44100,
                        512, 220, 441, 132, 220, 441, 1323, 44100, 88200, 176920},
        PreparationCase{"InfiniteRateFallsBack", std::numeric_limits<double>::infinity(), 512, 44100, 512,
                        220, 441, 132, 220, 441, 1323, 44100, 88200, 176920},
        PreparationCase{"TinyRateKeepsStepsAtLeastOneSample", 100, 1, 100, 1, 1, 1, 1, 1, 1, 4, 100, 200,
                        409}),
    engine_harness::CaseName{});

TEST(PreparationReset, ResetsTheEngineToSilenceButKeepsParametersAndAPendingHit)
{
    // The false argument builds the rig without a play head attached.
    Rig rig(48000, 512, 2, false);
    rig.set("density", 1.0f);
    rig.set("freeze", 1.0f);
    rig.set("crush", 1.0f);
    Signal io = engine_harness::noise(2, 8192, 9);
    rig.processAll(io, 512);
    // Density goes back to 0, so after preparation the only repeat can come from the pending
    // trigger request.
    rig.set("density", 0.0f);

    rig.set("mix", 0.3f);
    rig.set("output", -6.0f);
    rig.proc.triggerRequest = true;
    // Preparing again, at a new block size, must clear the audio state. It must not touch the
    // parameter values or the atomic trigger request.
    rig.proc.prepareToPlay(48000, 256);

    auto& p = rig.probe;
    EXPECT_EQ(p.captureRing().writePos, 0);
    EXPECT_TRUE(std::all_of(p.captureRing().buffer[0].begin(), p.captureRing().buffer[0].end(),
                            [](float v) { return v == 0.0f; }));
    EXPECT_EQ(p.ppqEstimate(), 0.0);
    EXPECT_FALSE(p.repeatVoice().active);
    EXPECT_EQ(p.repeatVoice().loopLen, 0);
    EXPECT_EQ(p.repeatXfade(), 0.0f);
    EXPECT_EQ(p.freezeXfade(), 0.0f);
    EXPECT_FALSE(p.freezeWasOn());
    EXPECT_FALSE(p.freezeVoice().sounding);
    EXPECT_EQ(p.crusher().current, 0.0f);
    EXPECT_EQ(p.mixLevel(), 0.3f) << "the first block does not glide";
    // 0.05 turns decibels into a power of ten: -6 dB gives 10^-0.3.
    EXPECT_EQ(p.outputGain(), std::pow(10.0f, -6.0f * 0.05f));
    EXPECT_TRUE(rig.proc.triggerRequest.load());

    Signal block = engine_harness::noise(2, 256, 10);
    rig.process(block, 0, 256);
    // The first processed block after preparation takes the request and starts the repeat. The
    // freeze switch, still at 1, is seen as newly switched on.
    EXPECT_FALSE(rig.proc.triggerRequest.load());
    EXPECT_TRUE(p.repeatVoice().active);
    EXPECT_TRUE(p.freezeWasOn()) << "a switch already on captures again after preparation";
}

//==============================================================================
TEST(OutputStage, DefaultsPassTheInputAndSoftClipOnlyAboveFullScale)
{
    Rig rig(48000, 512, 2, false);
    rig.set("density", 0.0f);
    const std::vector<float> in = {0.5f, 1.0f, -1.0f, 1.5f, -3.0f, 0.999f, -0.25f};
    // Values within full scale come back unchanged. Above it the expected values are sign(x)(1 +
    // tanh(|x| - 1)), e.g. 1.5 gives 1 + tanh 0.5 = 1.4621172 and -3 gives -(1 + tanh 2) =
    // -1.9640276.
    const std::vector<float> expected = {0.5f, 1.0f, -1.0f, 1.4621172f, -1.9640276f, 0.999f, -0.25f};
    Signal io = {in, in};
    rig.process(io, 0, static_cast<int>(in.size()));
    EXPECT_EQ(firstMismatch(io[0], expected), -1);
    EXPECT_EQ(firstMismatch(io[1], expected), -1);
}

TEST(OutputStage, MixWeighsProcessedAndDrySignalsByEqualPower)
{
    struct Case
    {
        float mix, wet, dry;
    };
    // The expected weights are sin and cos of mix x pi/2, so their squares sum to 1. At mix 0.5
    // both are 0.70710677.
    for (const Case c : {Case{0.5f, 0.70710677f, 0.70710677f}, Case{0.0f, 0.0f, 1.0f}, Case{1.0f, 1.0f, 0.0f},
                         Case{0.25f, std::sin(0.25f * 1.57079637f), std::cos(0.25f * 1.57079637f)}})
    {
        // Channel 0: the processed signal is 1 and the input 0; channel 1 the other way round.
        Rig rig(48000, 512, 2, false);
        rig.set("density", 0.0f);
        rig.set("mix", c.mix);
        rig.proc.prepareToPlay(48000, 512); // the mix level starts at its value, no glide
        auto& ring = rig.probe.captureRing();
        const std::vector<float> ones(1000, 1.0f), zeros(1000, 0.0f);
        const float* content[2] = {ones.data(), zeros.data()};
        // Writes 1000 samples of ones on channel 0 and zeros on channel 1 into the capture ring,
        // then arms the repeat voice on them. Forcing the repeat crossfade to 1 makes the
        // processed signal the repeat alone.
        ring.writeBlock(content, 2, 1000);
        rig.probe.repeatVoice().arm(ring, ring.writePos, 1000, 100000, 0);
        rig.probe.repeatXfade() = 1.0f;

        // The input is the reverse of the ring's content, so channel 0's output shows the wet
        // weight and channel 1's the dry weight.
        Signal io = {std::vector<float>(64, 0.0f), std::vector<float>(64, 1.0f)};
        rig.process(io, 0, 64);
        SCOPED_TRACE(::testing::Message() << "mix " << c.mix);
        EXPECT_EQ(io[0][63], c.wet);
        EXPECT_EQ(io[1][63], c.dry);
    }
}

TEST(OutputStage, GainGlidesLinearlyFromMinus24ToPlus12DbInAbout10Ms)
{
    Rig rig(48000, 512, 2, false);
    rig.set("density", 0.0f);
    rig.set("output", -24.0f);
    // Preparing after setting -24 dB starts the gain at that level with no glide.
    rig.proc.prepareToPlay(48000, 512);
    const float start = rig.probe.outputGain();
    EXPECT_FLOAT_EQ(start, 0.0630957f);

    rig.set("output", 12.0f);
    Signal io(2, std::vector<float>(512, 0.25f));
    rig.process(io, 0, 512);

    const float target = std::pow(10.0f, 12.0f * 0.05f);
    EXPECT_FLOAT_EQ(target, 3.9810719f);
    // Step per sample: the -24 to +12 dB span over 480 samples, which is 10 ms at 48 kHz.
    const float step = 3.9179761f / 480.0f;
    float previous = start;
    int arrival = -1;
    for (int i = 0; i < 512; ++i)
    {
        const float gain = io[0][(size_t)i] * 4.0f; // exact: the input is 0.25
        if (arrival < 0 && gain == target)
            arrival = i;
        if (arrival < 0)
        {
            // Before arrival, each sample must be exactly the previous gain plus one step in float
            // arithmetic. Once a sample reaches the target, the gain must stay there.
            ASSERT_EQ(gain, previous + step) << "sample " << i;
        }
        else
        {
            ASSERT_EQ(gain, target) << "sample " << i;
        }
        previous = gain;
    }
    // Arrival is allowed anywhere from sample 478 to 480, around the nominal 480 steps.
    EXPECT_GE(arrival, 478);
    EXPECT_LE(arrival, 480);
}

//==============================================================================
// A processor and its twin see the same input and the same repeat or freeze; only the first
// has bypass or the hold flag switched. Where the twin's output is expected, it must match bit for bit.
struct TwinRigs
{
    Rig a{48000, 512, 2, false};
    Rig b{48000, 512, 2, false};
    // 40 blocks of 512 make 20480 samples, and block 24 starts at sample 12288.
    static constexpr int kBlocks = 40, kLength = kBlocks * 512;
    Signal input = engine_harness::noise(2, kLength, 21, 0.3f);
    // Both outputs start as copies of the input and are processed in place, block by block.
    Signal outA = input, outB = input;

    TwinRigs()
    {
        for (Rig* r : {&a, &b})
        {
            r->set("density", 0.0f);
            r->set("rate", 0.0f); // a HIT then lasts half a second at 120 BPM
        }
    }

    // beforeBlock(k) runs before both rigs process block k, so a change made there takes effect
    // from that block's first sample. Rig a's block is always processed before b's.
    void run(const std::function<void(int block)>& beforeBlock)
    {
        for (int k = 0; k < kBlocks; ++k)
        {
            beforeBlock(k);
            a.process(outA, k * 512, 512);
            b.process(outB, k * 512, 512);
        }
    }

    // Counts the samples on both channels in [from, to) where x and y differ; 0 means the two are
    // identical bit for bit.
    int countDiffering(const Signal& x, const Signal& y, int from, int to) const
    {
        int n = 0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                n += x[ch][(size_t)i] != y[ch][(size_t)i] ? 1 : 0;
        return n;
    }
};

TEST(Bypass, GlidesToTheDryInputAtUnityGainWhileTheEngineKeepsRunning)
{
    for (const bool freeze : {false, true})
    {
        SCOPED_TRACE(freeze ? "freeze sounding" : "repeat sounding");
        TwinRigs t;
        // At +6 dB output the processed path differs from the dry input even without a repeat, so
        // the dry check below also proves that bypass runs at unity gain.
        for (Rig* r : {&t.a, &t.b})
            r->set("output", 6.0f);
        t.run(
            [&](int k)
            {
                // Both rigs start the same repeat or freeze at block 24. Only rig a is bypassed,
                // from block 26 up to block 30.
                if (k == 24)
                    for (Rig* r : {&t.a, &t.b})
                    {
                        if (freeze)
                            r->set("freeze", 1.0f);
                        else
                            r->proc.triggerRequest = true;
                    }
                if (k == 26)
                    t.a.set("bypass", 1.0f);
                if (k == 30)
                    t.a.set("bypass", 0.0f);
            });

        // kGlide is 241 samples: the 240-sample, 5 ms glide at 48 kHz plus one.
        constexpr int kOn = 26 * 512, kOff = 30 * 512, kGlide = 241;
        EXPECT_TRUE(freeze ? t.a.probe.freezeVoice().sounding : t.a.probe.repeatVoice().active)
            << "still sounding at the end";
        EXPECT_EQ(t.countDiffering(t.outA, t.outB, 0, kOn), 0);
        // The sample 200 into the glide must still differ from the dry input.
        EXPECT_GT(t.countDiffering(t.outA, t.input, kOn + 200, kOn + 201), 0) << "still gliding";
        EXPECT_EQ(t.countDiffering(t.outA, t.input, kOn + kGlide, kOff), 0)
            << "dry at unity gain within 5 ms";
        EXPECT_GT(t.countDiffering(t.outA, t.outB, kOff + 200, kOff + 201), 0) << "gliding back";
        // After bypass ends, a matches b again, which shows the engine kept advancing its state
        // while bypassed.
        EXPECT_EQ(t.countDiffering(t.outA, t.outB, kOff + kGlide, TwinRigs::kLength), 0)
            << "the effect kept running";
    }
}

TEST(PerformHold, HoldsTheOutputFullyProcessedUnlessBypassIsOn)
{
    struct Case
    {
        const char* name;
        float mix;
        bool bypass;
        bool expectProcessed;
    };
    for (const Case c : {Case{"mix 0", 0.0f, false, true}, Case{"mix 0.3", 0.3f, false, true},
                         Case{"mix 0 with bypass", 0.0f, true, false}})
    {
        SCOPED_TRACE(c.name);
        TwinRigs t;
        t.a.set("mix", c.mix);
        t.a.set("bypass", c.bypass ? 1.0f : 0.0f);
        // Preparing after setting the mix puts a's mix level at its value at once, so it never
        // glides.
        t.a.proc.prepareToPlay(48000, 512);
        t.run(
            [&](int k)
            {
                // At block 24, rig a gets the hold and both rigs get a trigger, so b supplies the
                // repeat as heard without a hold.
                if (k == 24)
                {
                    t.a.proc.performHold = true;
                    t.a.proc.triggerRequest = true;
                    t.b.proc.triggerRequest = true;
                }
            });

        constexpr int kHold = 24 * 512, kEnd = TwinRigs::kLength;
        // At least 90 percent of the 2 x (kEnd - kHold - 241) samples after the glide must differ
        // from the input, which confirms that b really plays a repeat.
        EXPECT_GT(t.countDiffering(t.outB, t.input, kHold + 241, kEnd), 2 * (kEnd - kHold - 241) * 9 / 10)
            << "the repeat is audible";
        if (c.expectProcessed)
        {
            // With the hold on and no bypass, a's output equals b's whatever a's mix is set to.
            EXPECT_EQ(t.countDiffering(t.outA, t.outB, kHold + 241, kEnd), 0)
                << "fully processed within 5 ms";
        }
        else
        {
            // Bypass takes precedence over the hold: a stays the dry input for the whole run.
            EXPECT_EQ(t.countDiffering(t.outA, t.input, 0, kEnd), 0) << "bypass keeps it dry";
        }
    }
}

//==============================================================================
TEST(UnprocessedBlocks, ABlockBeforeAnyPreparationPassesUntouched)
{
    // Initialises JUCE for the test's lifetime, because the processor is built directly rather
    // than through a Rig.
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor proc;
    proc.triggerRequest = true;
    const Signal input = engine_harness::noise(2, 256, 5);
    Signal io = input;
    float* ptrs[2] = {io[0].data(), io[1].data()};
    // The buffer wraps io's own memory, so processBlock writes straight into io.
    juce::AudioBuffer<float> buffer(ptrs, 2, 256);
    juce::MidiBuffer midi;
    proc.processBlock(buffer, midi);
    EXPECT_EQ(firstMismatch(io[0], input[0]), -1);
    EXPECT_EQ(firstMismatch(io[1], input[1]), -1);
    EXPECT_TRUE(proc.triggerRequest.load()) << "the request waits for a prepared block";
}

TEST(UnprocessedBlocks, EmptyAndOversizeBlocksPassUntouchedAndMoveOnlyTheRing)
{
    // The rig is prepared for 512 samples, so 0 is an empty block and 513 and 1024 exceed the
    // prepared size.
    for (const int n : {0, 513, 1024})
    {
        SCOPED_TRACE(::testing::Message() << n << " samples");
        Rig rig(48000, 512);
        Signal warmUp = engine_harness::noise(2, 2048, 1);
        rig.processAll(warmUp, 512, 0.0);
        // 2048 samples at 120 BPM and 48 kHz are 2048/24000 beats, so the host position carries on
        // from where the warm-up left off.
        rig.head.ppq = 2048 / 24000.0;

        // Each change here is one a processed block would act on, and an unprocessed block must
        // leave every one of them pending.
        rig.set("mix", 0.2f);
        rig.set("output", -12.0f);
        rig.set("freeze", 1.0f);
        rig.proc.triggerRequest = true;
        auto& p = rig.probe;
        const long long writePos = p.captureRing().writePos;
        const double ppqEstimate = p.ppqEstimate();
        const float mixLevel = p.mixLevel(), gain = p.outputGain(), xfade = p.repeatXfade();
        const long long voicePos = p.repeatVoice().pos;

        // std::max keeps io at one sample or more, so it still has channel memory to hand to the
        // buffer when n is 0.
        const Signal input = engine_harness::noise(2, std::max(n, 1), 2);
        Signal io = input;
        juce::MidiBuffer midi;
        float* ptrs[2] = {io[0].data(), io[1].data()};
        juce::AudioBuffer<float> buffer(ptrs, 2, n);
        rig.proc.processBlock(buffer, midi);

        EXPECT_EQ(firstMismatch(io[0], input[0]), -1);
        EXPECT_EQ(firstMismatch(io[1], input[1]), -1);
        // Only the capture ring moves: its write position advances by n, and the last sample it
        // wrote is the block's last input sample.
        EXPECT_EQ(p.captureRing().writePos, writePos + n);
        if (n > 0)
        {
            EXPECT_EQ(p.captureRing().read(1, writePos + n - 1), input[1][(size_t)n - 1]);
        }
        EXPECT_EQ(p.ppqEstimate(), ppqEstimate);
        EXPECT_TRUE(rig.proc.triggerRequest.load());
        EXPECT_EQ(p.mixLevel(), mixLevel);
        EXPECT_EQ(p.outputGain(), gain);
        EXPECT_EQ(p.repeatXfade(), xfade);
        EXPECT_EQ(p.repeatVoice().pos, voicePos);
        EXPECT_FALSE(p.freezeWasOn());

        Signal next = engine_harness::noise(2, 512, 3);
        rig.process(next, 0, 512);
        EXPECT_FALSE(rig.proc.triggerRequest.load()) << "the next processed block takes the request";
        EXPECT_TRUE(p.freezeWasOn());
    }
}

//==============================================================================
// What the play head reports decides the tempo, whether the grid runs (density 1, so every
// boundary the grid reaches triggers) and where the plug-in's own position goes next.
struct PlayHeadCase
{
    const char* name;
    // attach decides whether the rig gives the processor a play head. hasPosition decides whether
    // that play head returns a position at all.
    bool attach, hasPosition;
    // An empty optional means the host reports no tempo, or no song position.
    std::optional<double> bpm, ppq;
    bool playing;
    // The tempo the grid must run at, 120 when no usable tempo is reported.
    double tempoUsed;
    bool gridRuns;
    double ppqAfter; // NaN: the starting position plus the block's beats at tempoUsed
};

class PlayHeadReading : public ::testing::TestWithParam<PlayHeadCase>
{
};

TEST_P(PlayHeadReading, SetsTempoGridAndOwnPosition)
{
    const auto& c = GetParam();
    Rig rig(48000, 512, 2, c.attach);
    rig.head.hasPosition = c.hasPosition;
    rig.head.bpm = c.bpm;
    rig.head.ppq = c.ppq;
    rig.head.playing = c.playing;
    rig.set("density", 1.0f);
    rig.set("variation", 0.0f);

    Signal io = engine_harness::noise(2, 512, 4);
    rig.process(io, 0, 512);

    // A song position that is not a finite number counts as none.
    const bool hostPosition = c.attach && c.hasPosition && c.ppq.has_value() && std::isfinite(*c.ppq);
    const double start = hostPosition ? *c.ppq : 0.0;
    // With no host position, the plug-in starts at 0 and advances by the block's beats. For
    // example, at 90 BPM, 512 samples add 90/60 x 512/48000 = 0.016 beats.
    const double expected =
        std::isnan(c.ppqAfter) ? start + c.tempoUsed / 60.0 * 512.0 / 48000.0 : c.ppqAfter;
    EXPECT_DOUBLE_EQ(rig.probe.ppqEstimate(), expected);
    const auto& voice = rig.probe.repeatVoice();
    // A slice is a quarter beat in samples: 6000 at 120 BPM and 8000 at 90.
    const int slice = static_cast<int>(std::llround(0.25 * 48000.0 * 60.0 / c.tempoUsed));
    EXPECT_EQ(voice.active, c.gridRuns);
    if (c.gridRuns)
    {
        EXPECT_EQ(voice.pos, 512) << "slice boundary at the block's first sample";
        EXPECT_EQ(voice.duration, slice);
    }

    if (!hostPosition)
    {
        // Without a host position the grid walks on the plug-in's own: the next boundary comes
        // one slice after the first.
        int done = 512;
        // Processes whole blocks until more than one slice has passed. At 120 BPM, done stops at
        // 6144, so the second boundary lies 144 samples back and voice.pos must be 144.
        while (done <= slice)
        {
            rig.process(io, 0, 512);
            done += 512;
        }
        EXPECT_EQ(voice.pos, done - slice) << "second boundary one slice in";
    }
}

// A NaN in ppqAfter selects the advancing expectation instead of a fixed position.
constexpr double kAdvance = std::numeric_limits<double>::quiet_NaN();

// Only a stopped host that reports a song position holds that position and keeps the grid silent,
// even on a boundary. A play head with no position supplies no tempo either, so its 90 BPM is
// ignored and 120 is used.
INSTANTIATE_TEST_SUITE_P(
    HostStates, PlayHeadReading,
    ::testing::Values(
        PlayHeadCase{"NoPlayHead", false, false, {}, {}, false, 120, true, kAdvance},
        PlayHeadCase{"NoPosition", true, false, 90.0, 2.0, true, 120, true, kAdvance},
        PlayHeadCase{"TempoWithoutSongPositionPlaying", true, true, 90.0, {}, true, 90, true, kAdvance},
        PlayHeadCase{"TempoWithoutSongPositionStopped", true, true, 90.0, {}, false, 90, true, kAdvance},
        PlayHeadCase{"ZeroTempoMeans120", true, true, 0.0, {}, false, 120, true, kAdvance},
        PlayHeadCase{"NotANumberTempoMeans120",
                     true,
                     true,
                     std::numeric_limits<double>::quiet_NaN(),
                     {},
                     false,
                     120,
                     true,
                     kAdvance},
        PlayHeadCase{"InfiniteTempoMeans120",
                     true,
                     true,
                     std::numeric_limits<double>::infinity(),
                     {},
                     false,
                     120,
                     true,
                     kAdvance},
        PlayHeadCase{"NotANumberSongPositionCountsAsNone", true, true, 100.0,
                     std::numeric_limits<double>::quiet_NaN(), false, 100, true, kAdvance},
        PlayHeadCase{"InfiniteSongPositionCountsAsNone", true, true, 100.0,
                     -std::numeric_limits<double>::infinity(), true, 100, true, kAdvance},
        PlayHeadCase{"StoppedHostHoldsItsPosition", true, true, 100.0, 3.7, false, 100, false, 3.7},
        PlayHeadCase{"StoppedOnABoundaryStillSilent", true, true, 100.0, 3.0, false, 100, false, 3.0},
        PlayHeadCase{"PlayingHost", true, true, 150.0, 3.0, true, 150, true, kAdvance},
        PlayHeadCase{"PlayingWithoutTempo", true, true, {}, 3.0, true, 120, true, kAdvance},
        PlayHeadCase{"PlayingInPreRoll", true, true, 120.0, -1.0, true, 120, true, kAdvance}),
    engine_harness::CaseName{});

//==============================================================================
// At 175.78125 BPM and 48 kHz a beat is 16384 samples and a 1/16 slice 4096, so every song
// position below is exact in binary and a boundary sits exactly where the case puts it.
struct BoundaryCase
{
    const char* name;
    double boundaryAt; // samples after the first block's first sample; slice 4 of 1/16
    int armedBlock;    // 0 or 1, or -1: no boundary decided in either block
    int armedOffset;
};

class BoundaryPlacement : public ::testing::TestWithParam<BoundaryCase>
{
};

TEST_P(BoundaryPlacement, BoundaryIsDecidedAtItsRoundedOffsetInTheRightBlock)
{
    const auto& c = GetParam();
    Rig rig(48000, 512);
    rig.head.bpm = 175.78125;
    rig.set("density", 1.0f);
    rig.set("variation", 0.0f);
    // Sets the start position so that beat 1 falls boundaryAt samples in, at 16384 samples per
    // beat.
    const double ppq0 = 1.0 - c.boundaryAt / 16384.0;

    Signal io = engine_harness::noise(2, 1024, 6);
    rig.processAll(io, 512, ppq0);

    const auto& voice = rig.probe.repeatVoice();
    if (c.armedBlock < 0)
    {
        EXPECT_FALSE(voice.active);
        return;
    }
    ASSERT_TRUE(voice.active);
    EXPECT_EQ(voice.duration, 4096);
    // voice.pos counts the samples played since the arm, out of the 1024 processed. For the case
    // at 700 samples, block 1 at offset 188 gives 1024 - 700 = 324.
    EXPECT_EQ(voice.pos, 1024 - (c.armedBlock * 512 + c.armedOffset));
}

// Offsets round to the nearest sample, halves up. 511.5 becomes 512 and lands in block 1 at offset
// 0. -0.5 becomes 0 and is still decided in block 0. -0.75 becomes -1, before the run, so no block
// arms.
INSTANTIATE_TEST_SUITE_P(Offsets, BoundaryPlacement,
                         ::testing::Values(BoundaryCase{"OnTheFirstSample", 0.0, 0, 0},
                                           BoundaryCase{"HalfRoundsUp", 100.5, 0, 101},
                                           BoundaryCase{"QuarterRoundsDown", 100.25, 0, 100},
                                           BoundaryCase{"LastSampleOfTheBlock", 511.25, 0, 511},
                                           BoundaryCase{"HalfBeforeTheEndGoesToTheNextBlock", 511.5, 1, 0},
                                           BoundaryCase{"HalfBeforeTheStartIsStillDecidedHere", -0.5, 0, 0},
                                           BoundaryCase{"FurtherBeforeTheStartWasThePreviousBlocks", -0.75,
                                                        -1, 0},
                                           BoundaryCase{"InTheSecondBlock", 700.0, 1, 188}),
                         engine_harness::CaseName{});

//==============================================================================
TEST(ManualTrigger, HitWhileStoppedFiresOneRepeatOfTheLastInputFromTheNextBlocksStart)
{
    for (const bool attach : {true, false})
    {
        SCOPED_TRACE(attach ? "stopped host" : "no play head");
        Rig rig(48000, 512, 2, attach);
        // The host is stopped or there is no play head at all; either way, a manual trigger must
        // play without the transport running.
        rig.head.playing = false;
        rig.set("density", 0.0f);
        const Signal input = engine_harness::noise(2, 5120, 8);
        Signal io = input;
        rig.processAll(io, 512);
        const auto& voice = rig.probe.repeatVoice();
        ASSERT_FALSE(voice.active);

        rig.proc.triggerRequest = true;
        rig.proc.triggerRequest = true;
        Signal block = engine_harness::noise(2, 512, 12);
        const Signal blockIn = block;
        rig.process(block, 0, 512);

        EXPECT_FALSE(rig.proc.triggerRequest.load());
        ASSERT_TRUE(voice.active);
        EXPECT_EQ(voice.pos, 512) << "plays from the block's first sample";
        EXPECT_EQ(voice.duration, 6000) << "one slice at 120 BPM";
        ASSERT_EQ(voice.loopLen, 3000);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // The 3000 looped samples are the last 2488 of the earlier input followed by all 512
            // of this block, so the captured loop ends at this block's last sample.
            std::vector<float> expected(input[ch].end() - 2488, input[ch].end());
            expected.insert(expected.end(), blockIn[ch].begin(), blockIn[ch].end());
            EXPECT_EQ(firstMismatch(slice(voice.buffer[ch], 0, 3000), expected), -1) << "channel " << ch;
            EXPECT_NE(block[ch][0], blockIn[ch][0]) << "the crossfade starts at offset 0";
        }

        Signal next = engine_harness::noise(2, 512, 13);
        rig.process(next, 0, 512);
        EXPECT_EQ(voice.pos, 1024) << "two presses fire one repeat";
    }
}
