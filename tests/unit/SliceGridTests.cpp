/*
 * Checks the slice trigger decision and the repeat voice it arms. Reference versions of
 * splitMix64, quantisation and the trigger test are written out here. The engine's sliceTriggers,
 * seedMixFor and quantise functions are compared with them on published values, random inputs and
 * extreme slice indices. HitRepeatLengths arms the voice through a Rig with a stopped host and
 * reads its duration, loop length and fade through the probe. GridOnProcessor feeds 16 slices of
 * noise through a playing Rig block by block, checking that the voice arms on each triggering
 * boundary and that only triggering slices differ from the input.
 */
#include "EngineHarness.h"

#include "engine/DspRules.h"
#include "engine/SliceGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using engine_harness::Rig;
using engine_harness::Signal;

namespace
{

// The published generator and the trigger rule, written out here so the engine is checked
// against the rule rather than against itself.
std::uint64_t referenceSplitMix(std::uint64_t x)
{
    std::uint64_t z = x + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Clamps to [0, 1], then rounds half up by adding 0.5 and truncating: 0.0002 times 4096 is about
// 0.82, giving 1, while 0.0001 gives about 0.41 and so 0.
long long referenceQuantise(float value, float steps)
{
    const float c = value < 0.0f ? 0.0f : std::min(value, 1.0f);
    return static_cast<long long>(c * steps + 0.5f);
}

bool referenceTriggers(long long slice, long long seed, float density, float variation)
{
    // The seed is cut to 32 bits before the multiply, so seeds that agree in their low 32 bits
    // share a mix.
    const std::uint64_t seedMix =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) * 0x9e3779b97f4a7c15ull;
    const std::uint64_t h = referenceSplitMix(referenceSplitMix(static_cast<std::uint64_t>(slice)) ^ seedMix);
    // r is the low 12 bits and u the next 12, each 0 to 4095; subtracting 2048 from u centres the
    // jitter on zero.
    const long long r = static_cast<long long>(h & 0xfff);
    const long long u = static_cast<long long>((h >> 12) & 0xfff);
    const long long product = (u - 2048) * referenceQuantise(variation, 256.0f);
    // Integer division truncates toward zero, so the negative side rounds away from zero to reach
    // the floor: product -1 gives -1, not 0. With variation 1 (256 steps) the jitter spans -2048
    // to 2047.
    const long long jitter = product >= 0 ? product / 256 : -((-product + 255) / 256); // floor division
    // With no variation, density 0 can never exceed r, and density 4096 always does since r is at
    // most 4095.
    return referenceQuantise(density, 4096.0f) + jitter > r;
}

// One character per slice from firstSlice on, 'X' where the engine's decision triggers and '.'
// otherwise; referencePattern builds the same string from the reference rule.
std::string enginePattern(long long firstSlice, int count, long long seed, float density, float variation)
{
    std::string s;
    for (long long k = firstSlice; k < firstSlice + count; ++k)
        s += shardveil::sliceTriggers(k, shardveil::seedMixFor(seed), shardveil::quantiseDensity(density),
                                      shardveil::quantiseVariation(variation))
                 ? 'X'
                 : '.';
    return s;
}

std::string referencePattern(long long firstSlice, int count, long long seed, float density, float variation)
{
    std::string s;
    for (long long k = firstSlice; k < firstSlice + count; ++k)
        s += referenceTriggers(k, seed, density, variation) ? 'X' : '.';
    return s;
}

} // namespace

TEST(SliceDecision, SplitMixAndTheSliceHashGiveThePublishedAnswers)
{
    EXPECT_EQ(shardveil::splitMix64(0), 0xe220a8397b1dcdafull);

    const std::uint64_t h = shardveil::sliceHash(0, shardveil::seedMixFor(675309));
    EXPECT_EQ(h, 0x0bea040f23eb69a3ull);
    const long long r = static_cast<long long>(h & 0xfff);
    const long long u = static_cast<long long>((h >> 12) & 0xfff);
    EXPECT_EQ(r, 2467);
    EXPECT_EQ(u, 3766);
    // 3766 - 2048 is 1718, times 64 is 109952, and shifting by 8 gives 429, the 429.5 truncated,
    // as the jitter for variation step 64.
    EXPECT_EQ(((u - 2048) * 64) >> 8, 429);
    EXPECT_TRUE(shardveil::sliceTriggers(0, shardveil::seedMixFor(675309), 2048, 64)); // 2048 + 429 > 2467
}

TEST(SliceDecision, DensityAndVariationQuantiseToTheirStepsWithClamping)
{
    struct Case
    {
        float value;
        long long densQ, varQ;
    };
    // 0.00195 times 4096 is about 7.99, rounding to 8 density steps, while times 256 it is about
    // 0.499, which with the half added still truncates to 0; 0.9999 rounds up to the full 4096 and
    // 256.
    const Case cases[] = {{0.0f, 0, 0},         {1.0f, 4096, 256}, {0.5f, 2048, 128}, {0.25f, 1024, 64},
                          {-0.3f, 0, 0},        {1.7f, 4096, 256}, {0.0001f, 0, 0},   {0.0002f, 1, 0},
                          {0.9999f, 4096, 256}, {0.00195f, 8, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(shardveil::quantiseDensity(c.value), c.densQ) << "density " << c.value;
        EXPECT_EQ(shardveil::quantiseVariation(c.value), c.varQ) << "variation " << c.value;
    }
}

TEST(SliceDecision, SeedsGiveTheirPublishedPatternsAtHalfDensityAndQuarterVariation)
{
    EXPECT_EQ(enginePattern(0, 16, 675309, 0.5f, 0.25f), "X..X.X.X.XX..X..");
    EXPECT_EQ(enginePattern(0, 16, 1, 0.5f, 0.25f), "X.XXX.X..X.X.X..");
}

TEST(SliceDecision, DecisionFollowsTheRuleForAnySliceSeedAndSetting)
{
    // A fixed seed keeps the random cases the same on every run; slices span negative and positive
    // indices, and density and variation reach 0.1 beyond each end of [0, 1] to exercise the
    // clamping.
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<long long> slice(-2000000, 2000000);
    std::uniform_int_distribution<long long> seed(1, 1000000);
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    int mismatches = 0;
    // Stops after five mismatches so a broken rule reports a few cases rather than thousands.
    for (int i = 0; i < 20000 && mismatches < 5; ++i)
    {
        const long long k = slice(rng), s = seed(rng);
        const float d = unit(rng), v = unit(rng);
        const bool expected = referenceTriggers(k, s, d, v);
        const bool actual = shardveil::sliceTriggers(
            k, shardveil::seedMixFor(s), shardveil::quantiseDensity(d), shardveil::quantiseVariation(v));
        if (expected != actual)
        {
            ++mismatches;
            ADD_FAILURE() << "slice " << k << " seed " << s << " density " << d << " variation " << v;
        }
    }
    // Extreme slice indices hash like any other.
    for (const long long k :
         {std::numeric_limits<long long>::min(), -1LL, std::numeric_limits<long long>::max()})
        EXPECT_EQ(shardveil::sliceTriggers(k, shardveil::seedMixFor(7), 2048, 256),
                  referenceTriggers(k, 7, 0.5f, 1.0f));
}

TEST(SliceDecision, DensityZeroNeverAndDensityOneAlwaysTriggersWithoutVariation)
{
    for (const long long seed : {1LL, 675309LL, 1000000LL})
        for (long long k = -3000; k < 3000; ++k)
        {
            const auto mix = shardveil::seedMixFor(seed);
            ASSERT_FALSE(shardveil::sliceTriggers(k, mix, 0, 0)) << "seed " << seed << " slice " << k;
            ASSERT_TRUE(shardveil::sliceTriggers(k, mix, 4096, 0)) << "seed " << seed << " slice " << k;
        }
}

//==============================================================================
// A HIT arms the voice for one slice at the block's tempo, with the loop and fade the
// amount calls for; the host is stopped, so the grid adds nothing.
struct RepeatLengthCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    double bpm;
    int rate;
    float amount;
    // The sample counts expected on the repeat voice after the single block.
    int duration, loopLen, fade;
};

class HitRepeatLengths : public ::testing::TestWithParam<RepeatLengthCase>
{
};

TEST_P(HitRepeatLengths, ArmOneSliceWithTheLoopAndFadeOfTheRule)
{
    const auto& c = GetParam();
    Rig rig(c.sampleRate, c.blockSize);
    rig.head.playing = false;
    rig.head.bpm = c.bpm;
    rig.set("rate", static_cast<float>(c.rate));
    rig.set("amount", c.amount);
    Signal io = engine_harness::noise(2, c.blockSize, 3);
    // The request is raised before processing so this single block is the one that arms the voice.
    rig.proc.triggerRequest = true;
    rig.process(io, 0, c.blockSize);

    const auto& v = rig.probe.repeatVoice();
    EXPECT_EQ(v.duration, c.duration);
    EXPECT_EQ(v.loopLen, c.loopLen);
    EXPECT_EQ(v.fade, c.fade);
}

// At 48 kHz and 120 BPM rate 3 is 6000 samples; amount 0 keeps the whole slice as the loop, 1/3
// halves it, 2/3 quarters it and 1 cuts it to an eighth, 750, where the fade drops from 192 to
// 187. 0.3333 just under a third still gives the whole slice.
INSTANTIATE_TEST_SUITE_P(
    TempoRateAndAmount, HitRepeatLengths,
    ::testing::Values(
        RepeatLengthCase{"Sixteenth120HalfAmount", 48000, 512, 120, 3, 0.5f, 6000, 3000, 192},
        RepeatLengthCase{"Sixteenth120FullAmount", 48000, 512, 120, 3, 1.0f, 6000, 750, 187},
        RepeatLengthCase{"Sixteenth120NoAmount", 48000, 512, 120, 3, 0.0f, 6000, 6000, 192},
        RepeatLengthCase{"SixtyFourth120FullAmount", 48000, 512, 120, 6, 1.0f, 1500, 187, 46},
        RepeatLengthCase{"Quarter20LoopCutToTwoSeconds", 48000, 512, 20, 0, 0.0f, 144000, 96000, 192},
        RepeatLengthCase{"AmountThirdGivesHalfSlice", 48000, 512, 120, 3, 1.0f / 3.0f, 6000, 3000, 192},
        RepeatLengthCase{"AmountJustBelowThirdGivesWholeSlice", 48000, 512, 120, 3, 0.3333f, 6000, 6000, 192},
        RepeatLengthCase{"TwoThirdsGivesQuarterSlice", 48000, 512, 120, 3, 2.0f / 3.0f, 6000, 1500, 192},
        RepeatLengthCase{"HalfSampleRoundsAwayFromZero", 12001, 512, 120, 0, 0.0f, 6001, 6001, 48},
        RepeatLengthCase{"SliceBelowOneSampleStillTwoSamples", 10, 16, 999, 6, 0.5f, 2, 2, 1}),
    engine_harness::CaseName{});

//==============================================================================
// The grid on the processor: a playing host at 120 BPM, 48 kHz, rate 1/16 (6000 samples a
// slice), noisy input. A slice that triggers is replaced by its repeat; any other slice,
// once the 3 ms crossfade has settled, is the input bit for bit.
struct GridCase
{
    const char* name;
    long long seed;
    float density, variation;
    double ppqStart;
    const char* pattern; // nullptr: the rule's own pattern
};

class GridOnProcessor : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(GridOnProcessor, RepeatsSoundExactlyInTheSlicesThatTrigger)
{
    const auto& c = GetParam();
    constexpr int kSlice = 6000, kSlices = 16, kBlock = 512;
    // At rate 1/16 a slice is 0.25 of a quarter note, so ppq -1.0 starts at slice -4 and ppq 250
    // at slice 1000.
    const long long firstSlice = std::llround(c.ppqStart / 0.25);
    const std::string pattern = c.pattern != nullptr
                                    ? c.pattern
                                    : referencePattern(firstSlice, kSlices, c.seed, c.density, c.variation);
    // A literal pattern must also equal the reference rule's, tying the published string to the
    // rule.
    if (c.pattern != nullptr)
    {
        ASSERT_EQ(pattern, referencePattern(firstSlice, kSlices, c.seed, c.density, c.variation));
    }

    Rig rig(48000, kBlock);
    rig.set("seed", static_cast<float>(c.seed));
    rig.set("density", c.density);
    rig.set("variation", c.variation);
    // io is processed in place while input keeps the unprocessed noise for the per-slice
    // comparison.
    const Signal input = engine_harness::noise(2, kSlice * kSlices, 11);
    Signal io = input;

    const auto& voice = rig.probe.repeatVoice();
    for (int start = 0; start < kSlice * kSlices; start += kBlock)
    {
        const int n = std::min(kBlock, kSlice * kSlices - start);
        // At 120 BPM and 48 kHz a quarter note is 24000 samples, so each block's position is
        // ppqStart plus start / 24000.
        rig.head.ppq = c.ppqStart + start / 24000.0;
        rig.process(io, start, n);
        // The first slice boundary at or after start: start 5632 gives 6000, inside that block
        // (5632 to 6143), so slice 1 is armed there and the voice has played 6144 - 6000 = 144
        // samples by the block's end.
        const int boundary = (start + kSlice - 1) / kSlice * kSlice;
        if (boundary < start + n && pattern[static_cast<size_t>(boundary / kSlice)] == 'X')
        {
            EXPECT_TRUE(voice.active) << "slice at " << boundary;
            EXPECT_EQ(voice.pos, start + n - boundary)
                << "armed at the wrong sample for slice at " << boundary;
            EXPECT_EQ(voice.duration, kSlice);
        }
    }

    constexpr int kSettle = 144; // 3 ms at 48 kHz
    for (int k = 0; k < kSlices; ++k)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            int differing = 0;
            // Each slice is compared only after its first 144 samples, where the crossfade between
            // dry signal and repeat may still be mixing.
            for (int i = k * kSlice + kSettle; i < (k + 1) * kSlice; ++i)
                differing += io[ch][(size_t)i] != input[ch][(size_t)i] ? 1 : 0;
            if (pattern[(size_t)k] == 'X')
            {
                // A repeating slice must differ in more than 5806 of its 5856 settled samples, so
                // at most 49 may happen to equal the input.
                EXPECT_GT(differing, kSlice - kSettle - 50)
                    << "slice " << k << " should repeat, channel " << ch;
            }
            else
            {
                // A dry slice must match the input exactly once settled; any processing left on it
                // fails the test.
                EXPECT_EQ(differing, 0) << "slice " << k << " should be dry, channel " << ch;
            }
        }
}

// The first two literal patterns are the ones SeedsGiveTheirPublishedPatterns checks on the engine
// alone; the last two take their patterns from the rule at a negative and a later song position.
INSTANTIATE_TEST_SUITE_P(
    SeedsAndSettings, GridOnProcessor,
    ::testing::Values(GridCase{"Seed675309", 675309, 0.5f, 0.25f, 0.0, "X..X.X.X.XX..X.."},
                      GridCase{"Seed1", 1, 0.5f, 0.25f, 0.0, "X.XXX.X..X.X.X.."},
                      GridCase{"DensityOneEveryBoundary", 675309, 1.0f, 0.0f, 0.0, "XXXXXXXXXXXXXXXX"},
                      GridCase{"DensityZeroNever", 675309, 0.0f, 0.0f, 0.0, "................"},
                      GridCase{"NegativeSongPositionHashesItsSlices", 675309, 0.5f, 0.25f, -1.0, nullptr},
                      GridCase{"LaterSongPositionContinuesThePattern", 42, 0.6f, 0.8f, 250.0, nullptr}),
    engine_harness::CaseName{});
