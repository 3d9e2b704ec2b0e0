#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace engine_harness;

// No repeats (density 0, transport stopped), freeze off, mix 1, output 0 dB: the crusher's
// result is what leaves the processor, as long as it stays within full scale.
void quietRoad(Rig& rig, float crush)
{
    rig.head.playing = false;
    setPlain(rig.proc, "density", 0.0f);
    setPlain(rig.proc, "crush", crush);
}

// The noise input as heard in an output whose first sample is input position `start`.
Source inputFrom(long long start)
{
    return [start](int ch, long long i) { return noiseAt(ch, start + i); };
}

TEST(Crusher, AtRestWithCrush0EverySamplePassesBitForBitAndTheStateStandsStill)
{
    Rig rig(48000.0, 512);
    quietRoad(rig, 0.0f);
    const auto out = rig.feed(2048, 512, noiseAt);
    EXPECT_EQ(firstDeparture(out, 0, 2048, noiseAt), -1);

    const auto& c = rig.probe.crusher();
    EXPECT_EQ(c.current, 0.0f);
    EXPECT_EQ(c.phase, 1.0f);
    EXPECT_EQ(c.lowpassState, std::vector<float>(2, 0.0f));
    EXPECT_EQ(c.heldValue, std::vector<float>(2, 0.0f));
}

//==============================================================================
struct DcCase
{
    float crush;
    float input;
    float expected;
};

class CrusherSettledDc : public ::testing::TestWithParam<DcCase>
{
};

// With the amount settled and the low-pass settled on a constant input, every held value is that
// input: the output is its crushed value blended with the input itself.
TEST_P(CrusherSettledDc, GivesTheCrushedValueOfTheHeldInputOnEveryChannelItProcesses)
{
    const auto c = GetParam();
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
        Rig rig(48000.0, 512, channels);
        quietRoad(rig, c.crush);
        const float dc = c.input, want = c.expected;
        const auto out = rig.feed(1536, 512, [dc](int ch, long long) { return ch == 0 ? dc : -dc; });
        EXPECT_EQ(firstDeparture(
                      out, 1280, 1536, [want](int ch, long long) { return ch == 0 ? want : -want; }, 1e-6f),
                  -1);
        if (channels == 1)
        {
            const auto& state = rig.probe.crusher();
            EXPECT_EQ(state.lowpassState[1], 0.0f) << "a mono block touched the second channel";
            EXPECT_EQ(state.heldValue[1], 0.0f) << "a mono block touched the second channel";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, CrusherSettledDc,
    ::testing::Values(
        // Full crush: 16 levels, drive 3, make-up 1.5, the input fully replaced.
        DcCase{1.0f, 0.1f, 0.46875f},   // tanh 0.3 x 16 = 4.661 -> 5, 5/16 x 1.5
        DcCase{1.0f, -0.1f, -0.46875f}, //
        DcCase{1.0f, 0.02f, 0.09375f},  // tanh 0.06 x 16 = 0.959 -> 1
        DcCase{1.0f, 0.5f, 1.0f},       // 14.48 -> 14, 1.3125, clamped
        DcCase{1.0f, -0.5f, -1.0f},     //
        DcCase{1.0f, 0.0f, 0.0f},       //
        // Half crush: 1024 levels, drive 2, make-up 1.25, half input and half crushed.
        DcCase{0.5f, 0.1f, 0.17329101f},   // 202/1024 x 1.25 = 0.24658203; 0.05 + 0.12329102
        DcCase{0.5f, -0.3f, -0.48569337f}, // -550/1024 x 1.25; -0.15 - 0.33569336
        // A quarter: 8192 levels, drive 1.5, make-up 1.125.
        DcCase{0.25f, 0.2f, 0.23191682f})); // 2386/8192 x 1.125 = 0.32766724; 0.15 + 0.08191681

//==============================================================================
struct HoldCase
{
    double sampleRate;
    float holdRatio;
    int minInterval; // samples between new held values at full crush
    int maxInterval;
};

class CrusherHold : public ::testing::TestWithParam<HoldCase>
{
};

TEST_P(CrusherHold, AtFullCrushTakesANewValue3000TimesASecondButNeverLessOftenThanEverySample)
{
    const auto c = GetParam();
    Rig rig(c.sampleRate, 512);
    quietRoad(rig, 1.0f);
    EXPECT_FLOAT_EQ(rig.probe.crusher().holdRatio, c.holdRatio);

    rig.feed(512, 512, noiseAt); // the amount reaches 1
    ASSERT_EQ(rig.probe.crusher().current, 1.0f);

    // On noise, every new held value differs from the one before.
    std::vector<int> takes;
    float held = rig.probe.crusher().heldValue[0];
    for (int i = 0; i < 400; ++i)
    {
        rig.feed(1, 1, noiseAt);
        if (rig.probe.crusher().heldValue[0] != held)
            takes.push_back(i);
        held = rig.probe.crusher().heldValue[0];
    }
    ASSERT_GE(takes.size(), 3u);
    for (size_t k = 1; k < takes.size(); ++k)
    {
        EXPECT_GE(takes[k] - takes[k - 1], c.minInterval) << "take " << k;
        EXPECT_LE(takes[k] - takes[k - 1], c.maxInterval) << "take " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleRates, CrusherHold,
                         ::testing::Values(HoldCase{48000.0, 0.0625f, 16, 16},
                                           HoldCase{44100.0, 0.06802721f, 14, 15},
                                           HoldCase{96000.0, 0.03125f, 32, 32}, HoldCase{3000.0, 1.0f, 1, 1},
                                           HoldCase{2000.0, 1.0f, 1, 1}));

//==============================================================================
struct LowPassCase
{
    float crush;
    float coefficient; // 1 - 0.85 c
};

class CrusherLowPass : public ::testing::TestWithParam<LowPassCase>
{
};

TEST_P(CrusherLowPass, FollowsAStepWithTheCoefficientOfTheAmount)
{
    const auto c = GetParam();
    Rig rig(48000.0, 512);
    quietRoad(rig, c.crush);
    const auto silence = [](int, long long) { return 0.0f; };
    rig.feed(512, 512, silence);
    ASSERT_EQ(rig.probe.crusher().current, c.crush);

    // After k samples of a step to 0.5: 0.5 (1 - (1 - a)^k).
    const auto step = [](int, long long) { return 0.5f; };
    for (int k = 1; k <= 12; ++k)
    {
        rig.feed(1, 1, step);
        const double want = 0.5 * (1.0 - std::pow(1.0 - (double)c.coefficient, k));
        EXPECT_NEAR(rig.probe.crusher().lowpassState[0], want, 1e-6) << "after " << k << " samples";
    }
}

INSTANTIATE_TEST_SUITE_P(Amounts, CrusherLowPass,
                         ::testing::Values(LowPassCase{1.0f, 0.15f}, LowPassCase{0.5f, 0.575f},
                                           LowPassCase{0.25f, 0.7875f}));

//==============================================================================
TEST(Crusher, GlidesInOver5msAfterPreparationAndOutAgainAfterWhichSamplesPassUntouched)
{
    Rig rig(48000.0, 512);
    quietRoad(rig, 1.0f);
    rig.prepare(512); // a crush already set glides in from 0 after preparation

    for (int n = 1; n <= 245; ++n)
    {
        rig.feed(1, 1, noiseAt);
        const float current = rig.probe.crusher().current;
        if (n < 240)
        {
            ASSERT_NEAR(current, n / 240.0f, 1e-5f) << "after " << n << " samples";
        }
        else if (n > 240)
        {
            ASSERT_EQ(current, 1.0f) << "after " << n << " samples";
        }
    }

    setPlain(rig.proc, "crush", 0.0f);
    const long long start = rig.fed;
    auto out = rig.feed(512, 512, noiseAt);
    int crushed = 0;
    for (size_t i = 0; i < 200; ++i)
        crushed += out[0][i] != noiseAt(0, start + (long long)i) ? 1 : 0;
    EXPECT_GT(crushed, 150) << "the glide out still crushes";
    EXPECT_EQ(firstDeparture(out, 241, 512, inputFrom(start)), -1)
        << "untouched once the amount is back at 0";
    EXPECT_EQ(rig.probe.crusher().current, 0.0f);

    const auto before = rig.probe.crusher();
    const long long next = rig.fed;
    out = rig.feed(512, 512, noiseAt);
    EXPECT_EQ(firstDeparture(out, 0, 512, inputFrom(next)), -1) << "the next block passes bit for bit";
    const auto& after = rig.probe.crusher();
    EXPECT_EQ(after.phase, before.phase);
    EXPECT_EQ(after.lowpassState, before.lowpassState);
    EXPECT_EQ(after.heldValue, before.heldValue);
}

} // namespace
