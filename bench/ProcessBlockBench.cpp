// processBlock cost per stereo sample at 48 kHz in 512-sample blocks, against a floor that does
// only the memory work no implementation can skip (dry copy, ring write, output write).

#include "PluginProcessor.h"
#include "engine/CaptureRing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

// All four benchmarks run at this rate in blocks of kBlock samples, and the summary divides each
// block's time by kBlock to get a per-sample figure.
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr int kPoolBlocks = 375; // 4 s: two bars of the loop below
constexpr int kPoolLength = kPoolBlocks * kBlock;
constexpr double kBpm = 120.0;

// These names key both the registration in main and the lookups in printSummary, so renaming a
// benchmark means changing both through these constants.
const char* const kDefaults = "processBlock/defaults_playing";
const char* const kBusiest = "processBlock/busiest_grid";
const char* const kEverything = "processBlock/busiest_grid_freeze_crush_mix";
const char* const kFloor = "copy_floor";

// A stereo drum loop at 120 BPM over a quiet noise bed: kick on 1 and 3, snare on 2 and 4,
// closed hats on every eighth, panned a little apart.
std::vector<std::vector<float>> makeDrums()
{
    // Both channels are filled in one pass over the samples, so the noise draws interleave in a
    // fixed order and the loop comes out identical on every run.
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kPoolLength, 0.0f));
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    // Each call advances a 64-bit linear congruential state. The top 24 bits (state >> 40, at most
    // 16777215) divided by 8388608 give a value in [-1, 1).
    auto noise = [&state]
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) / 8388608.0f - 1.0f;
    };
    constexpr double kTwoPi = 6.283185307179586;
    // At 120 BPM an eighth is 48000 × 60 / 120 / 2 = 12000 samples, so a beat is 24000 samples and
    // the 192000-sample pool holds beats 0 to 7.
    const int eighth = static_cast<int>(kSampleRate * 60.0 / kBpm / 2.0);
    float lastWhite = 0.0f;
    for (int n = 0; n < kPoolLength; ++n)
    {
        const int beat = n / (2 * eighth);
        const double sinceBeat = static_cast<double>(n % (2 * eighth)) / kSampleRate;
        const double sinceEighth = static_cast<double>(n % eighth) / kSampleRate;

        // The kick's phase has the derivative 45 + 75·e^(−t/0.03) Hz, so it starts at 120 Hz and
        // is near 47.7 Hz by 0.1 s, under a 0.15 s amplitude decay.
        float kick = 0.0f;
        float snare = 0.0f;
        if (beat % 2 == 0) // pitch falls from 120 Hz to 45 Hz
            kick = static_cast<float>(
                0.8 *
                std::sin(kTwoPi * (45.0 * sinceBeat + 75.0 * 0.03 * (1.0 - std::exp(-sinceBeat / 0.03)))) *
                std::exp(-sinceBeat / 0.15));
        else
            snare = static_cast<float>((0.35 * noise() + 0.2 * std::sin(kTwoPi * 185.0 * sinceBeat)) *
                                       std::exp(-sinceBeat / 0.06));
        const float white = noise();
        // Subtracting the previous white sample gives a first difference, which tilts the noise
        // toward high frequencies for the hats; lastWhite carries across beat boundaries.
        const float hat = (white - lastWhite) * 0.18f * static_cast<float>(std::exp(-sinceEighth / 0.012));
        lastWhite = white;

        // The left side gets more hat and the right a little less snare and hat, which makes the
        // panning. Each channel adds its own separate 1% noise draw.
        out[0][(size_t)n] = kick + snare + hat * 1.2f + 0.01f * noise();
        out[1][(size_t)n] = kick + snare * 0.9f + hat * 0.8f + 0.01f * noise();
    }
    return out;
}

const std::vector<std::vector<float>>& drums()
{
    // Built once, on first use, and shared by every BlockPool and by each restore, so every
    // benchmark starts from the same input.
    static const auto loop = makeDrums();
    return loop;
}

// Blocks of the drum loop, processed in place; the loop is restored (untimed) after each pass.
class BlockPool
{
public:
    // Takes its own copy because processing overwrites the blocks in place.
    BlockPool() : work(drums()) {}

    // Returns channel pointers into the next 512-sample block of the working copy. The samples
    // behind them are overwritten by the restore that follows the 375th block.
    float* const* next(benchmark::State* state)
    {
        // Once all 375 blocks are used, the working copy holds processed audio, so the dry loop is
        // copied back. With a state, that copy is excluded from timing; without one, as in the
        // warm-up, no timing calls are made.
        if (block == kPoolBlocks)
        {
            if (state != nullptr)
                state->PauseTiming();
            for (int ch = 0; ch < kChannels; ++ch)
                std::copy(drums()[(size_t)ch].begin(), drums()[(size_t)ch].end(), work[(size_t)ch].begin());
            block = 0;
            if (state != nullptr)
                state->ResumeTiming();
        }
        for (int ch = 0; ch < kChannels; ++ch)
            pointers[ch] = work[(size_t)ch].data() + static_cast<size_t>(block) * kBlock;
        ++block;
        return pointers;
    }

private:
    std::vector<std::vector<float>> work;
    float* pointers[kChannels] = {};
    int block = 0;
};

// Reports a fixed 120 BPM and a playing transport at whatever ppq the rig has advanced it to.
struct PlayingHead final : juce::AudioPlayHead
{
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(kBpm);
        info.setPpqPosition(ppq);
        info.setIsPlaying(true);
        return info;
    }
};

// A prepared processor in a playing 120 BPM transport, warmed up by one pass over the loop.
class ProcessorRig
{
public:
    // Sets each parameter from its plain value through the parameter's own range, then prepares
    // the processor and runs one untimed pass of 375 blocks. Measurement therefore starts with a
    // warm processor, and its first block triggers the paused restore.
    explicit ProcessorRig(std::initializer_list<std::pair<const char*, float>> params)
    {
        processor.setPlayHead(&head);
        for (const auto& [id, plain] : params)
        {
            auto* param = processor.apvts.getParameter(id);
            param->setValueNotifyingHost(param->convertTo0to1(plain));
        }
        processor.prepareToPlay(kSampleRate, kBlock);
        for (int i = 0; i < kPoolBlocks; ++i)
            processBlock(nullptr);
    }

    void processBlock(benchmark::State* state)
    {
        juce::AudioBuffer<float> buffer(pool.next(state), kChannels, kBlock);
        processor.processBlock(buffer, midi);
        // Advances the song position by one block in quarter notes: 512 / 48000 × 120 / 60 ≈
        // 0.0213.
        head.ppq += kBlock / kSampleRate * kBpm / 60.0;
    }

private:
    ShardveilAudioProcessor processor;
    PlayingHead head;
    BlockPool pool;
    juce::MidiBuffer midi;
};

void perSampleCounter(benchmark::State& state)
{
    // The value kBlock is multiplied by the iteration count and divided by the elapsed time,
    // giving samples per second; kInvert turns that into seconds per sample.
    state.counters["per_sample"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void runProcessor(benchmark::State& state, std::initializer_list<std::pair<const char*, float>> params)
{
    ProcessorRig rig(params);
    for (auto _ : state)
        rig.processBlock(&state);
    perSampleCounter(state);
}

void benchDefaults(benchmark::State& state)
{
    runProcessor(state, {});
}

void benchBusiestGrid(benchmark::State& state)
{
    runProcessor(state, {{"density", 1.0f}, {"variation", 0.0f}, {"rate", 6.0f}, {"amount", 1.0f}});
}

void benchEverything(benchmark::State& state)
{
    runProcessor(state, {{"density", 1.0f},
                         {"variation", 0.0f},
                         {"rate", 6.0f},
                         {"amount", 1.0f},
                         {"freeze", 1.0f},
                         {"crush", 1.0f},
                         {"mix", 0.5f}});
}

// The floor copies each block aside as the dry signal, writes it into the capture ring and copies
// it back as the output, with no processing in between.
void benchCopyFloor(benchmark::State& state)
{
    BlockPool pool;
    shardveil::CaptureRing ring;
    // Room for 4 s plus a block and 8 spare frames: 192000 + 512 + 8 = 192520.
    ring.prepare(kChannels, static_cast<int>(kSampleRate * 4.0) + kBlock + 8);
    std::vector<std::vector<float>> dry(kChannels, std::vector<float>(kBlock));
    for (auto _ : state)
    {
        float* const* io = pool.next(&state);
        for (int ch = 0; ch < kChannels; ++ch)
            std::memcpy(dry[(size_t)ch].data(), io[ch], sizeof(float) * kBlock);
        ring.writeBlock(io, kChannels, kBlock);
        for (int ch = 0; ch < kChannels; ++ch)
            std::memcpy(io[ch], dry[(size_t)ch].data(), sizeof(float) * kBlock);
        // Makes the stores count as observable, so the copies cannot be optimised away.
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}

// The console table as usual, then nanoseconds per stereo sample and the ratios to the floor.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Stores each iteration run's CPU time per block as nanoseconds per sample, keyed by benchmark
    // name. Aggregate rows from repetitions are skipped, so the median sees only raw repetitions.
    // Example: 1 ms per block in millisecond units gives 1 / 1e3 × 1e9 / 512 ≈ 1953 ns.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                perSample[run.run_name.function_name].push_back(
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9 /
                    kBlock);
    }

    // Lists only the benchmarks that produced a value, and prints no ratios at all when the floor
    // has none, for instance under a filter that excludes it.
    void printSummary() const
    {
        std::printf("\nCPU time per stereo sample (48 kHz, %d-sample blocks, median of repetitions):\n",
                    kBlock);
        for (const char* name : {kDefaults, kBusiest, kEverything, kFloor})
            if (const double ns = median(name); ns > 0.0)
                std::printf("  %-44s %8.2f ns\n", name, ns);
        const double floor = median(kFloor);
        if (floor <= 0.0)
            return;
        const auto ratio = [&](const char* label, const char* name, const char* target)
        {
            if (const double ns = median(name); ns > 0.0)
                std::printf("  %-44s %8.2f   %s\n", label, ns / floor, target);
        };
        ratio("a/c  defaults, transport playing", kDefaults, "(target <= 4)");
        ratio("b/c  busiest grid", kBusiest, "(target <= 8)");
        ratio("    all stages on / floor", kEverything, "");
    }

private:
    // Works on a sorted copy. An odd count takes the middle value and an even count the mean of
    // the two middle ones, so {3, 5, 9, 10} gives 7. A missing name gives 0, which the callers
    // treat as absent.
    double median(const std::string& name) const
    {
        const auto it = perSample.find(name);
        if (it == perSample.end() || it->second.empty())
            return 0.0;
        auto values = it->second;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    std::map<std::string, std::vector<double>> perSample;
};

} // namespace

int main(int argc, char** argv)
{
    // Keeps JUCE's GUI and message infrastructure set up for the whole run, from before any
    // processor is constructed.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::RegisterBenchmark(kDefaults, benchDefaults);
    benchmark::RegisterBenchmark(kBusiest, benchBusiestGrid);
    benchmark::RegisterBenchmark(kEverything, benchEverything);
    benchmark::RegisterBenchmark(kFloor, benchCopyFloor);

    // Consumes the benchmark flags from argv. Anything left over is unrecognised and ends the run
    // with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    // The reporter prints the usual table and also collects the per-sample times that printSummary
    // reads, so the summary must come after this call.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
