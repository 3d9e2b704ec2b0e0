/*
 * Checks the processor's freeze stage sample by sample against FreezeModel, a float
 * reimplementation of its capture, gain ramp and dry/wet crossfade. FreezeRig feeds the processor
 * and the model the same noise, block by block, and collects both renders with output index equal
 * to input position. Some tests also inspect the voice's internal state through the probe, such as
 * loop contents, gain, position and the sounding flag. The last test runs a repeating processor
 * beside a plain one to show that the repeats keep running unheard under the freeze.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using namespace engine_harness;

// Single-precision constants, so the model's envelope and crossfade curves are computed entirely
// in float.
constexpr float kPiF = 3.14159274f;
constexpr float kHalfPiF = 1.57079637f;

// Moves v by at most step toward target and clamps at the target, so a ramp lands exactly on 0 or
// 1 and never overshoots; v already at target is left alone.
void moveToward(float& v, float target, float step)
{
    if (target > v)
        v = std::min(v + step, target);
    else if (v > target)
        v = std::max(v - step, target);
}

// The freeze stage written out from its rules, fed with the same input as the processor.
// With no repeat sounding, the stage's input is the dry input itself.
struct FreezeModel
{
    int channels;
    // Five milliseconds, 240 samples at 48 kHz: the crossfade length and the seam fade cap.
    int fadeSamples;
    // Ten milliseconds, 480 samples at 48 kHz: the length of the voice's gain ramp up or down.
    int rampSamples;
    // 30 ms but never below four seam fades: 1440 at 48 kHz.
    int minLen;
    // One second; for any positive rate the min picks sr, since sr * 2.0 is larger.
    int maxLen;
    Signal loop;
    int loopLen = 0;
    int fade = 0;
    // Read position handed to seamRead unwrapped; it only counts up while the voice sounds.
    long long pos = 0;
    // Linear level from 0 to 1, heard through the raised-cosine envelope below.
    float gain = 0.0f;
    // Dry/wet crossfade position from 0 to 1, stepped every sample whether or not the voice
    // sounds.
    float xf = 0.0f;
    bool held = false;
    // Stays true through the fade-out after release, until gain reaches 0.
    bool sounding = false;
    // The switch state seen by the previous block; edges are detected only at block starts.
    bool wasOn = false;

    FreezeModel(int numChannels, double sr)
        : channels(numChannels), fadeSamples(std::max(1, static_cast<int>(sr * 0.005))),
          rampSamples(std::max(1, static_cast<int>(sr * 0.01))),
          minLen(std::max(static_cast<int>(sr * 0.03), 4 * fadeSamples)),
          maxLen(std::min(static_cast<int>(sr), static_cast<int>(sr * 2.0)))
    {
    }

    // One block of n samples whose first sample is input position `start`.
    Signal block(bool on, double sliceLen, long long start, int n, const Source& x)
    {
        // Capture happens only on a rising edge, once per switch-on, at the start of the block.
        if (on && !wasOn)
        {
            // For example 120 bpm at a quarter beat gives 6000 samples; 900 is raised to 1440 and
            // 96000 lowered to 48000.
            loopLen = std::clamp(static_cast<int>(std::llround(sliceLen)), minLen, maxLen);
            // Because loopLen is at least minLen, which is at least 4 * fadeSamples, loopLen / 2
            // always exceeds fadeSamples, so fade equals fadeSamples.
            fade = std::min(fadeSamples, loopLen / 2);
            loop.assign((size_t)channels, {});
            for (int ch = 0; ch < channels; ++ch)
                for (int j = 0; j < loopLen; ++j)
                {
                    // The loop holds the loopLen samples ending at this block's last sample: with
                    // start 7000, n 100 and loopLen 6000, positions 1100 to 7099.
                    const long long p = start + n - loopLen + j;
                    loop[(size_t)ch].push_back(p >= 0 ? x(ch, p) : 0.0f);
                }
            // A voice that is still fading out keeps its current gain, so switching on again
            // continues from that level with no drop.
            if (!sounding)
                gain = 0.0f;
            pos = 0;
            held = sounding = true;
        }
        else if (!on && wasOn)
        {
            // Release only drops held; the voice keeps playing while its gain ramps down to 0.
            held = false;
        }
        wasOn = on;

        Signal out((size_t)channels, std::vector<float>((size_t)n));
        for (int i = 0; i < n; ++i)
        {
            // Two slots, so the model covers mono and stereo only.
            float voice[2] = {0.0f, 0.0f};
            if (sounding)
            {
                // The envelope is read before gain steps, so the first sample after capture is
                // silent and sample k after it uses gain k/480.
                const float env = gain <= 0.0f   ? 0.0f
                                  : gain >= 1.0f ? 1.0f
                                                 : 0.5f - 0.5f * std::cos(kPiF * gain);
                for (int ch = 0; ch < channels; ++ch)
                    voice[ch] = seamRead(loop[(size_t)ch], loopLen, fade, pos) * env;
                moveToward(gain, held ? 1.0f : 0.0f, 1.0f / static_cast<float>(rampSamples));
                ++pos;
                // Sounding ends only once the gain has reached 0 with the switch off; a switch-on
                // before then finds the voice still sounding.
                if (gain <= 0.0f && !held)
                    sounding = false;
            }
            // One step of 1/240 per sample: the crossfade runs its whole way in 240 samples.
            moveToward(xf, on ? 1.0f : 0.0f, 1.0f / static_cast<float>(fadeSamples));
            // Sine and cosine of the same angle form an equal-power crossfade, since their squares
            // sum to 1.
            const float wet = xf <= 0.0f ? 0.0f : xf >= 1.0f ? 1.0f : std::sin(xf * kHalfPiF);
            const float dry = xf <= 0.0f ? 1.0f : xf >= 1.0f ? 0.0f : std::cos(xf * kHalfPiF);
            for (int ch = 0; ch < channels; ++ch)
                out[(size_t)ch][(size_t)i] = x(ch, start + i) * dry + voice[ch] * wet;
        }
        return out;
    }
};

// Reports the first sample where the two renders part by more than tol.
void expectClose(const Signal& actual, const Signal& expected, float tol, const char* what)
{
    // ASSERT returns from this void helper, so mismatched shapes skip the sample loop.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t ch = 0; ch < actual.size(); ++ch)
    {
        ASSERT_EQ(actual[ch].size(), expected[ch].size());
        for (size_t i = 0; i < actual[ch].size(); ++i)
            if (!(std::abs(actual[ch][i] - expected[ch][i]) <= tol))
            {
                ADD_FAILURE() << what << ": channel " << ch << " sample " << i << " is " << actual[ch][i]
                              << ", expected " << expected[ch][i];
                // Stops at the first difference, so one fault gives one message rather than
                // thousands.
                return;
            }
    }
}

void append(Signal& to, const Signal& from)
{
    // The first append into an empty Signal adopts the source's channel count.
    to.resize(from.size());
    for (size_t ch = 0; ch < from.size(); ++ch)
        to[ch].insert(to[ch].end(), from[ch].begin(), from[ch].end());
}

// A processor with no repeats (density 0, transport stopped) beside the freeze model.
// Output indices equal absolute input positions, since both start at 0 after preparation.
struct FreezeRig : Rig
{
    FreezeModel m;
    double sliceLen;
    Signal out;
    Signal expected;

    // The model gets the same slice length the processor should compute: kRateBeats[3] = 0.25 at
    // 120 bpm and 48 kHz gives 0.25 * 48000 * 60 / 120 = 6000.
    FreezeRig(int numChannels, double bpm, int rateIndex, double sr = 48000.0)
        : Rig(sr, 512, numChannels), m(numChannels, sr),
          sliceLen(kRateBeats[(size_t)rateIndex] * sr * 60.0 / bpm)
    {
        head.bpm = bpm;
        // Stopped transport and density 0 keep the repeat stage silent, so the freeze stage's
        // input is the dry input.
        head.playing = false;
        setPlain(proc, "rate", static_cast<float>(rateIndex));
        setPlain(proc, "density", 0.0f);
    }

    // Number of samples rendered so far, which is also the next input position.
    size_t now() const { return out.empty() ? 0 : out[0].size(); }

    void run(long long total, int blockSize, bool freezeOn)
    {
        // The switch is set once per call, and the model gets the same flag for every block of it.
        setPlain(proc, "freeze", freezeOn ? 1.0f : 0.0f);
        for (long long done = 0; done < total; done += blockSize)
        {
            // The last block is shorter when total is not a multiple of blockSize.
            const int n = static_cast<int>(std::min<long long>(blockSize, total - done));
            // Taken before feed, which advances fed past this block.
            const long long start = fed;
            append(out, feed(n, n, noiseAt));
            append(expected, m.block(freezeOn, sliceLen, start, n, noiseAt));
        }
    }

    void prepareAgain()
    {
        // The model is rebuilt with wasOn false, so the processor and the model both capture again
        // on their next switched-on block.
        prepare(512);
        m = FreezeModel(channels, sampleRate);
        out.clear();
        expected.clear();
    }
};

// Allows for float rounding differences between the processor and the model.
constexpr float kTol = 2e-6f;

// First loop index that does not hold input position start + index (silence before position 0), or -1.
long long firstLoopMismatch(const FreezeVoice& v, int ch, long long start)
{
    // Exact comparison: the loop must hold bit-identical copies of the input.
    for (int j = 0; j < v.loopLen; ++j)
    {
        const long long p = start + j;
        if (v.buffer[(size_t)ch][(size_t)j] != (p >= 0 ? noiseAt(ch, p) : 0.0f))
            return j;
    }
    return -1;
}

//==============================================================================
struct LoopCase
{
    double sampleRate;
    double bpm;
    int rateIndex;
    int loopLen;
    int fade;
};

class FreezeLoopLength : public ::testing::TestWithParam<LoopCase>
{
};

TEST_P(FreezeLoopLength, HoldsTheLastSliceOfInputLimitedTo30msAndOneSecond)
{
    const auto c = GetParam();
    FreezeRig rig(2, c.bpm, c.rateIndex, c.sampleRate);
    // 3500 samples in all, fewer than most loop lengths here, so the loop's front reads positions
    // before 0.
    rig.run(3000, 500, false);
    rig.run(500, 500, true);

    const auto& v = rig.probe.freezeVoice();
    EXPECT_EQ(v.loopLen, c.loopLen);
    EXPECT_EQ(v.fade, c.fade);
    // Ten milliseconds of whole samples: at 44.1 kHz int(441.0) gives a step of 1/441.
    EXPECT_FLOAT_EQ(v.gainStep, 1.0f / static_cast<float>(static_cast<int>(c.sampleRate * 0.01)));

    // The loop ends with this block's last sample; positions before the first block read as silence.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(firstLoopMismatch(v, ch, rig.fed - v.loopLen), -1) << "channel " << ch;
}

// 200 bpm at 1/64 gives 900 samples; 30 bpm at 1/4 gives 96000; 1/8T gives 8000; at 44.1 kHz the
// seam fade is int(220.5) = 220.
INSTANTIATE_TEST_SUITE_P(TempoAndRate, FreezeLoopLength,
                         ::testing::Values(LoopCase{48000.0, 120.0, 3, 6000, 240}, // "1/16": passes of 5760
                                           LoopCase{48000.0, 200.0, 6, 1440, 240}, // "1/64": 900 -> minimum
                                           LoopCase{48000.0, 30.0, 0, 48000, 240}, // "1/4": 96000 -> maximum
                                           LoopCase{48000.0, 120.0, 2, 8000, 240}, // "1/8T"
                                           LoopCase{44100.0, 120.0, 3, 5513, 220})); // 5512.5 rounds up

//==============================================================================
TEST(FreezeVoice, SwitchingOnCrossfadesIn5msToTheLoopThatFadesInAlongARaisedCosineAndRepeatsInPasses)
{
    FreezeRig rig(2, 120.0, 3); // loop 6000, seam fade 240
    rig.run(7000, 100, false);
    const size_t on = rig.now();
    // 13000 samples cover more than two passes of 5760, so the loop's wrap and seam are compared
    // with the model too.
    rig.run(13000, 100, true); // more than two passes of 5760
    expectClose(rig.out, rig.expected, kTol, "switched on");

    // The loop is silent at the first sample, so only the input's falling dry weight is heard.
    EXPECT_FLOAT_EQ(rig.out[0][on], noiseAt(0, (long long)on) * std::cos(kHalfPiF / 240.0f));
    // Once crossfade and fade-in are complete, the output is the loop itself: the 6000 input
    // samples ending at the switch-on block's last sample, played from the loop's start.
    const long long first = (long long)on, loopStart = first + 100 - 6000;
    // From on+481 the gain has surely clamped to 1 after 480 float steps and the crossfade ended
    // at on+239; the range stops at 5760, where the first pass ends.
    EXPECT_EQ(firstDeparture(rig.out, first + 481, first + 5760,
                             [&](int ch, long long i) { return noiseAt(ch, loopStart + (i - first)); }),
              -1)
        << "fully frozen";
    EXPECT_EQ(rig.probe.freezeXfade(), 1.0f);
    EXPECT_EQ(rig.probe.freezeVoice().gain, 1.0f);
}

TEST(FreezeVoice, SwitchingOffReturnsToTheInputIn5msAndTheVoiceFallsSilentAfter10ms)
{
    FreezeRig rig(2, 120.0, 3);
    rig.run(7000, 100, false);
    rig.run(2000, 100, true);
    const size_t off = rig.now();
    rig.run(400, 100, false);
    // 400 of the 480 ramp steps leave gain above 0.
    EXPECT_TRUE(rig.probe.freezeVoice().sounding) << "still fading out after 400 samples";
    rig.run(100, 100, false);
    EXPECT_FALSE(rig.probe.freezeVoice().sounding) << "silent after 500 samples";
    EXPECT_EQ(rig.probe.freezeVoice().gain, 0.0f);

    // From now on the stage is skipped: a poisoned render buffer is neither written nor heard.
    for (auto& ch : rig.probe.freezeBuffer())
        std::fill(ch.begin(), ch.end(), std::numeric_limits<float>::quiet_NaN());
    // One 300-sample block fills exactly samples 0 to 299 of the render buffer, so both ends still
    // being NaN shows it was not written.
    rig.run(300, 300, false);
    for (auto& ch : rig.probe.freezeBuffer())
        EXPECT_TRUE(std::isnan(ch[0]) && std::isnan(ch[299])) << "freeze render ran while silent";

    expectClose(rig.out, rig.expected, kTol, "switched off");
    // The crossfade reaches xf 0 at off+239, so from off+240 the output must equal the input
    // exactly.
    EXPECT_EQ(firstDeparture(rig.out, (long long)off + 240, (long long)rig.now(), noiseAt), -1)
        << "not back to the input 240 samples after off";
}

TEST(FreezeVoice, SwitchingOnAgainWhileFadingOutCapturesANewLoopAndContinuesFromTheCurrentLevel)
{
    FreezeRig rig(2, 120.0, 3);
    rig.run(7000, 100, false);
    rig.run(1000, 100, true);
    rig.run(200, 100, false);
    // After 1000 samples the gain is 1; 200 samples of release leave about 1 - 200/480 ≈ 0.583.
    const float fadingGain = rig.probe.freezeVoice().gain;
    ASSERT_TRUE(rig.probe.freezeVoice().sounding);
    ASSERT_GT(fadingGain, 0.5f);
    ASSERT_LT(fadingGain, 0.7f);

    const size_t again = rig.now();
    rig.run(100, 100, true);
    const auto& v = rig.probe.freezeVoice();
    EXPECT_EQ(v.pos, 100) << "the new loop plays from its first sample";
    // One 100-sample block of ramp on top of the level left by the fade-out.
    EXPECT_NEAR(v.gain, fadingGain + 100.0f / 480.0f, 1e-5f) << "level continues, no drop to 0";
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(firstLoopMismatch(v, ch, (long long)again + 100 - 6000), -1) << "new loop, channel " << ch;

    rig.run(6000, 100, true);
    expectClose(rig.out, rig.expected, kTol, "switched on again");
}

TEST(FreezeVoice, ASwitchLeftOnThroughPreparationCapturesAgainInTheNextBlock)
{
    FreezeRig rig(2, 120.0, 3);
    rig.run(7000, 100, false);
    rig.run(500, 100, true);
    rig.prepareAgain();
    // The preparation resets input positions, so this block covers positions 0 to 99.
    rig.run(100, 100, true);

    const auto& v = rig.probe.freezeVoice();
    EXPECT_TRUE(v.held && v.sounding);
    EXPECT_EQ(v.pos, 100);
    // The ring was emptied, so the fresh loop is silence ending in the first block's input.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(firstLoopMismatch(v, ch, 100 - 6000), -1) << "channel " << ch;
    rig.run(7000, 100, true);
    expectClose(rig.out, rig.expected, kTol, "after preparation");
}

TEST(FreezeVoice, AMonoBlockFreezesAndCrossfadesChannel0Only)
{
    FreezeRig rig(1, 120.0, 3);
    // Filled with NaN before any audio; a mono run must leave all of it untouched.
    auto& second = rig.probe.freezeBuffer()[1];
    std::fill(second.begin(), second.end(), std::numeric_limits<float>::quiet_NaN());

    rig.run(7000, 100, false);
    rig.run(7000, 100, true);
    rig.run(1000, 100, false);
    expectClose(rig.out, rig.expected, kTol, "mono");
    EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](float s) { return std::isnan(s); }))
        << "the voice rendered a second channel for a mono block";
}

TEST(FreezeVoice, UnderAFullFreezeTheGridsRepeatsRunOnUnheardAndAreHeardAgainAfterRelease)
{
    // Two processors on the same input; only the first one freezes.
    Rig frozen(48000.0, 512);
    // Built with the same rate, block size and settings as frozen, so before the switch-on both
    // render the same samples.
    Rig plain(48000.0, 512);
    for (auto* r : {&frozen, &plain})
    {
        r->head.playing = true;
        setPlain(r->proc, "density", 1.0f); // a repeat on every slice
        setPlain(r->proc, "variation", 0.0f);
    }
    FreezeModel model(2, 48000.0);
    // The model is told the slice length directly: 6000 samples, as for 120 bpm at a quarter beat.
    const double sliceLen = 6000.0;
    Signal a, b, m;
    auto run = [&](long long total, bool on)
    {
        setPlain(frozen.proc, "freeze", on ? 1.0f : 0.0f);
        for (long long done = 0; done < total; done += 128)
        {
            const long long start = frozen.fed;
            append(a, frozen.feed(128, 128, noiseAt));
            append(b, plain.feed(128, 128, noiseAt));
            append(m, model.block(on, sliceLen, start, 128, noiseAt));
        }
    };
    run(9600, false);
    const size_t on = a[0].size();
    run(9600, true);
    const size_t off = a[0].size();
    // Checked at release time, after a full 9600 samples under the freeze.
    EXPECT_TRUE(frozen.probe.repeatVoice().active) << "repeats keep running under the freeze";
    run(9600, false);

    auto sameRange = [](const Signal& x, const Signal& y, size_t from, size_t to)
    {
        for (size_t ch = 0; ch < x.size(); ++ch)
            for (size_t i = from; i < to; ++i)
                if (x[ch][i] != y[ch][i])
                    return false;
        return true;
    };
    // Checks channel 0 only, against the input at the same absolute position.
    auto dryRange = [](const Signal& x, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
            if (x[0][i] != noiseAt(0, (long long)i))
                return false;
        return true;
    };
    const size_t end = a[0].size();
    // Without these two checks the comparisons below could pass with no repeats at all.
    ASSERT_FALSE(dryRange(b, on, off)) << "the unfrozen processor must be repeating";
    ASSERT_FALSE(dryRange(b, off + 240, end)) << "the unfrozen processor must be repeating";

    EXPECT_TRUE(sameRange(a, b, 0, on));
    // Fully frozen (crossfade and fade-in done): the loop alone, whatever the repeats do.
    EXPECT_TRUE(sameRange(a, m, on + 481, off));
    // Released: the repeats are heard exactly as if the freeze had never happened.
    EXPECT_TRUE(sameRange(a, b, off + 240, end));
}

} // namespace
