/*
 * Tests the capture ring and the beat-repeat voice against rules restated here: a ramp whose
 * values encode their absolute positions, an expected-read rule, and a raised-cosine envelope. The
 * ring tests check what is kept, what is forgotten and zeroed, and what mono or missing input
 * records. The arm tests check how loop length, duration and fade are limited. The render tests
 * arm the voice by hand inside an ArmedRig and compare the processor's output, sample by sample,
 * with seam-crossfaded reads under the envelope.
 */
#include "EngineHarness.h"

#include "engine/BeatRepeatVoice.h"
#include "engine/CaptureRing.h"

#include <gtest/gtest.h>

#include <cmath>

using engine_harness::firstMismatch;
using engine_harness::Rig;
using engine_harness::seamRead;
using engine_harness::Signal;
using engine_harness::slice;

namespace
{

// Channel 0 records p + 1 at absolute position p, channel 1 its negative: exact in float.
float rampValue(int ch, long long p)
{
    // Every value stays an exact integer in float, because the positions used stay far below 2^24.
    return ch == 0 ? static_cast<float>(p + 1) : -static_cast<float>(p + 1);
}

void writeRamp(shardveil::CaptureRing& ring, long long count, int blockSize)
{
    std::vector<float> a(static_cast<size_t>(blockSize)), b(static_cast<size_t>(blockSize));
    while (count > 0)
    {
        const int n = static_cast<int>(std::min<long long>(blockSize, count));
        for (int i = 0; i < n; ++i)
        {
            // Values come from ring.writePos, so they follow absolute position whatever the block
            // size.
            a[(size_t)i] = rampValue(0, ring.writePos + i);
            b[(size_t)i] = rampValue(1, ring.writePos + i);
        }
        const float* in[2] = {a.data(), b.data()};
        ring.writeBlock(in, 2, n);
        count -= n;
    }
}

// The ring read rule, from the outside: what a recorded ramp must read back as.
float expectedRead(const shardveil::CaptureRing& ring, int ch, long long p)
{
    // A read is zero for negative positions, positions not yet written, and positions more than
    // length before writePos. For example, with length 192520 and writePos 192521, position 0
    // reads 0 and position 1 reads 2.
    if (p < 0 || p >= ring.writePos || p < ring.writePos - ring.length)
        return 0.0f;
    return rampValue(ch, p);
}

// The raised-cosine envelope as the rule states it.
float envelope(int p, int duration, int fade)
{
    constexpr float kPiF = 3.14159274f;
    float env = 1.0f;
    // The fade-in uses (p + 1) / fade, so p = fade - 1 reaches 0.5 - 0.5 cos(pi) = 1. The fade-out
    // uses (duration - p) / fade, so the last sample gets 1 / fade. Where the two overlap on short
    // durations, they multiply.
    if (fade > 0)
    {
        if (p < fade)
            env = std::cos(static_cast<float>(p + 1) / static_cast<float>(fade) * kPiF) * -0.5f + 0.5f;
        if (duration - 1 - p < fade)
            env =
                env *
                (std::cos(static_cast<float>(duration - p) / static_cast<float>(fade) * kPiF) * -0.5f + 0.5f);
    }
    return env;
}

// A processor whose repeat voice is armed by hand over a ring holding known samples, with the
// repeat crossfade already fully wet: with silent input, every output sample is the voice's render.
struct ArmedRig
{
    // The Rig runs at 48 kHz with 512-sample blocks and 2 channels, with the withHost flag false.
    Rig rig{48000, 512, 2, false};
    std::vector<std::vector<float>> loop;

    ArmedRig(int loopSamples, int len, int dur, int fade)
    {
        rig.set("density", 0.0f); // no grid repeats on top
        Signal content(2, std::vector<float>(static_cast<size_t>(loopSamples)));
        for (int j = 0; j < loopSamples; ++j)
        {
            // Loop samples are nonzero multiples of 1/1024: positive on channel 0 (1..1000) and
            // negative on channel 1 (3..702). None of them equals silence, and all are exact in
            // float.
            content[0][(size_t)j] = static_cast<float>((j * 37) % 1000 + 1) / 1024.0f;
            content[1][(size_t)j] = -static_cast<float>((j * 53) % 700 + 3) / 1024.0f;
        }
        auto& ring = rig.probe.captureRing();
        const float* in[2] = {content[0].data(), content[1].data()};
        ring.writeBlock(in, 2, loopSamples);
        // The voice is armed at the current writePos, so its loop is exactly the content just
        // written.
        rig.probe.repeatVoice().arm(ring, ring.writePos, len, dur, fade);
        // The crossfade is forced fully wet, so the output is the voice's render from the first
        // sample.
        rig.probe.repeatXfade() = 1.0f;
        loop = content;
    }
};

} // namespace

TEST(CaptureRing, KeepsTheLastLengthSamplesAndReadsEverythingElseAsZero)
{
    shardveil::CaptureRing ring;
    ring.prepare(2, 192520); // four seconds plus a block of 512 plus 8 at 48 kHz
    // Blocks of 777 do not divide 192520, so writes cross the wrap inside a block. One write more
    // than the length forgets exactly position 0.
    writeRamp(ring, 192521, 777);
    ASSERT_EQ(ring.writePos, 192521);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(ring.read(ch, 0), 0.0f) << "position 0 was overwritten";
        EXPECT_EQ(ring.read(ch, 1), rampValue(ch, 1)) << "position 1 is still held";
        EXPECT_EQ(ring.read(ch, 192520), rampValue(ch, 192520));
        EXPECT_EQ(ring.read(ch, 192521), 0.0f) << "not written yet";
        EXPECT_EQ(ring.read(ch, -1), 0.0f);
    }
    EXPECT_EQ(ring.read(2, 100), 0.0f) << "a channel the ring lacks";

    // The voice copies its loop by the same rule, across the wrap and the forgotten edge.
    shardveil::BeatRepeatVoice voice;
    voice.prepare(2, 96000);
    struct Case
    {
        long long endPos;
        int len;
    };
    // The cases cover: an end at writePos, a 96000-sample loop reaching back across the wrap, a
    // loop that includes the forgotten position 0, an end past writePos (so the tail reads zero),
    // a head before position 0, and an end entirely below zero.
    for (const Case c : {Case{192521, 1000}, Case{192521, 96000}, Case{1000, 1000}, Case{192571, 100},
                         Case{10, 100}, Case{-5, 20}})
    {
        voice.arm(ring, c.endPos, c.len, 2 * c.len, 0);
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < c.len; ++j)
            {
                const long long p = c.endPos - c.len + j;
                ASSERT_EQ(voice.buffer[(size_t)ch][(size_t)j], expectedRead(ring, ch, p))
                    << "endPos " << c.endPos << " len " << c.len << " channel " << ch << " position " << p;
            }
    }
}

TEST(CaptureRing, MonoInputFillsEveryChannelAndNoInputRecordsSilence)
{
    shardveil::CaptureRing ring;
    ring.prepare(2, 64);
    // The length is 64 and 70 writes are made, so the mono and silent reads below also land in
    // wrapped slots.
    writeRamp(ring, 70, 70); // both channels non-zero everywhere, wrapped once

    const float mono[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const float* in[1] = {mono};
    ring.writeBlock(in, 1, 10);
    // A null input with zero channels still advances writePos by 5 and records zeros.
    ring.writeBlock(nullptr, 0, 5);
    ASSERT_EQ(ring.writePos, 85);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(ring.read(ch, 70 + i), mono[i]) << "channel " << ch;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(ring.read(ch, 80 + i), 0.0f) << "channel " << ch;
    }
}

TEST(RepeatVoiceArm, LimitsLoopDurationAndFadeAndRestartsOrSilencesThePlayingVoice)
{
    shardveil::CaptureRing ring;
    ring.prepare(2, 192520);
    writeRamp(ring, 150000, 4096);

    struct Case
    {
        int len, dur, fade;
        int loopLen, duration, expectFade;
        bool active;
    };
    // The table shows how arming is limited. Fade is capped at half the loop length (300 gives
    // 150) and half the duration (100 gives 50). Zero or negative duration, and negative fade,
    // give 0. Loop length is capped at the voice's 96000 while the duration stays. A length of 1
    // gives fade 0. A length of 0 or less gives zeros and an inactive voice.
    const Case cases[] = {
        {3000, 6000, 192, 3000, 6000, 192, true},
        {300, 6000, 192, 300, 6000, 150, true},
        {3000, 100, 192, 3000, 100, 50, true},
        {3000, 0, 192, 3000, 0, 0, true},
        {3000, -5, 10, 3000, 0, 0, true},
        {3000, 6000, -3, 3000, 6000, 0, true},
        {200000, 300000, 192, 96000, 300000, 192, true},
        {1, 10, 5, 1, 10, 0, true},
        {0, 6000, 192, 0, 0, 0, false},
        {-4, 6000, 192, 0, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        shardveil::BeatRepeatVoice voice;
        voice.prepare(2, 96000);
        // Each case first arms a 5000-sample repeat and sets pos to 1234, so the checks also show
        // that re-arming resets pos to 0.
        voice.arm(ring, ring.writePos, 5000, 6000, 100);
        voice.pos = 1234; // a repeat in progress

        voice.arm(ring, ring.writePos, c.len, c.dur, c.fade);
        SCOPED_TRACE(::testing::Message() << "len " << c.len << " dur " << c.dur << " fade " << c.fade);
        EXPECT_EQ(voice.loopLen, c.loopLen);
        EXPECT_EQ(voice.duration, c.duration);
        EXPECT_EQ(voice.fade, c.expectFade);
        EXPECT_EQ(voice.pos, 0);
        EXPECT_EQ(voice.active, c.active);
    }
}

TEST(RepeatVoiceArm, ShortlyAfterPreparationTheLoopStartsWithSilence)
{
    shardveil::CaptureRing ring;
    ring.prepare(2, 192520);
    writeRamp(ring, 100, 100);
    shardveil::BeatRepeatVoice voice;
    voice.prepare(2, 96000);

    // Only 100 samples exist when a 300-sample loop ending at 100 is armed. Loop slots 0..199
    // cover positions -200..-1 and read silence; slots 200..299 hold positions 0..99.
    voice.arm(ring, 100, 300, 600, 0);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int j = 0; j < 200; ++j)
            ASSERT_EQ(voice.buffer[(size_t)ch][(size_t)j], 0.0f) << "j " << j;
        for (int j = 200; j < 300; ++j)
            ASSERT_EQ(voice.buffer[(size_t)ch][(size_t)j], rampValue(ch, j - 200)) << "j " << j;
    }
}

TEST(RepeatVoiceRender, LoopPlaysInSeamCrossfadedPassesUnderItsEnvelopeForItsDuration)
{
    ArmedRig r(3000, 3000, 6000, 192);
    const auto& voice = r.rig.probe.repeatVoice();
    ASSERT_EQ(voice.fade, 192);

    Signal io(2, std::vector<float>(6400, 0.0f));
    // With silent input the output is the voice alone: 6000 samples, then zeros up to 6400.
    r.rig.processAll(io, 512);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        std::vector<float> expected(6400, 0.0f);
        for (int p = 0; p < 6000; ++p)
            expected[(size_t)p] = seamRead(r.loop[ch], 3000, 192, p) * envelope(p, 6000, 192);
        EXPECT_EQ(firstMismatch(io[ch], expected), -1) << "channel " << ch;

        const auto& loop = r.loop[ch];
        const auto& out = io[ch];
        EXPECT_EQ(out[0], 0.0f) << "the first pass fades its head in from 0";
        EXPECT_EQ(out[1000], loop[1000]) << "envelope fully open in the middle";
        // Passes start every loopLen - fade = 2808 samples, so the second starts at 2808 and the
        // third at 5616. Each pass overlaps the previous one's last 192 samples, and 2808 + 96 is
        // the middle of that seam.
        EXPECT_EQ(out[2808], loop[2808]) << "second pass starts on the previous pass's continuation";
        EXPECT_EQ(out[2808 + 96], loop[96] * 0.5f + loop[2808 + 96] * 0.5f) << "mid-seam blend";
        EXPECT_EQ(out[5615], loop[2807]);
        EXPECT_EQ(out[5616], loop[2808]) << "third pass";
        EXPECT_EQ(out[5807], seamRead(loop, 3000, 192, 5807)) << "envelope still open";
        // Sample 5999 is loop position 383 of the third pass, which lies outside the seam. Its
        // envelope is 0.5 - 0.5 cos(pi / 192), about 6.7e-5.
        EXPECT_LT(std::abs(out[5999]), std::abs(loop[383]) * 0.001f) << "faded out at the last sample";
    }
    EXPECT_FALSE(voice.active);
    EXPECT_EQ(voice.pos, 6000);
    // At p = 191 the fade-in term is (191 + 1) / 192, which gives cos(pi) and so 1.
    EXPECT_EQ(voice.envelopeAt(191), 1.0f);
    EXPECT_EQ(voice.envelopeAt(5808), 1.0f) << "the fade-out's first term is 0.5 - 0.5 cos(pi)";
    EXPECT_LT(voice.envelopeAt(5809), 1.0f);
}

TEST(RepeatVoiceRender, SingleSampleFadeKeepsTheEnvelopeOpenAndStartsLaterPassesOnTheLastSample)
{
    // With fade 1, both envelope terms reach cos(pi) and the envelope stays at 1. After a first
    // 4-sample pass starting at 0, each pass is 3 samples long and starts again at loop[1].
    ArmedRig r(4, 4, 20, 1);
    Signal io(2, std::vector<float>(64, 0.0f));
    r.rig.process(io, 0, 64);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto& loop = r.loop[ch];
        const std::vector<float> expected = {0.0f,    loop[1], loop[2], loop[3], loop[1], loop[2], loop[3],
                                             loop[1], loop[2], loop[3], loop[1], loop[2], loop[3], loop[1],
                                             loop[2], loop[3], loop[1], loop[2], loop[3], loop[1]};
        EXPECT_EQ(firstMismatch(slice(io[ch], 0, 20), expected), -1) << "channel " << ch;
    }
}

TEST(RepeatVoiceRender, ZeroDurationRendersOneSilentSampleAndStops)
{
    // Duration 0 makes arm set the fade to 0 but leaves the voice active.
    ArmedRig r(3000, 3000, 0, 192);
    const auto& voice = r.rig.probe.repeatVoice();
    ASSERT_EQ(voice.fade, 0);
    ASSERT_TRUE(voice.active);

    Signal io(2, std::vector<float>(16, 0.5f));
    r.rig.process(io, 0, 16);
    EXPECT_FALSE(voice.active);
    EXPECT_EQ(voice.pos, 0);
    // The crossfade heads straight back to dry; the voice contributes a 0.
    const float x = 1.0f - 1.0f / 144.0f;
    EXPECT_EQ(io[0][0], 0.5f * std::cos(x * 1.57079637f));
}

TEST(RepeatVoiceRender, EmptyLoopSilencesAPlayingRepeatAndTheBlockReturnsToDryWithinThreeMs)
{
    ArmedRig r(3000, 3000, 6000, 192);
    Signal io(2, std::vector<float>(1024, 0.0f));
    r.rig.processAll(io, 512);
    ASSERT_TRUE(r.rig.probe.repeatVoice().active);

    auto& ring = r.rig.probe.captureRing();
    // Arming a 0-length loop over a playing repeat stops the repeat at once; loopLen, duration and
    // fade are all cleared.
    r.rig.probe.repeatVoice().arm(ring, ring.writePos, 0, 6000, 192);
    const auto& voice = r.rig.probe.repeatVoice();
    EXPECT_FALSE(voice.active);
    EXPECT_EQ(voice.loopLen, 0);
    EXPECT_EQ(voice.duration, 0);
    EXPECT_EQ(voice.fade, 0);

    const Signal input = engine_harness::noise(2, 512, 5);
    Signal block = input;
    r.rig.process(block, 0, 512);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_NE(block[ch][0], input[ch][0]) << "the crossfade glides, it does not jump";
        // The crossfade falls by 1/144 per sample from fully wet, so from sample 145 on the block
        // equals its input exactly.
        EXPECT_EQ(firstMismatch(slice(block[ch], 145, 512), slice(input[ch], 145, 512)), -1)
            << "channel " << ch;
    }
    EXPECT_EQ(r.rig.probe.repeatXfade(), 0.0f);
}
