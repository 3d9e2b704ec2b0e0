/*
 * Checks the shuffle's random stream and its draws against published values and against a rule
 * written out in the test. HandlerStream replays the editor's press sequence. It starts from
 * splitMix64 of the rounded seed. Each press calls advance, then shuffle on the new state, and
 * remembers the drawn seed so the next press can tell whether the seed parameter still holds it.
 * ruleDraw recomputes the four continuous values in single precision so the engine can be compared
 * bit for bit. A statistical test walks 200,000 states for each mode's ranges, rate tables and
 * frequencies, and the last tests pin pickShift's and pickRate's boundaries with chosen bit
 * patterns.
 */
#include "engine/DspRules.h"
#include "engine/ShuffleEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <set>

using shardveil::ShuffleEngine;
using shardveil::splitMix64;

namespace
{

// Sub-stream k of a state is seeded by XOR-ing the state with k times this constant, as ruleDraw
// does for k = 1 to 7.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;
// The four amounts a result may carry; a shift index is a position in this table, and kModes'
// shiftWeights are indexed the same way.
constexpr float kShiftAmounts[4] = {0.16f, 0.5f, 0.83f, 1.0f};

// The press as the editor's handler makes it: round the seed, continue or restart, draw, keep the new seed.
struct HandlerStream
{
    // Written only from advance in press; shuffle computes the result from it but the result is
    // never written back into it.
    std::uint64_t rngState;
    // The seed the last press wrote back, or the starting seed; advance compares it with the
    // rounded seed at the next press to choose between continuing and restarting.
    int shuffleSeed;

    // Mirrors the start of a stream: the raw float is rounded through seedFromRaw and the state is
    // one splitMix64 step from that seed, which for 675309 is the state the first test expects.
    explicit HandlerStream(float rawSeed)
    {
        const std::atomic<float> raw{rawSeed};
        const std::uint32_t s = ShuffleEngine::seedFromRaw(&raw);
        shuffleSeed = static_cast<int>(s);
        rngState = splitMix64(s);
    }

    // Takes the raw seed parameter as it reads at the moment of the press, so callers can pass a
    // value a hair off a whole number to test the rounding.
    ShuffleEngine::Result press(float rawSeed)
    {
        const std::atomic<float> raw{rawSeed};
        rngState = ShuffleEngine::advance(rngState, shuffleSeed, ShuffleEngine::seedFromRaw(&raw));
        const auto res = ShuffleEngine::shuffle(rngState);
        shuffleSeed = res.seed;
        return res;
    }
};

// Within half a unit of the fifth significant digit of the published value.
void expectFiveDigits(float actual, double published)
{
    // Unit of the fifth significant digit: for 0.32195 log10 is about -0.49, floor -1, so the unit
    // is 1e-5 and the tolerance 5e-6; for 0.0083913 the floor is -3 and the tolerance 5e-8.
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(published))) - 4.0);
    EXPECT_NEAR(actual, published, 0.5 * unit);
}

struct PublishedSet
{
    std::uint64_t st;
    float amount;
    int rate;
    double density;
    double variation;
    double crush;
    double mix;
    int seed;
};

// Results of the first two presses from seed 675309: st is the state after advance, and seed is
// what each press writes back, which the second press then reads as its raw seed.
constexpr PublishedSet kFirstPress{
    0xad4854d2808ebc32ull, 0.5f, 3, 0.32195, 0.14678, 0.079378, 0.57143, 403443};
constexpr PublishedSet kSecondPress{
    0x6598397b2d0b019bull, 0.83f, 4, 0.41601, 0.29329, 0.0083913, 0.93544, 197916};

void expectSet(const HandlerStream& stream, const ShuffleEngine::Result& res, const PublishedSet& want)
{
    EXPECT_EQ(stream.rngState, want.st);
    // Both published states fall in mode 0, so these sets exercise only the tame ranges and
    // combinations.
    EXPECT_EQ(ShuffleEngine::mode(want.st), 0);
    EXPECT_EQ(res.amount, want.amount);
    EXPECT_EQ(res.rate, want.rate);
    expectFiveDigits(res.density, want.density);
    expectFiveDigits(res.variation, want.variation);
    expectFiveDigits(res.crush, want.crush);
    expectFiveDigits(res.mix, want.mix);
    EXPECT_EQ(res.seed, want.seed);
    EXPECT_EQ(stream.shuffleSeed, want.seed);
}

TEST(ShuffleStream, Seed675309StartsTheStreamWherePublished)
{
    const HandlerStream stream(675309.0f);
    EXPECT_EQ(stream.shuffleSeed, 675309);
    EXPECT_EQ(stream.rngState, 0x9d59f5d79bc7bd9bull);
}

// The first press continues from the constructor's state because the raw seed still rounds to
// 675309; the second passes the seed the first press wrote, so it continues too.
TEST(ShuffleStream, TwoPressesWalkThePublishedSequenceAndTheSecondContinuesOnTheWrittenSeed)
{
    HandlerStream stream(675309.0f);
    const auto first = stream.press(675309.0f);
    expectSet(stream, first, kFirstPress);
    const auto second = stream.press(static_cast<float>(first.seed));
    expectSet(stream, second, kSecondPress);
}

TEST(ShuffleStream, SettingTheSeedBackRestartsAtItsFirstSet)
{
    HandlerStream stream(675309.0f);
    stream.press(675309.0f);
    stream.press(403443.0f);
    // After two continuing presses the stored seed is 197916, so 675309 differs and advance
    // restarts at splitMix64(splitMix64(675309)), the same state the first press reached by
    // continuing from splitMix64(675309), hence kFirstPress again.
    expectSet(stream, stream.press(675309.0f), kFirstPress);
}

TEST(ShuffleStream, OnlyTheRoundedSeedAtThePressCountsSoASeedChangedAndChangedBackContinues)
{
    HandlerStream stream(675309.0f);
    stream.press(675309.0f);
    // The seed went elsewhere and came back between presses; the handler only sees it now, a hair off the
    // whole number the parameter stores.
    expectSet(stream, stream.press(403442.6f), kSecondPress);
}

TEST(ShuffleStream, AnotherSeedRestartsFromThatSeedsStart)
{
    HandlerStream stream(675309.0f);
    stream.press(675309.0f);
    stream.press(12.0f);
    // The stored seed 403443 differs from 12, so the state restarts two splitMix64 steps from 12
    // and the earlier states leave no trace.
    EXPECT_EQ(stream.rngState, splitMix64(splitMix64(12)));
}

struct AdvanceCase
{
    std::uint64_t rngState;
    int shuffleSeed;
    std::uint32_t seedNow;
    std::uint64_t expected;
};

TEST(ShuffleStream, AdvanceContinuesOnlyOnTheSameSeedValue)
{
    const std::uint64_t state = 0x0123456789abcdefull;
    // A matching seed continues with one splitMix64 step of the given state; a different seed
    // discards the state entirely and restarts from the new seed.
    const AdvanceCase cases[] = {
        {state, 42, 42u, splitMix64(state)},
        {state, 42, 43u, splitMix64(splitMix64(43))},
        {state, 1000000, 1000000u, splitMix64(state)},
        // -1 is not the unsigned 2^32 - 1: a bit-pattern comparison would wrongly continue.
        {state, -1, 0xffffffffu, splitMix64(splitMix64(0xffffffffull))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShuffleEngine::advance(c.rngState, c.shuffleSeed, c.seedNow), c.expected)
            << "shuffleSeed " << c.shuffleSeed << ", seed now " << c.seedNow;
}

TEST(ShuffleSeed, RawSeedRoundsHalfUpAndAMissingParameterGives1)
{
    EXPECT_EQ(ShuffleEngine::seedFromRaw(nullptr), 1u);
    // Rounding is half up, so 0.4 gives 0 and 2.5 gives 3, and both 403442.6 and 403443.4 land on
    // the seed the first published press writes.
    const struct
    {
        float raw;
        std::uint32_t seed;
    } cases[] = {{675309.0f, 675309u}, {0.4f, 0u},           {0.5f, 1u},
                 {1.0f, 1u},           {2.49f, 2u},          {2.5f, 3u},
                 {403442.6f, 403443u}, {403443.4f, 403443u}, {1000000.0f, 1000000u}};
    for (const auto& c : cases)
    {
        const std::atomic<float> raw{c.raw};
        EXPECT_EQ(ShuffleEngine::seedFromRaw(&raw), c.seed) << "raw " << c.raw;
    }
}

// The value drawn for sub-stream k at state st, written out from the rule: unit of the top 24 bits, the
// mode's combination of the two draws, and lerp with hi - lo rounded to float before the multiply.
float unitOf(std::uint64_t z)
{
    // Only the top 24 bits are used, so the result lies in [0, 1): all 24 bits set gives 16777215
    // / 16777216, just under 1 and exact in float.
    return static_cast<float>(z >> 40) / 16777216.0f;
}

float ruleLerp(float lo, float hi, float w)
{
    const float span = hi - lo;
    const float scaled = span * w;
    return lo + scaled;
}

struct Drawn
{
    int mode;
    float density, variation, crush, mix;
};

Drawn ruleDraw(std::uint64_t st)
{
    // Indexed by k from 1 to 7 to match the sub-stream numbers; element 0 is never written or
    // read.
    float x[8];
    float y[8];
    for (std::uint64_t k = 1; k <= 7; ++k)
    {
        // x[k] is the sub-stream's first draw and y[k] one further splitMix64 step from it; modes
        // 1 and 2 read only x.
        const std::uint64_t xk = splitMix64(st ^ (k * kGolden));
        x[k] = unitOf(xk);
        y[k] = unitOf(splitMix64(xk));
    }
    Drawn d{};
    // x[1] picks the mode: below 0.7 gives 0, below 0.9 gives 1, otherwise 2, which is why the
    // statistical test expects shares of 0.7, 0.2 and 0.1.
    d.mode = x[1] < 0.7f ? 0 : (x[1] < 0.9f ? 1 : 2);
    if (d.mode == 0)
    {
        // Averaging two draws centres density and variation, while crush takes the smaller draw
        // and mix the larger, pulling crush low and mix high in mode 0.
        d.density = ruleLerp(0.22f, 0.5f, (x[4] + y[4]) * 0.5f);
        d.variation = ruleLerp(0.1f, 0.35f, (x[5] + y[5]) * 0.5f);
        d.crush = ruleLerp(0.0f, 0.18f, std::fmin(x[6], y[6]));
        d.mix = ruleLerp(0.55f, 0.95f, std::fmax(x[7], y[7]));
        // The lerp starts at 0.22, but anything under 0.25 is lifted to 0.25, which happens
        // exactly when the averaged draw is under 3/28.
        if (d.density < 0.25f)
            d.density = 0.25f;
    }
    else if (d.mode == 1)
    {
        d.density = ruleLerp(0.45f, 0.85f, x[4]);
        d.variation = ruleLerp(0.3f, 0.75f, x[5]);
        d.crush = ruleLerp(0.1f, 0.55f, x[6]);
        d.mix = ruleLerp(0.55f, 1.0f, x[7]);
    }
    else
    {
        d.density = ruleLerp(0.25f, 1.0f, x[4]);
        d.variation = ruleLerp(0.2f, 1.0f, x[5]);
        d.crush = ruleLerp(0.0f, 0.85f, x[6]);
        d.mix = ruleLerp(0.35f, 1.0f, x[7]);
    }
    return d;
}

TEST(ShuffleDraw, PublishedSetsAreTheSinglePrecisionRuleBitForBit)
{
    for (const auto st : {kFirstPress.st, kSecondPress.st})
    {
        const auto res = ShuffleEngine::shuffle(st);
        const auto want = ruleDraw(st);
        EXPECT_EQ(res.density, want.density);
        EXPECT_EQ(res.variation, want.variation);
        EXPECT_EQ(res.crush, want.crush);
        EXPECT_EQ(res.mix, want.mix);
    }
}

// Wherever hi - lo is not exact in float (0.85 - 0.45, 0.75 - 0.3, ...) a double-precision lerp rounds
// differently in roughly one draw of six; a few thousand states of every mode catch it.
TEST(ShuffleDraw, EveryModeFollowsTheSinglePrecisionRuleBitForBit)
{
    // Counts states per mode so the test can show modes 1 and 2 were reached often enough to catch
    // a rounding difference in their ranges.
    int modes[3] = {};
    std::uint64_t st = splitMix64(675309);
    for (int i = 0; i < 20000; ++i)
    {
        st = splitMix64(st);
        const auto res = ShuffleEngine::shuffle(st);
        const auto want = ruleDraw(st);
        ASSERT_EQ(ShuffleEngine::mode(st), want.mode) << "state " << std::hex << st;
        ASSERT_EQ(res.density, want.density) << "state " << std::hex << st;
        ASSERT_EQ(res.variation, want.variation) << "state " << std::hex << st;
        ASSERT_EQ(res.crush, want.crush) << "state " << std::hex << st;
        ASSERT_EQ(res.mix, want.mix) << "state " << std::hex << st;
        ++modes[want.mode];
    }
    // With 20,000 states the expected counts are about 4,000 for mode 1 and 2,000 for mode 2, so
    // these floors fail only on a badly skewed mode choice.
    EXPECT_GT(modes[1], 1000);
    EXPECT_GT(modes[2], 500);
}

struct ModeRanges
{
    float densityLo, densityHi, variationLo, variationHi, crushLo, crushHi, mixLo, mixHi;
    std::set<int> rates;
    double shiftWeights[4];
};

// One row per mode: the closed ranges each value must stay in, the rates the mode may draw (every
// one must also appear), and each shift index's expected share; a weight of 0 means that shift
// must never be drawn.
const ModeRanges kModes[3] = {
    {0.25f, 0.5f, 0.1f, 0.35f, 0.0f, 0.18f, 0.55f, 0.95f, {1, 2, 3, 4}, {0.25, 0.55, 0.2, 0.0}},
    {0.45f, 0.85f, 0.3f, 0.75f, 0.1f, 0.55f, 0.55f, 1.0f, {1, 2, 3, 4, 5}, {0.0, 0.25, 0.5, 0.25}},
    {0.25f, 1.0f, 0.2f, 1.0f, 0.0f, 0.85f, 0.35f, 1.0f, {1, 2, 3, 4, 5, 6}, {0.2, 0.25, 0.3, 0.25}},
};

// Maps an amount back to its index by exact float comparison with kShiftAmounts; -1 means it
// matched none of them.
int shiftOf(float amount)
{
    for (int i = 0; i < 4; ++i)
        if (amount == kShiftAmounts[i])
            return i;
    return -1;
}

// 200,000 consecutive states of one stream. The frequency bounds are several standard deviations wide.
TEST(ShuffleDraw, ManyStatesStayInTheirModesRangesWithTheModeAndShiftOdds)
{
    constexpr int n = 200000;
    int modeCount[3] = {};
    int shiftCount[3][4] = {};
    std::set<int> ratesSeen[3];
    int tameFloorHits = 0;
    float wildMixMin = 1.0f;
    float wildCrushMax = 0.0f;

    std::uint64_t st = splitMix64(675309);
    for (int i = 0; i < n; ++i)
    {
        st = splitMix64(st);
        const int m = ShuffleEngine::mode(st);
        ASSERT_GE(m, 0);
        ASSERT_LE(m, 2);
        const auto res = ShuffleEngine::shuffle(st);
        const auto& r = kModes[m];
        const int shift = shiftOf(res.amount);
        ASSERT_GE(shift, 0) << "amount " << res.amount << " at state " << std::hex << st;
        ASSERT_GT(r.shiftWeights[shift], 0.0) << "mode " << m << " drew shift " << shift;
        ASSERT_EQ(r.rates.count(res.rate), 1u) << "mode " << m << " drew rate " << res.rate;
        ASSERT_GE(res.density, r.densityLo);
        ASSERT_LE(res.density, r.densityHi);
        ASSERT_GE(res.variation, r.variationLo);
        ASSERT_LE(res.variation, r.variationHi);
        ASSERT_GE(res.crush, r.crushLo);
        ASSERT_LE(res.crush, r.crushHi);
        // Mode 2's crush range ends at 0.85, yet the test requires every crush to stay strictly
        // below that value.
        ASSERT_LT(res.crush, 0.85f);
        ASSERT_GE(res.mix, r.mixLo);
        ASSERT_LE(res.mix, r.mixHi);
        ASSERT_GE(res.seed, 1);
        ASSERT_LE(res.seed, 1000000);
        // The drawn seed is the state modulo 1,000,000 plus 1, which keeps it within the 1 to
        // 1,000,000 range the two lines above check.
        ASSERT_EQ(res.seed, static_cast<int>(st % 1000000u) + 1);

        ++modeCount[m];
        ++shiftCount[m][shift];
        ratesSeen[m].insert(res.rate);
        if (m == 0 && res.density == 0.25f)
            ++tameFloorHits;
        if (m == 2)
        {
            wildMixMin = std::fmin(wildMixMin, res.mix);
            wildCrushMax = std::fmax(wildCrushMax, res.crush);
        }
    }

    // Expected mode shares from the thresholds on x[1]; the 0.01 tolerance is absolute, as is the
    // 0.02 for each shift share within a mode.
    const double modeShare[3] = {0.7, 0.2, 0.1};
    for (int m = 0; m < 3; ++m)
    {
        EXPECT_NEAR(modeCount[m] / double(n), modeShare[m], 0.01) << "mode " << m;
        EXPECT_EQ(ratesSeen[m], kModes[m].rates) << "mode " << m;
        for (int s = 0; s < 4; ++s)
            EXPECT_NEAR(shiftCount[m][s] / double(modeCount[m]), kModes[m].shiftWeights[s], 0.02)
                << "mode " << m << " shift " << s;
    }
    // The average of two uniform draws falls below 3/28 with chance 2 (3/28)^2, about 2.3 %.
    EXPECT_NEAR(tameFloorHits / double(modeCount[0]), 2.0 * (3.0 / 28.0) * (3.0 / 28.0), 0.005);
    // Mode 2 must actually reach near both outer ends, mix close to 0.35 and crush close to 0.85,
    // not merely stay inside its ranges.
    EXPECT_LT(wildMixMin, 0.36f);
    EXPECT_GT(wildCrushMax, 0.84f);
}

// A random value whose top 24 bits are n and whose low 40 bits are all set: only the top bits may count.
std::uint64_t topBits(std::uint64_t n)
{
    // For example topBits(4194304) is exactly 0.25 in the top bits with every lower bit set, so a
    // picker reading more than 24 bits would see a value above 0.25.
    return (n << 40) | 0xffffffffffull;
}

struct PickCase
{
    int mode;
    std::uint64_t bits;
    int expected;
};

// A unit value picks the first index whose cumulative weight exceeds it: exactly 0.25 in mode 0
// already gives shift 1, and a zero weight is skipped even at either end of the range.
TEST(ShufflePicks, ShiftFollowsTheCumulativeWeightsWithStrictBounds)
{
    const PickCase cases[] = {
        {0, topBits(0), 0},
        {0, topBits(4194303), 0}, // just below 0.25
        {0, topBits(4194304), 1}, // exactly 0.25
        {0, topBits(13421772), 1},
        {0, topBits(13421773), 2}, // exactly 0.8f, the float sum 0.25 + 0.55
        {0, topBits(16777215), 2}, // weight 0 keeps tame off shift 3 even at the top
        {1, 0, 1},                 // weight 0 keeps aggressive off shift 0 even at the bottom
        {1, topBits(4194303), 1},
        {1, topBits(4194304), 2},
        {1, topBits(12582911), 2}, // just below 0.75
        {1, topBits(12582912), 3},
        {1, topBits(16777215), 3},
        {2, 0, 0},
        {2, topBits(3355443), 0}, // just below 0.2f
        {2, topBits(3355444), 1},
        {2, topBits(7549746), 1},
        {2, topBits(7549747), 2}, // exactly the float sum 0.2f + 0.25f, which rounds to even below 0.45
        {2, topBits(12582911), 2},
        {2, topBits(12582912), 3},
        {2, topBits(16777215), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShuffleEngine::pickShift(c.bits, c.mode), c.expected)
            << "mode " << c.mode << ", top bits " << (c.bits >> 40);
}

// Each mode draws from its first 4, 5 or 6 rates by bits modulo the table size, so in mode 0 bits
// 3 gives rate 4 and bits 4 wraps back to rate 1.
TEST(ShufflePicks, RateIndexesTheModesTableByTheUnsignedRemainder)
{
    const std::uint64_t all = ~0ull; // 2^64 - 1: remainders 3, 0 and 3 for 4, 5 and 6
    const PickCase cases[] = {
        {0, 0, 1}, {0, 3, 4},   {0, 4, 1}, {0, all, 4}, {1, 0, 1}, {1, 4, 5},
        {1, 5, 1}, {1, all, 1}, {2, 0, 1}, {2, 5, 6},   {2, 6, 1}, {2, all, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShuffleEngine::pickRate(c.bits, c.mode), c.expected)
            << "mode " << c.mode << ", bits " << c.bits;
}

} // namespace
