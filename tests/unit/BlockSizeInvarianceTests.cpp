#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using engine_harness::firstMismatch;
using engine_harness::Rig;
using engine_harness::Signal;

namespace
{

constexpr int kLength = 144000;             // three seconds at 48 kHz
constexpr double kSamplesPerBeat = 24000.0; // 120 BPM: every rate's slice is a whole number of samples

// One automation step at a sample position. Besides parameter IDs: "hit" (a HIT press), "hold"
// (the hold flag), and the host's transport: "stop", "play", "locate" (jump to a song position).
struct Event
{
    int at;
    const char* what;
    float value;
};

const std::vector<Event> kAutomation = {
    {0, "density", 0.6f},        {0, "variation", 0.3f},  {0, "amount", 0.5f},
    {0, "rate", 3.0f},           {9000, "crush", 0.7f},   {20000, "amount", 1.0f},
    {20000, "rate", 5.0f},       {31000, "hit", 1.0f},    {31000, "hold", 1.0f},
    {31000, "mix", 0.4f},        {40000, "hold", 0.0f},   {40000, "crush", 0.0f},
    {46000, "locate", 37.0f},    {52000, "freeze", 1.0f}, {60000, "stop", 0.0f},
    {66000, "hit", 1.0f},        {70000, "freeze", 0.0f}, {70000, "output", -6.0f},
    {72000, "play", 0.0f},       {80000, "freeze", 1.0f}, {80300, "freeze", 0.0f},
    {80400, "freeze", 1.0f},     {90000, "bypass", 1.0f}, {98000, "bypass", 0.0f},
    {98000, "freeze", 0.0f},     {105000, "seed", 42.0f}, {105000, "density", 1.0f},
    {105000, "variation", 0.0f}, {105000, "rate", 6.0f},  {120000, "density", 0.3f},
    {120000, "variation", 1.0f}, {120000, "rate", 4.0f},  {120000, "amount", 0.2f},
    {120000, "output", 3.0f},    {130000, "mix", 0.75f},  {130000, "crush", 1.0f},
    {130000, "locate", -2.0f},
};

Signal testInput(int channels)
{
    Signal s = engine_harness::noise(channels, kLength, 77, 0.4f);
    for (auto& ch : s)
        for (int i = 0; i < kLength; i += 1777)
            ch[(size_t)i] += (i / 1777) % 2 == 0 ? 0.9f : -0.9f; // clicks
    return s;
}

// The host's transport as a function of the sample position, so every run sees the same
// song position at the same sample whatever its blocks.
struct Transport
{
    bool playing = true;
    double ppqBase = 0.0;
    int posBase = 0;

    double ppqAt(int pos) const { return ppqBase + (playing ? (pos - posBase) / kSamplesPerBeat : 0.0); }
};

// Blocks end at every automation point. A HIT or a freeze capture takes its loop up to the end
// of the block that serves it, so that block is one sample long in every run.
int nextSplit(int pos)
{
    int split = kLength;
    for (const Event& ev : kAutomation)
    {
        const std::string what = ev.what;
        if (ev.at > pos)
            split = std::min(split, ev.at);
        if ((what == "hit" || what == "freeze") && ev.at + 1 > pos)
            split = std::min(split, ev.at + 1);
    }
    return split;
}

Signal render(int channels, bool withHost, const std::function<int()>& nextBlockSize)
{
    Rig rig(48000, 512, channels, withHost);
    Signal io = testInput(channels);
    Transport transport;
    size_t e = 0;
    for (int pos = 0; pos < kLength;)
    {
        // Changes land between blocks; every run splits its blocks at the same positions.
        for (; e < kAutomation.size() && kAutomation[e].at == pos; ++e)
        {
            const Event& ev = kAutomation[e];
            const std::string what = ev.what;
            if (what == "hit")
                rig.proc.triggerRequest = true;
            else if (what == "hold")
                rig.proc.performHold = ev.value > 0.5f;
            else if (what == "stop")
                transport = {false, transport.ppqAt(pos), pos};
            else if (what == "play")
                transport = {true, transport.ppqAt(pos), pos};
            else if (what == "locate")
                transport = {transport.playing, static_cast<double>(ev.value), pos};
            else
                rig.set(ev.what, ev.value);
        }
        const int n = std::min(nextBlockSize(), nextSplit(pos) - pos);
        rig.head.playing = transport.playing;
        rig.head.ppq = transport.ppqAt(pos);
        rig.process(io, pos, n);
        pos += n;
    }
    return io;
}

struct Config
{
    const char* name;
    int channels;
    bool withHost;
};

class BlockSizeInvariance : public ::testing::TestWithParam<Config>
{
};

} // namespace

TEST_P(BlockSizeInvariance, SameInputAndAutomationGiveTheSameOutputWhateverTheBlockSizes)
{
    const auto& c = GetParam();
    const Signal reference = render(c.channels, c.withHost, [] { return 512; });
    const Signal input = testInput(c.channels);
    ASSERT_NE(firstMismatch(reference[0], input[0]), -1) << "the automation has an audible effect";

    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> size(1, 512);
    const std::pair<const char*, std::function<int()>> runs[] = {
        {"blocks of 1", [] { return 1; }},
        {"blocks of 64", [] { return 64; }},
        {"blocks of 333", [] { return 333; }},
        {"random blocks", [&] { return size(rng); }},
    };
    for (const auto& [name, sizes] : runs)
    {
        const Signal out = render(c.channels, c.withHost, sizes);
        for (size_t ch = 0; ch < out.size(); ++ch)
            EXPECT_EQ(firstMismatch(out[ch], reference[ch]), -1)
                << name << ", channel " << ch << ": first sample that differs from blocks of 512";
    }
}

INSTANTIATE_TEST_SUITE_P(HostAndChannels, BlockSizeInvariance,
                         ::testing::Values(Config{"StereoPlayingHost", 2, true},
                                           Config{"MonoPlayingHost", 1, true},
                                           Config{"StereoOwnPosition", 2, false}),
                         engine_harness::CaseName{});
