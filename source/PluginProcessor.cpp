/*
 * Implements a tempo-synced slice repeater with freeze, bit-crush and output stages for mono or
 * stereo audio. Each block first copies the dry input and appends it to a capture ring. It then
 * reads tempo and beat position from the host and splits the block at slice boundaries, where a
 * seeded per-slice test can arm the repeat voice from the ring. freezeSwitchStage runs before the
 * repeat render; freezeRenderStage, crusherStage and outputStage follow it in that order, all
 * sharing one BlockContext. The output stage blends the processed signal with the saved dry copy.
 * prepareToPlay must size the buffers first; until then blocks are only recorded. State is saved
 * as XML from the parameter tree and restored only after its header, text and tag check out.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "engine/DspRules.h"
#include "engine/ShuffleEngine.h"
#include "engine/SliceGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

using shardveil::equalPower;
using shardveil::rampToward;
using shardveil::samplesAtLeastOne;
using shardveil::samplesFor;
using shardveil::stepFor;

namespace
{

// How far the output gain may move within 10 ms; prepareToPlay divides it by that many samples to
// get outputGainStep.
constexpr float kOutputGainSpan = 3.9179761f;

// Reads a cached parameter value with no ordering; a null pointer, which getRawParameterValue
// gives for an unknown id, yields the fallback.
float loadOr(const std::atomic<float>* p, float fallback) noexcept
{
    return p != nullptr ? p->load(std::memory_order_relaxed) : fallback;
}

// Boolean parameters hold 0 or 1, so anything above one half reads as on; a missing parameter
// reads as off.
bool switchOn(const std::atomic<float>* p) noexcept
{
    return loadOr(p, 0.0f) > 0.5f;
}

// A missing output parameter means unity gain; otherwise the decibel value goes through
// outputGainForDb.
float outputGainFrom(const std::atomic<float>* p) noexcept
{
    return p != nullptr ? shardveil::outputGainForDb(p->load(std::memory_order_relaxed)) : 1.0f;
}

// Shows the 0..1 mix as a whole percent: 0.756 gives 75.6, rounded to "76 %".
juce::String mixToText(float value, int)
{
    return juce::String(static_cast<int>(std::nearbyint(value * 100.0f))) + " %";
}

// Inverse of mixToText: "50 %" reads as 50 and gives 0.5.
float mixFromText(const juce::String& text)
{
    return text.getFloatValue() / 100.0f;
}

// The classic locale keeps a point as the decimal mark whatever the host's locale; fixed with one
// decimal, 2.46 prints as "2.5 dB".
juce::String outputToText(float value, int)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(1);
    out << static_cast<double>(value);
    return juce::String(out.str()) + " dB";
}

// A 0..1 parameter with steps of 0.0001, used for amount, density, variation and crush.
std::unique_ptr<juce::AudioParameterFloat> unitFloat(const char* id, const char* name, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, name,
                                                       juce::NormalisableRange<float>(0.0f, 1.0f, 0.0001f),
                                                       defaultValue, juce::AudioParameterFloatAttributes{});
}

// Repeated attributes make the XML ill-formed, and the live value and the next save would disagree.
bool hasRepeatedAttribute(const juce::XmlElement& e)
{
    // Compares each attribute with every earlier one on the same element, then recurses into every
    // child, so one duplicate anywhere rejects the whole document.
    for (int i = 1; i < e.getNumAttributes(); ++i)
        for (int j = 0; j < i; ++j)
            if (e.getAttributeName(i) == e.getAttributeName(j))
                return true;
    for (auto* child : e.getChildIterator())
        if (hasRepeatedAttribute(*child))
            return true;
    return false;
}

} // namespace

// Values of one block, handed from stage to stage; none outlives the block.
struct ShardveilAudioProcessor::BlockContext
{
    int numSamples = 0;
    int bufferChannels = 0;
    int engineChannels = 0;
    // The ring's write position before this block was written; adding a sample offset gives that
    // sample's ring position.
    long long blockStart = 0;
    // These defaults mirror the parameter defaults and stand when a parameter pointer is null.
    float amountValue = 0.5f;
    float densityValue = 0.5f;
    float variationValue = 0.25f;
    int rateIndex = 3;
    long long seedValue = 1;
    long long densQ = 0;
    long long varQ = 0;
    // Kept when the host reports no usable tempo.
    double bpm = 120.0;
    double ppq = 0.0;
    bool isPlaying = false;
    bool hasPpq = false;
    double samplesPerBeat = 0.0;
    double sliceBeats = 0.25;
    double sliceLen = 0.0;
    double blockBeats = 0.0;
    bool gridActive = false;
    // Set by freezeSwitchStage and read by freezeRenderStage, so the switch stage must run first.
    bool freezeOn = false;
};

//==============================================================================
ShardveilAudioProcessor::ShardveilAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "SHARDVEIL", createParameterLayout())
{
    // Raw atomics are looked up once here, so the audio thread reads parameters without going
    // through the tree.
    amountParam = apvts.getRawParameterValue("amount");
    rateParam = apvts.getRawParameterValue("rate");
    densityParam = apvts.getRawParameterValue("density");
    variationParam = apvts.getRawParameterValue("variation");
    seedParam = apvts.getRawParameterValue("seed");
    freezeParam = apvts.getRawParameterValue("freeze");
    crushParam = apvts.getRawParameterValue("crush");
    mixParam = apvts.getRawParameterValue("mix");
    outputParam = apvts.getRawParameterValue("output");
    bypassParam = apvts.getRawParameterValue("bypass");

    // The shuffle seed and RNG state start from the seed parameter as it stands at construction.
    const std::uint32_t s = shardveil::ShuffleEngine::seedFromRaw(seedParam);
    shuffleSeed = static_cast<int>(s);
    shuffleRngState = shardveil::splitMix64(s);
}

ShardveilAudioProcessor::~ShardveilAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout ShardveilAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // These ids are what the constructor looks up and what saved state stores; an id that no
    // longer matches leaves its cached pointer null, and the stages fall back to defaults.
    layout.add(unitFloat("amount", "Amount", 0.5f));
    // Default index 3 matches the rateIndex fallback in BlockContext and processBlock.
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"rate", 1}, "Rate",
        juce::StringArray(kRateChoices.data(), (int)kRateChoices.size()), 3));
    layout.add(unitFloat("density", "Density", 0.5f));
    layout.add(unitFloat("variation", "Variation", 0.25f));
    layout.add(
        std::make_unique<juce::AudioParameterInt>(juce::ParameterID{"seed", 1}, "Seed", 1, 1000000, 675309));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"freeze", 1}, "Freeze", false));
    layout.add(unitFloat("crush", "Crush", 0.0f));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"mix", 1}, "Mix", juce::NormalisableRange<float>(0.0f, 1.0f, 0.0001f), 1.0f,
        juce::AudioParameterFloatAttributes{}
            .withStringFromValueFunction(mixToText)
            .withValueFromStringFunction(mixFromText)));
    // Output spans -24 to +12 dB in 0.01 dB steps.
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"output", 1}, "Output", juce::NormalisableRange<float>(-24.0f, 12.0f, 0.01f), 0.0f,
        juce::AudioParameterFloatAttributes{}.withStringFromValueFunction(outputToText)));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bypass", 1}, "Bypass", false));

    return layout;
}

//==============================================================================
const juce::String ShardveilAudioProcessor::getName() const
{
    return "Shardveil";
}
double ShardveilAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool ShardveilAudioProcessor::acceptsMidi() const
{
    return false;
}
bool ShardveilAudioProcessor::producesMidi() const
{
    return false;
}
bool ShardveilAudioProcessor::isMidiEffect() const
{
    return false;
}
bool ShardveilAudioProcessor::hasEditor() const
{
    return true;
}
int ShardveilAudioProcessor::getNumPrograms()
{
    return 1;
}
int ShardveilAudioProcessor::getCurrentProgram()
{
    return 0;
}
void ShardveilAudioProcessor::setCurrentProgram(int) {}
const juce::String ShardveilAudioProcessor::getProgramName(int)
{
    return "Default";
}
void ShardveilAudioProcessor::changeProgramName(int, const juce::String&) {}
void ShardveilAudioProcessor::releaseResources() {}

juce::AudioProcessorEditor* ShardveilAudioProcessor::createEditor()
{
    return new ShardveilAudioProcessorEditor(*this);
}

bool ShardveilAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Input and output must share one layout, and only mono or stereo is accepted.
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    if (in == juce::AudioChannelSet::mono())
        return true;
    return in == juce::AudioChannelSet::stereo();
}

//==============================================================================
void ShardveilAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // An infinite rate would size nothing sensibly; it counts as missing, like a rate that is not a number.
    preparedSampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    // A zero or negative maximum falls back to 512 samples, which sizes every scratch buffer
    // below.
    preparedBlockSize = maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : 512;
    const double sr = preparedSampleRate;

    // The longest repeat is two seconds, about 96000 samples at 48 kHz, and the freeze loop
    // capacity uses the same bound.
    maxRepeatSamples = samplesFor(sr, 2.0);
    // The ring keeps four seconds of history plus a full block and eight spare samples.
    captureRing.prepare(2, samplesFor(sr, 4.0) + preparedBlockSize + 8);
    repeatVoice.prepare(2, maxRepeatSamples);

    freezeVoice.numChannels = 2;
    // At least one sample, so the freeze buffers have storage even if the repeat bound came out
    // zero.
    freezeVoice.capacity = std::max(1, maxRepeatSamples);
    freezeVoice.buffer.assign(2, std::vector<float>(static_cast<size_t>(freezeVoice.capacity), 0.0f));
    freezeVoice.loopLen = freezeVoice.fade = 0;
    freezeVoice.pos = 0;
    freezeVoice.gain = 0.0f;
    freezeVoice.gainStep = 0.02f;
    freezeVoice.held = freezeVoice.sounding = false;

    crusher.sampleRate = sr > 0.0 ? sr : 44100.0;
    crusher.numChannels = 2;
    crusher.heldValue.assign(2, 0.0f);
    crusher.lowpassState.assign(static_cast<size_t>(crusher.numChannels), 0.0f);
    // The hold ratio is 3000 Hz over the sample rate, kept within 0.001..1; at 48 kHz it is
    // 0.0625.
    crusher.holdRatio = std::max(std::min(static_cast<float>(3000.0 / crusher.sampleRate), 1.0f), 0.001f);
    crusher.step = stepFor(samplesAtLeastOne(crusher.sampleRate, 0.005));
    // Phase starts at 1, so the first crushed sample takes a fresh held value at once.
    crusher.phase = 1.0f;
    crusher.current = 0.0f;
    crusher.target = 0.0f;

    // Smoothed mix and gain start at their current targets, so playback does not open with a ramp.
    mixLevel = loadOr(mixParam, 1.0f);
    mixStep = stepFor(samplesAtLeastOne(sr, 0.005));
    outputGain = outputGainFrom(outputParam);
    outputGainStep = kOutputGainSpan / static_cast<float>(samplesAtLeastOne(sr, 0.01));

    const auto block = static_cast<size_t>(preparedBlockSize);
    dryBuffer.assign(2, std::vector<float>(block, 0.0f));
    repeatBuffer.assign(2, std::vector<float>(block, 0.0f));
    freezeBuffer.assign(2, std::vector<float>(block, 0.0f));

    // Crossfade lengths are 3 ms for the repeat, 5 ms for the freeze fade and 10 ms for the freeze
    // gain ramp.
    repeatXfadeStep = stepFor(samplesAtLeastOne(sr, 0.003));
    repeatXfade = 0.0f;
    freezeXfade = 0.0f;
    freezeWasOn = false;

    freezeFadeSamples = samplesAtLeastOne(sr, 0.005);
    freezeRampSamples = samplesAtLeastOne(sr, 0.01);
    freezeXfadeStep = stepFor(freezeFadeSamples);

    // Freeze loops last at least 30 ms and four seam fades, and at most one second or the repeat
    // bound; at 48 kHz with 240-sample fades that is roughly 1440 to 48000 samples.
    minFreezeLen = std::max(samplesFor(sr, 0.03), 4 * freezeFadeSamples);
    maxFreezeLen = std::min(static_cast<int>(sr), maxRepeatSamples);

    // The position estimate restarts at beat 0, and the processor reports no latency.
    ppqEstimate = 0.0;
    setLatencySamples(0);
}

//==============================================================================
void ShardveilAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    BlockContext block;
    block.numSamples = buffer.getNumSamples();
    // The bus rule allows mono or stereo only; any further channel would pass through untouched.
    block.bufferChannels = std::min(buffer.getNumChannels(), 2);
    const int numSamples = block.numSamples;

    // Output channels without an input may hold garbage, so they are cleared.
    for (int ch = getTotalNumInputChannels();
         ch < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear(ch, 0, numSamples);

    if (numSamples <= 0)
        return;

    // Unprepared or oversize: recorded, otherwise untouched (the scratch buffers cannot hold it).
    if (numSamples > preparedBlockSize || dryBuffer.empty())
    {
        // The ring is still written, so its write position keeps advancing with the host's
        // samples.
        captureRing.writeBlock(buffer.getArrayOfReadPointers(), buffer.getNumChannels(), numSamples);
        return;
    }

    const int bufferChannels = block.bufferChannels;
    block.engineChannels = std::min(bufferChannels, 2);
    // Taken before the write below, so blockStart + offset is the ring position of that sample in
    // this block.
    block.blockStart = captureRing.writePos;

    // The dry copy for the output stage's mix; it must be taken before any stage writes into
    // buffer.
    for (int ch = 0; ch < bufferChannels; ++ch)
        std::memcpy(dryBuffer[(size_t)ch].data(), buffer.getReadPointer(ch),
                    sizeof(float) * (size_t)numSamples);

    captureRing.writeBlock(buffer.getArrayOfReadPointers(), bufferChannels, numSamples);

    block.amountValue = loadOr(amountParam, 0.5f);
    block.densityValue = loadOr(densityParam, 0.5f);
    block.variationValue = loadOr(variationParam, 0.25f);
    // Choice and int parameters arrive as floats, and adding 0.5 before truncating rounds them to
    // the nearest index or seed.
    block.rateIndex =
        rateParam != nullptr ? static_cast<int>(rateParam->load(std::memory_order_relaxed) + 0.5f) : 3;
    block.seedValue =
        seedParam != nullptr ? static_cast<long long>(seedParam->load(std::memory_order_relaxed) + 0.5f) : 1;
    block.densQ = shardveil::quantiseDensity(block.densityValue);
    block.varQ = shardveil::quantiseVariation(block.variationValue);

    // Without a host position, the block continues from the previous block's estimate.
    block.ppq = ppqEstimate;
    if (auto* host = getPlayHead())
    {
        if (const auto position = host->getPosition())
        {
            const auto tempo = position->getBpm();
            // A tempo that is missing, infinite or not positive leaves 120 BPM in place.
            if (tempo.hasValue() && std::isfinite(*tempo) && *tempo > 0.0)
                block.bpm = *tempo;
            block.isPlaying = position->getIsPlaying();
            const auto ppq = position->getPpqPosition();
            if (ppq.hasValue() && std::isfinite(*ppq))
            {
                block.hasPpq = true;
                block.ppq = *ppq;
            }
        }
    }
    block.sliceBeats = rateBeatsFor(block.rateIndex);
    // At 120 BPM and 48 kHz a beat is 24000 samples; a 0.25-beat slice is then 6000 samples, and a
    // 512-sample block spans about 0.0213 beats.
    block.samplesPerBeat = preparedSampleRate * 60.0 / block.bpm;
    block.sliceLen = block.sliceBeats * block.samplesPerBeat;
    block.blockBeats = (block.bpm / 60.0) * (static_cast<double>(numSamples) / preparedSampleRate);
    // The grid runs while playing, or free-running when the host gives no beat position. When
    // stopped with a position, or with slices under one sample, the block renders as one segment.
    block.gridActive = (block.isPlaying || !block.hasPpq) && block.sliceLen >= 1.0;

    freezeSwitchStage(block);

    const auto lengths =
        shardveil::repeatLengthsFor(block.sliceLen, block.amountValue, maxRepeatSamples, preparedSampleRate);

    // exchange clears the request as it reads it, so one request arms the voice once, at the ring
    // position just after this block's input.
    if (triggerRequest.exchange(false))
        repeatVoice.arm(captureRing, captureRing.writePos, lengths.armedLen, lengths.duration, lengths.fade);

    const int engineChannels = block.engineChannels;
    // Renders the repeat voice into repeatBuffer from index 0 and mixes it into buffer from start;
    // repeatBuffer is indexed relative to the segment, the dry and output buffers absolutely.
    auto renderSegment = [&](int start, int end)
    {
        if (end <= start)
            return;
        const int segLen = end - start;
        auto& voice = repeatVoice;
        // Taken before the voice advances, so the wet crossfade below covers exactly the samples
        // the voice still had.
        const int remaining = voice.active ? static_cast<int>(voice.duration - voice.pos) : 0;

        // The voice plays while it is active and short of its duration; the rest of the segment is silence.
        const int played =
            voice.active ? static_cast<int>(std::clamp<long long>(voice.duration - voice.pos, 0, segLen)) : 0;
        const int voiceChannels = std::min(voice.numChannels, engineChannels);
        if (played > 0)
        {
            const auto p0 = static_cast<int>(voice.pos);
            for (int ch = 0; ch < voiceChannels; ++ch)
            {
                const float* loop = voice.buffer[(size_t)ch].data();
                float* dest = repeatBuffer[(size_t)ch].data();
                // Each channel gets a cursor from the same position p0, so channels stay
                // sample-aligned.
                shardveil::LoopSeamCursor<int> cursor(voice.loopLen, voice.fade, p0);
                for (int i = 0; i < played;)
                {
                    // Between seams the loop reads straight, so whole runs copy at once.
                    if (const int run = std::min(played - i, cursor.plainRun()); run > 0)
                    {
                        std::copy_n(cursor.plainPtr(loop), run, dest + i);
                        cursor.advanceBy(run);
                        i += run;
                    }
                    else
                    {
                        dest[i++] = cursor.read(loop);
                        cursor.advance();
                    }
                }
            }
            // The envelope is exactly 1 between its fades; only the fades need it.
            auto applyEnvelope = [&](int from, int to)
            {
                for (int i = from; i < to; ++i)
                {
                    const float env = voice.envelopeAt(p0 + i);
                    for (int ch = 0; ch < voiceChannels; ++ch)
                        repeatBuffer[(size_t)ch][(size_t)i] *= env;
                }
            };
            // With fade 100, p0 50, played 200 and duration 1000, fadeInEnd is 50 and fadeOutStart
            // is 200, so only the first 50 samples get the envelope.
            const int fadeInEnd = std::min(played, std::max(0, voice.fade - p0));
            const int fadeOutStart = std::max(fadeInEnd, std::min(played, voice.duration - voice.fade - p0));
            applyEnvelope(0, fadeInEnd);
            applyEnvelope(fadeOutStart, played);
            voice.pos += played;
        }
        // Silences what the voice did not write; channels beyond the voice's own are zeroed from
        // the start.
        for (int ch = 0; ch < engineChannels; ++ch)
            std::fill(repeatBuffer[(size_t)ch].data() + (ch < voiceChannels ? played : 0),
                      repeatBuffer[(size_t)ch].data() + segLen, 0.0f);
        // The voice stays active only while it is short of its duration.
        voice.active = voice.active && voice.pos < voice.duration;

        const int wetCount = std::clamp(remaining, 0, segLen);
        auto mixSample = [&](int i, shardveil::EqualPower w)
        {
            for (int ch = 0; ch < bufferChannels; ++ch)
                buffer.getWritePointer(ch)[start + i] =
                    dryBuffer[(size_t)ch][(size_t)(start + i)] * w.dry +
                    repeatBuffer[(size_t)std::min(ch, engineChannels - 1)][(size_t)i] * w.wet;
        };
        auto mixStretch = [&](int from, int to, shardveil::EqualPower w)
        {
            for (int ch = 0; ch < bufferChannels; ++ch)
            {
                float* out = buffer.getWritePointer(ch) + start;
                const float* dry = dryBuffer[(size_t)ch].data() + start;
                const float* wet = repeatBuffer[(size_t)std::min(ch, engineChannels - 1)].data();
                for (int i = from; i < to; ++i)
                    out[i] = dry[i] * w.dry + wet[i] * w.wet;
            }
        };
        // The wet weight ramps toward 1 across the samples the voice still covers and toward 0
        // after them; repeatXfade carries over between segments and blocks.
        shardveil::equalPowerRamp(repeatXfade, 1.0f, repeatXfadeStep, 0, wetCount, mixSample, mixStretch);
        shardveil::equalPowerRamp(repeatXfade, 0.0f, repeatXfadeStep, wetCount, segLen, mixSample,
                                  mixStretch);
    };

    if (!block.gridActive)
    {
        renderSegment(0, numSamples);
    }
    else
    {
        // The small epsilon keeps a position that lands on a boundary, within rounding, out of the
        // previous slice; at ppq 1.0 with 0.25-beat slices the index is 4.
        long long sliceIndex = static_cast<long long>(std::floor(block.ppq / block.sliceBeats + 1e-9));
        const std::uint64_t seedMix = shardveil::seedMixFor(block.seedValue);
        int segStart = 0;
        // Caps the loop at one pass per sample plus a few.
        for (int guard = 0; guard < numSamples + 5; ++guard)
        {
            const double b =
                (static_cast<double>(sliceIndex) * block.sliceBeats - block.ppq) * block.samplesPerBeat;
            // b is the boundary's sample offset in this block. At ppq 1.1 with 0.25-beat slices
            // and 24000 samples per beat, slice 4 lies at -2400 and is skipped. Slice 5 lies at
            // 3600, past a 512-sample block, so the block stays one segment.
            if (b < -0.5)
            {
                ++sliceIndex;
                continue;
            }
            if (b >= numSamples)
                break;
            int off = static_cast<int>(std::llround(b));
            if (off >= numSamples)
                break;
            // Rounding can put a boundary up to half a sample before the block, so it is clamped
            // to 0.
            off = std::max(off, 0);
            renderSegment(segStart, off);

            // Whether a slice triggers depends on its index, the seed mix and the quantised
            // density and variation; an armed voice reads the ring from the boundary's own
            // position.
            if (shardveil::sliceTriggers(sliceIndex, seedMix, block.densQ, block.varQ))
                repeatVoice.arm(captureRing, block.blockStart + off, lengths.armedLen, lengths.duration,
                                lengths.fade);

            segStart = off;
            ++sliceIndex;
        }
        // The tail after the last boundary, or the whole block when no boundary falls inside it.
        renderSegment(segStart, numSamples);
    }

    // Each stage works in place on buffer, taking the previous stage's output.
    freezeRenderStage(buffer, block);
    crusherStage(buffer, block);
    outputStage(buffer, block);

    // When stopped with a host position, the estimate holds that position; otherwise it moves on
    // by this block's beats, for example from 1.0 to about 1.0213 at 120 BPM and 48 kHz.
    ppqEstimate = (block.hasPpq && !block.isPlaying) ? block.ppq : block.ppq + block.blockBeats;
}

//==============================================================================
void ShardveilAudioProcessor::freezeSwitchStage(BlockContext& block) noexcept
{
    block.freezeOn = switchOn(freezeParam);
    auto& v = freezeVoice;

    // Only the off-to-on edge captures a loop; holding freeze on leaves the loop as it is.
    if (block.freezeOn && !freezeWasOn)
    {
        int len = static_cast<int>(std::llround(block.sliceLen));
        // One slice long, kept within minFreezeLen..maxFreezeLen and the buffer's capacity; that
        // is 6000 samples for a 0.25-beat slice at 120 BPM and 48 kHz.
        len = std::min(std::min(std::max(len, minFreezeLen), maxFreezeLen), v.capacity);
        v.loopLen = len;
        if (len <= 0)
        {
            v.held = v.sounding = false;
            v.gain = 0.0f;
            v.gainStep = 0.02f;
            v.loopLen = v.fade = 0;
            v.pos = 0;
        }
        else
        {
            v.fade = std::min(freezeFadeSamples, len / 2);
            v.gainStep = stepFor(freezeRampSamples);
            for (int ch = 0; ch < v.numChannels; ++ch)
                captureRing.copyEndingAt(ch, captureRing.writePos, len, v.buffer[(size_t)ch].data());
            // A voice still fading out keeps its gain, so re-engaging does not jump to silence.
            if (!v.sounding)
                v.gain = 0.0f;
            v.pos = 0;
            v.held = true;
            v.sounding = true;
        }
    }
    else if (!block.freezeOn && freezeWasOn)
    {
        // Release only drops held; freezeRenderStage then ramps the gain down and stops the voice
        // at zero.
        v.held = false;
    }
    freezeWasOn = block.freezeOn;
}

void ShardveilAudioProcessor::freezeRenderStage(juce::AudioBuffer<float>& buffer,
                                                const BlockContext& block) noexcept
{
    auto& v = freezeVoice;
    // Nothing to do when freeze is off, the voice is silent and the crossfade has closed.
    if (!block.freezeOn && !v.sounding && freezeXfade <= 0.0f)
        return;

    const int numSamples = block.numSamples;
    const int engineChannels = block.engineChannels;
    const int voiceChannels = std::min(v.numChannels, engineChannels);

    int rendered = 0;
    if (v.sounding)
    {
        // One cursor per channel, both starting at the voice's position so channels stay aligned.
        std::array<shardveil::LoopSeamCursor<long long>, 2> cursors{
            shardveil::LoopSeamCursor<long long>(v.loopLen, v.fade, v.pos),
            shardveil::LoopSeamCursor<long long>(v.loopLen, v.fade, v.pos)};
        for (; rendered < numSamples && v.sounding; ++rendered)
        {
            // Gain at or beyond its ends maps straight to 0 or 1; in between, raisedCosine of gain
            // times pi shapes the level.
            const float env = v.gain <= 0.0f   ? 0.0f
                              : v.gain >= 1.0f ? 1.0f
                                               : shardveil::raisedCosine(v.gain * shardveil::kPi);
            for (int ch = 0; ch < voiceChannels; ++ch)
            {
                freezeBuffer[(size_t)ch][(size_t)rendered] =
                    cursors[(size_t)ch].read(v.buffer[(size_t)ch].data()) * env;
                cursors[(size_t)ch].advance();
            }
            for (int ch = voiceChannels; ch < engineChannels; ++ch)
                freezeBuffer[(size_t)ch][(size_t)rendered] = 0.0f;
            // The voice's own gain is used before its step, unlike every other ramp.
            rampToward(v.gain, v.held ? 1.0f : 0.0f, v.gainStep);
            ++v.pos;
            // Once released and faded to zero the voice stops, and the rest of freezeBuffer is
            // zeroed below.
            if (v.gain <= 0.0f && !v.held)
                v.sounding = false;
        }
    }
    for (int ch = 0; ch < engineChannels; ++ch)
        std::fill(freezeBuffer[(size_t)ch].data() + rendered, freezeBuffer[(size_t)ch].data() + numSamples,
                  0.0f);

    const int bufferChannels = block.bufferChannels;
    // Crossfades the repeat-mixed signal toward the frozen loop while freeze is on, and back when
    // it is off.
    shardveil::equalPowerRamp(
        freezeXfade, block.freezeOn ? 1.0f : 0.0f, freezeXfadeStep, 0, numSamples,
        [&](int i, shardveil::EqualPower w)
        {
            for (int ch = 0; ch < bufferChannels; ++ch)
            {
                float* out = buffer.getWritePointer(ch);
                out[i] = out[i] * w.dry +
                         freezeBuffer[(size_t)std::min(ch, engineChannels - 1)][(size_t)i] * w.wet;
            }
        },
        [&](int from, int to, shardveil::EqualPower w)
        {
            for (int ch = 0; ch < bufferChannels; ++ch)
            {
                float* out = buffer.getWritePointer(ch);
                const float* frozen = freezeBuffer[(size_t)std::min(ch, engineChannels - 1)].data();
                for (int i = from; i < to; ++i)
                    out[i] = out[i] * w.dry + frozen[i] * w.wet;
            }
        });
}

void ShardveilAudioProcessor::crusherStage(juce::AudioBuffer<float>& buffer,
                                           const BlockContext& block) noexcept
{
    auto& c = crusher;
    c.target = shardveil::clamp01(loadOr(crushParam, 0.0f));
    // Nothing runs while the amount is at zero and heading nowhere else.
    if (c.current <= 0.0f && c.target <= 0.0f)
        return;

    const int chans = std::min({block.bufferChannels, c.numChannels, 2});
    // The crushed value depends only on the held value and the amount: while neither moves it is
    // reused, which spares a power and a tanh per sample at a settled amount.
    float lastAmount = -1.0f;
    float levels = 0.0f, coeff = 0.0f, drive = 0.0f, makeUp = 0.0f;
    std::array<float, 2> crushed{};
    for (int i = 0; i < block.numSamples; ++i)
    {
        rampToward(c.current, c.target, c.step);
        if (c.current <= 0.0f)
            continue;
        const float amount = c.current;
        const bool amountMoved = amount != lastAmount;
        if (amountMoved)
        {
            // At amount 0 this gives 65536 levels, coefficient 1, drive 1 and make-up 1; at amount
            // 1 it gives 16 levels, coefficient 0.15, drive 3 and make-up 1.5.
            levels = std::exp2(amount * -12.0f + 16.0f);
            coeff = amount * -0.85f + 1.0f;
            drive = amount + amount + 1.0f;
            makeUp = amount * 0.5f + 1.0f;
            lastAmount = amount;
        }
        // The phase grows by 1 at amount 0, taking a new value every sample, and by holdRatio at
        // full amount; with 0.0625 a new value is held every 16 samples.
        const float p = c.phase + (1.0f - (1.0f - c.holdRatio) * amount);
        const bool takeNew = p >= 1.0f;
        c.phase = takeNew ? p - 1.0f : p;

        for (int ch = 0; ch < chans; ++ch)
        {
            float* out = buffer.getWritePointer(ch);
            const float x = out[i];
            float& lp = c.lowpassState[(size_t)ch];
            // A one-pole low-pass ahead of the hold; at full amount only 0.15 of each change
            // passes.
            lp = (x - lp) * coeff + lp;
            if (takeNew)
                c.heldValue[(size_t)ch] = lp;
            if (takeNew || amountMoved)
            {
                const float y = std::tanh(c.heldValue[(size_t)ch] * drive);
                const float q = std::round(y * levels) / levels * makeUp;
                // tanh drive, then rounding to the level grid and make-up gain, clamped to -1..1.
                crushed[(size_t)ch] = std::max(std::min(q, 1.0f), -1.0f);
            }
            // A linear blend: at amount 0.5 the output is half dry and half crushed.
            out[i] = x * (1.0f - amount) + crushed[(size_t)ch] * amount;
        }
    }
}

void ShardveilAudioProcessor::outputStage(juce::AudioBuffer<float>& buffer,
                                          const BlockContext& block) noexcept
{
    const bool bypassOn = switchOn(bypassParam);
    float mixTarget = 0.0f;
    float gainTarget = 1.0f;
    // Bypass ramps the mix to fully dry and the gain to unity rather than jumping.
    if (!bypassOn)
    {
        // performHold forces a fully wet mix.
        mixTarget = performHold.load() ? 1.0f : loadOr(mixParam, 1.0f);
        gainTarget = outputGainFrom(outputParam);
    }

    const int numSamples = block.numSamples;
    const int bufferChannels = block.bufferChannels;
    int i = 0;
    // The per-sample path runs while either ramp is still moving and ends as soon as both equal
    // their targets.
    for (; i < numSamples && (mixLevel != mixTarget || outputGain != gainTarget); ++i)
    {
        rampToward(mixLevel, mixTarget, mixStep);
        const auto w = equalPower(mixLevel);
        rampToward(outputGain, gainTarget, outputGainStep);
        for (int ch = 0; ch < bufferChannels; ++ch)
        {
            float* out = buffer.getWritePointer(ch);
            out[i] =
                shardveil::softClip((dryBuffer[(size_t)ch][(size_t)i] * w.dry + out[i] * w.wet) * outputGain);
        }
    }
    if (i == numSamples)
        return;

    // Both ramps settled: constant weights for the rest of the block, the clip only where needed.
    const auto w = equalPower(mixLevel);
    const float gain = outputGain;
    for (int ch = 0; ch < bufferChannels; ++ch)
    {
        float* out = buffer.getWritePointer(ch);
        const float* dry = dryBuffer[(size_t)ch].data();
        int over = 0;
        // v is stored unclipped, and the channel gets a soft-clip pass only if some sample exceeds
        // 1 in magnitude.
        for (int j = i; j < numSamples; ++j)
        {
            const float v = (dry[j] * w.dry + out[j] * w.wet) * gain;
            out[j] = v;
            over |= std::abs(v) > 1.0f ? 1 : 0;
        }
        if (over)
            for (int j = i; j < numSamples; ++j)
                out[j] = shardveil::softClip(out[j]);
    }
}

//==============================================================================
// A restored tree that lacks a parameter, or holds no number for it, must leave that parameter as it is;
// the parameter state would otherwise fall back to the default or take the bad value.
void ShardveilAudioProcessor::keepCurrentValuesWhereStateHasNone(juce::ValueTree& tree) const
{
    static const juce::Identifier kParam("PARAM"), kId("id"), kValue("value");

    // Every ranged parameter's id, sorted so any appended entries come out in a fixed order.
    juce::StringArray ids;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            ids.add(ranged->paramID);
    ids.sort(false);

    // The live raw value as text, for a PARAM entry's value property.
    auto currentText = [this](const juce::String& id)
    { return juce::String(static_cast<double>(apvts.getRawParameterValue(id)->load())); };

    for (const auto& id : ids)
    {
        auto child = tree.getChildWithProperty(kId, id);
        if (!child.isValid())
        {
            // A parameter with no entry gets one holding its live value.
            tree.appendChild(juce::ValueTree(kParam, {{kId, id}, {kValue, currentText(id)}}), nullptr);
            continue;
        }
        // A value that reads as not a number is replaced with the live one; an entry with no value
        // property is left unchanged.
        if (child.hasProperty(kValue) && std::isnan(static_cast<double>(child.getProperty(kValue))))
            child.setProperty(kValue, currentText(id), nullptr);
    }
}

void ShardveilAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // Saved as the parameter tree's XML in JUCE's binary wrapper, the form setStateInformation
    // checks for.
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void ShardveilAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    constexpr std::uint32_t kMagic = 0x21324356; // "VC2!"
    // Needs the eight header bytes and at least one text byte.
    if (data == nullptr || sizeInBytes < 9)
        return;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kMagic)
        return;
    // The second header word gives the text length; a non-positive length or an empty first text
    // byte rejects the data.
    const auto length = static_cast<std::int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0 || bytes[8] == 0)
        return;
    // Clamps the length to the bytes actually present: a claimed 500 in a 100-byte block reads 92.
    const int textBytes = std::min(length, sizeInBytes - 8);
    // Broken UTF-8 (a cut multi-byte character above all) would send the XML reader past the data.
    if (!juce::CharPointer_UTF8::isValidString(bytes + 8, textBytes))
        return;
    const auto xml = juce::parseXML(juce::String::fromUTF8(bytes + 8, textBytes));
    // Rejects unparsable text, repeated attributes and a root tag other than the tree's type,
    // compared without case.
    if (xml == nullptr || hasRepeatedAttribute(*xml) ||
        !xml->getTagName().equalsIgnoreCase(apvts.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    // Filling gaps before replaceState keeps parameters that are absent from the data at their
    // live values.
    keepCurrentValuesWhereStateHasNone(tree);
    apvts.replaceState(tree);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Entry point that JUCE's plugin wrappers call to create each instance.
    return new ShardveilAudioProcessor();
}
