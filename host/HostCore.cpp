/*
 * Hosts one VST3 plug-in through JUCE's VST3 hosting and supplies the audio-file helpers around
 * it. PluginHost::load opens the bundle, picks the audio module class and creates the instance
 * with a Transport as its play head. The instance's bus layout and prepared state are shared by
 * parameter, layout, processing and state calls. Layout changes release the plug-in and prepare it
 * again if it was prepared, and process prepares it lazily and advances the Transport after each
 * block. Free functions make a deterministic drum loop, read WAV or AIFF with checks against
 * damaged files, write WAV through a temporary file, and convert channel counts and sample rates.
 */
#include "HostCore.h"

#include "HostJuceCompat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace shardveil::host
{

namespace
{

// Discrete parameters with 2 to 64 steps have their value texts listed and are set by text or
// index; anything else is set as a number.
constexpr int kMaxListedValues = 64;

// Zero channels gives a disabled bus, one mono, two stereo; any other count becomes unnamed
// discrete channels.
juce::AudioChannelSet channelSetFor(int numChannels)
{
    switch (numChannels)
    {
    case 0:
        return juce::AudioChannelSet::disabled();
    case 1:
        return juce::AudioChannelSet::mono();
    case 2:
        return juce::AudioChannelSet::stereo();
    default:
        return juce::AudioChannelSet::discreteChannels(numChannels);
    }
}

// One input bus and one output bus; used both to ask about a layout and to apply it.
juce::AudioProcessor::BusesLayout layoutFor(int inputChannels, int outputChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSetFor(inputChannels));
    layout.outputBuses.add(channelSetFor(outputChannels));
    return layout;
}

// JUCE's hosted parameter reports its VST3 ID as decimal text; only a non-empty all-digit ID
// counts, otherwise `id` is left as it was and false comes back.
bool vstIdOf(const juce::AudioProcessorParameter& param, std::uint32_t& id)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&param))
    {
        const auto text = hosted->getParameterID();
        if (text.isNotEmpty() && text.containsOnly("0123456789"))
        {
            id = static_cast<std::uint32_t>(text.getLargeIntValue());
            return true;
        }
    }
    return false;
}

// Decimal, or hex after a "0x" prefix. The 10-character cap keeps strtoull well inside 64 bits,
// and the range check still refuses 10-digit values such as "4294967296" or "0xfffffffff0"; "0x1F"
// gives 31.
bool parseUnsigned32(const juce::String& text, std::uint32_t& value)
{
    juce::String digits = text;
    int base = 10;
    if (text.startsWithIgnoreCase("0x"))
    {
        digits = text.substring(2);
        base = 16;
    }
    if (digits.isEmpty() || digits.length() > 10 ||
        !digits.containsOnly(base == 16 ? "0123456789abcdefABCDEF" : "0123456789"))
        return false;
    const auto parsed = std::strtoull(digits.toRawUTF8(), nullptr, base);
    if (parsed > 0xffffffffull)
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// At most nine digits, so getIntValue cannot overflow an int; with no sign allowed, negative
// numbers are refused.
bool isWholeNumber(const juce::String& text, int& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || t.length() > 9 || !t.containsOnly("0123456789"))
        return false;
    value = t.getIntValue();
    return true;
}

// A number, optionally followed by a unit made of letters or a percent sign.
bool looksNumeric(const juce::String& text)
{
    // strtod accepts a sign, decimals and exponents; "inf" and "nan" parse but are refused as not
    // finite. "-6 dB" and a bare "0.5" pass, while "3 5" fails because the rest holds a digit.
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(utf8.c_str(), &end);
    if (end == utf8.c_str() || !std::isfinite(v))
        return false;
    return juce::String(end).trim().containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ%");
}

juce::String nameOf(const juce::AudioProcessorParameter& param)
{
    // Every parameter text in this file is asked for with the same 1024-character limit.
    return param.getName(1024);
}

// JUCE's file readers fill whatever a file lacks with silence; this stream notes when a read came up short,
// so that a file cut off inside its audio is refused rather than padded.
class ShortReadDetector final : public juce::InputStream
{
public:
    explicit ShortReadDetector(std::unique_ptr<juce::InputStream> source) : in(std::move(source)) {}

    // Sticky once any read returns fewer bytes than asked; readAudioFile clears it just before
    // reading the audio, so header parsing does not count.
    bool cameUpShort = false;

    juce::int64 getTotalLength() override { return in->getTotalLength(); }
    bool isExhausted() override { return in->isExhausted(); }
    juce::int64 getPosition() override { return in->getPosition(); }
    bool setPosition(juce::int64 position) override { return in->setPosition(position); }
    // Reads pass straight through; only the byte count is watched.
    int read(void* dest, int numBytes) override
    {
        const int got = in->read(dest, numBytes);
        cameUpShort = cameUpShort || got < numBytes;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> in;
};

// JUCE's WAV reader stalls or overruns on frames wider than its own small buffer; real files stay far below.
constexpr unsigned kMaxFileChannels = 64;

} // namespace

//==============================================================================
void Transport::setTempo(double bpm) noexcept
{
    // Keeps the musical position continuous across a tempo change: the current beat and sample
    // time are taken at the old tempo, then counting restarts from them at the new one.
    const double ppq = getPpq();
    tempo = bpm;
    startPpq = ppq;
    startSample = getTimeInSamples();
    elapsed = 0;
}

void Transport::setPosition(double ppq) noexcept
{
    startPpq = ppq;
    // Converts beats to samples at the current tempo: beat 8 at 120 BPM and 48000 Hz gives 8 * 60
    // / 120 * 48000 = 192000.
    startSample = static_cast<std::int64_t>(std::llround(ppq * 60.0 / tempo * sampleRate));
    elapsed = 0;
}

void Transport::setSampleRate(double rate) noexcept
{
    // The beat position is kept and its sample time recomputed at the new rate.
    sampleRate = rate;
    setPosition(getPpq());
}

void Transport::advance(int numSamples) noexcept
{
    // Time moves only while playing; a stopped transport keeps reporting the same position.
    if (mode == Mode::playing)
        elapsed += numSamples;
}

double Transport::getPpq() const noexcept
{
    // Beats elapsed = samples * tempo / (60 * rate): 96000 samples at 120 BPM and 48000 Hz add 4
    // beats.
    return startPpq + static_cast<double>(elapsed) * tempo / (60.0 * sampleRate);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    // With no transport mode the plug-in gets no position at all.
    if (mode == Mode::none)
        return {};

    const double ppq = getPpq();
    const auto samples = getTimeInSamples();

    PositionInfo info;
    info.setBpm(tempo);
    // The time signature is always 4/4, which the bar-start calculation below relies on.
    info.setTimeSignature(TimeSignature{4, 4});
    info.setTimeInSamples(samples);
    info.setTimeInSeconds(static_cast<double>(samples) / sampleRate);
    info.setPpqPosition(ppq);
    // Start of the current 4-beat bar: beat 9.5 gives floor(2.375) * 4 = 8.
    info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
    info.setIsPlaying(mode == Mode::playing);
    info.setIsRecording(false);
    info.setIsLooping(false);
    return info;
}

//==============================================================================
std::uint32_t vstIdForStringId(const juce::String& id)
{
    // A 31-multiplier hash over the string's characters, wrapping modulo 2^32 and masked to 31
    // bits: "ab" gives 97 * 31 + 98 = 3105. findParameter maps a textual parameter ID to a numeric
    // ID with it.
    std::uint32_t h = 0;
    for (auto p = id.getCharPointer(); !p.isEmpty();)
        h = h * 31u + static_cast<std::uint32_t>(p.getAndAdvance());
    return h & 0x7fffffffu;
}

//==============================================================================
std::unique_ptr<PluginHost> PluginHost::load(const juce::File& bundle, juce::String& error)
{
    // The module stays open in the host while the JUCE instance exists; each failure returns null
    // with `error` set.
    std::unique_ptr<PluginHost> host(new PluginHost());

    host->module = Vst3Module::open(bundle, error);
    if (host->module == nullptr)
        return nullptr;

    // The VST3 category of an audio processor class; its name and class ID are used below for
    // matching and for presets.
    host->component = host->module->info().findClass("Audio Module Class");
    if (host->component == nullptr)
    {
        error = "the bundle offers no audio module class: " + bundle.getFullPathName();
        return nullptr;
    }

    // Only the VST3 format is registered, so format 0 is it.
    compat::addPluginFormat(host->formats, std::make_unique<juce::VST3PluginFormat>());

    juce::OwnedArray<juce::PluginDescription> found;
    host->formats.getFormat(0)->findAllTypesForFile(found, bundle.getFullPathName());

    const juce::PluginDescription* chosen = nullptr;
    // A description whose name matches the audio module class wins (the last such one); when none
    // matches, the first one found is used.
    for (const auto* d : found)
        if (chosen == nullptr || d->name == host->component->name)
            chosen = d;
    if (chosen == nullptr)
    {
        error = "JUCE's VST3 hosting finds no plug-in in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String message;
    // Created with the host's stored sample rate and block size.
    host->plugin = host->formats.createPluginInstance(*chosen, host->rate, host->maxBlock, message);
    if (host->plugin == nullptr)
    {
        error =
            "cannot create the plug-in: " + (message.isNotEmpty() ? message : juce::String("unknown reason"));
        return nullptr;
    }

    // The play head is the host's own Transport, so it must be detached before the host goes away.
    host->plugin->setPlayHead(&host->playHead);
    return host;
}

PluginHost::~PluginHost()
{
    // Resources are released and the play head detached before the instance is destroyed.
    if (plugin != nullptr)
    {
        release();
        plugin->setPlayHead(nullptr);
        plugin.reset();
    }
}

//==============================================================================
std::vector<ParameterInfo> PluginHost::parameters() const
{
    std::vector<ParameterInfo> result;
    const auto* hostBypass = plugin->getBypassParameter();
    const auto& params = plugin->getParameters();

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& p = *params[i];
        ParameterInfo info;
        info.index = i;
        // A parameter without a numeric VST3 ID keeps ParameterInfo's default vstId.
        vstIdOf(p, info.vstId);
        info.name = nameOf(p);
        info.defaultValue = p.getDefaultValue();
        info.defaultText = p.getText(info.defaultValue, 1024);
        info.value = p.getValue();
        info.text = p.getText(info.value, 1024);
        info.numSteps = p.getNumSteps();
        info.discrete = p.isDiscrete();
        // Compared by address with the plug-in's bypass parameter.
        info.isHostBypass = &p == hostBypass;

        // Value texts are read at evenly spaced normalised values k / (steps - 1): three steps
        // give 0, 0.5 and 1.
        if (info.discrete && info.numSteps >= 2 && info.numSteps <= kMaxListedValues)
            for (int k = 0; k < info.numSteps; ++k)
                info.valueTexts.add(
                    p.getText(static_cast<float>(k) / static_cast<float>(info.numSteps - 1), 1024));

        result.push_back(std::move(info));
    }
    return result;
}

juce::AudioProcessorParameter* PluginHost::parameterByVstId(std::uint32_t id) const
{
    for (auto* p : plugin->getParameters())
    {
        std::uint32_t pid = 0;
        if (vstIdOf(*p, pid) && pid == id)
            return p;
    }
    return nullptr;
}

juce::AudioProcessorParameter* PluginHost::findParameter(const juce::String& key, juce::String& error) const
{
    if (key.isEmpty())
    {
        error = "empty parameter name";
        return nullptr;
    }

    // Tried in order: the hash of a textual ID, a four-character code, a decimal or hex ID, then a
    // case-insensitive name. The hash is tried for every key, so it takes precedence over the key
    // read as a literal number.
    if (auto* p = parameterByVstId(vstIdForStringId(key)))
        return p;

    // Four letters, digits or underscores are packed big-endian, first character in the top byte,
    // and looked up as an ID.
    if (key.length() == 4 &&
        key.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"))
    {
        const auto* c = key.toRawUTF8();
        const auto code = (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
                          (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
                          (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
        if (auto* p = parameterByVstId(code))
            return p;
    }

    if (std::uint32_t id = 0; parseUnsigned32(key, id))
        if (auto* p = parameterByVstId(id))
            return p;

    juce::Array<juce::AudioProcessorParameter*> named;
    for (auto* p : plugin->getParameters())
        if (nameOf(*p).equalsIgnoreCase(key))
            named.add(p);

    if (named.size() == 1)
        return named.getFirst();

    // Duplicate names cannot be resolved, so the error lists the matching parameters' IDs for the
    // user to pick from.
    if (named.size() > 1)
    {
        juce::StringArray ids;
        for (auto* p : named)
            if (std::uint32_t id = 0; vstIdOf(*p, id))
                ids.add(juce::String(id));
        error = "'" + key + "' names several parameters (VST3 IDs " + ids.joinIntoString(", ") +
                "); give an ID instead";
        return nullptr;
    }

    error = "unknown parameter '" + key + "' (the params command lists them)";
    return nullptr;
}

juce::Result PluginHost::setParameterText(const juce::String& key, const juce::String& text)
{
    juce::String error;
    auto* param = findParameter(key, error);
    if (param == nullptr)
        return juce::Result::fail(error);

    const auto value = text.trim();
    const int steps = param->getNumSteps();

    // A listed value is matched case-insensitively after trimming, first match winning; failing
    // that, a whole number below the step count is taken as an index: with 3 steps, "2" sets 2 / 2
    // = 1.0.
    if (param->isDiscrete() && steps >= 2 && steps <= kMaxListedValues)
    {
        juce::StringArray texts;
        int index = -1;
        for (int k = 0; k < steps; ++k)
        {
            texts.add(param->getText(static_cast<float>(k) / static_cast<float>(steps - 1), 1024));
            if (index < 0 && texts[k].trim().equalsIgnoreCase(value))
                index = k;
        }
        if (int n = 0; index < 0 && isWholeNumber(value, n) && n < steps)
            index = n;
        if (index < 0)
            return juce::Result::fail(nameOf(*param) + ": '" + value + "' is not one of " +
                                      texts.joinIntoString(", ") + " (or an index 0.." +
                                      juce::String(steps - 1) + ")");
        param->setValue(static_cast<float>(index) / static_cast<float>(steps - 1));
        return juce::Result::ok();
    }

    // Anything else must look numeric; the plug-in converts the text and the result is clamped
    // into 0..1.
    if (!looksNumeric(value))
        return juce::Result::fail(nameOf(*param) + ": '" + value + "' is not a number");

    param->setValue(juce::jlimit(0.0f, 1.0f, param->getValueForText(value)));
    return juce::Result::ok();
}

juce::Result PluginHost::setParameterNormalised(const juce::String& key, float value)
{
    juce::String error;
    auto* param = findParameter(key, error);
    if (param == nullptr)
        return juce::Result::fail(error);
    // Written as a negation so that NaN is refused as well.
    if (!(value >= 0.0f && value <= 1.0f))
        return juce::Result::fail(nameOf(*param) + ": a normalised value lies in 0..1");
    param->setValue(value);
    return juce::Result::ok();
}

float PluginHost::getParameterNormalised(const juce::String& key) const
{
    juce::String error;
    const auto* param = findParameter(key, error);
    // -1 marks an unknown key, since normalised values are never negative.
    return param != nullptr ? param->getValue() : -1.0f;
}

juce::String PluginHost::getParameterText(const juce::String& key) const
{
    juce::String error;
    const auto* param = findParameter(key, error);
    // An unknown key gives an empty string.
    return param != nullptr ? param->getText(param->getValue(), 1024) : juce::String();
}

//==============================================================================
bool PluginHost::supportsLayout(int inputChannels, int outputChannels)
{
    // The plug-in is released around the query and prepared again with the stored rate and block
    // size, so the caller's prepared state does not change.
    const bool wasPrepared = prepared;
    release();
    const bool supported = plugin->checkBusesLayoutSupported(layoutFor(inputChannels, outputChannels));
    if (wasPrepared)
        prepare(rate, maxBlock);
    return supported;
}

juce::Result PluginHost::setChannels(int numChannels)
{
    if (numChannels != 1 && numChannels != 2)
        return juce::Result::fail("the host runs mono (1) or stereo (2), not " + juce::String(numChannels) +
                                  " channels");
    const bool wasPrepared = prepared;
    release();
    // Input and output get the same channel count. The plug-in is prepared again even when it
    // refuses the layout.
    const bool applied = plugin->setBusesLayout(layoutFor(numChannels, numChannels));
    if (wasPrepared)
        prepare(rate, maxBlock);
    if (!applied)
        return juce::Result::fail("the plug-in refuses " +
                                  juce::String(numChannels == 1 ? "mono" : "stereo"));
    return juce::Result::ok();
}

int PluginHost::getChannels() const
{
    // The wider side of the plug-in's buses; process treats it as the channel count a buffer must
    // have.
    return std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
}

void PluginHost::prepare(double sampleRate, int maxBlockSize)
{
    rate = sampleRate;
    // A block of at least one sample keeps process's block loop moving.
    maxBlock = std::max(1, maxBlockSize);
    // The transport gets the new rate too, so its beat arithmetic matches what the plug-in is
    // prepared for.
    playHead.setSampleRate(rate);
    plugin->prepareToPlay(rate, maxBlock);
    prepared = true;
}

void PluginHost::release()
{
    if (prepared)
    {
        plugin->releaseResources();
        prepared = false;
    }
}

void PluginHost::setOffline(bool offline)
{
    plugin->setNonRealtime(offline);
}

void PluginHost::process(juce::AudioBuffer<float>& buffer, int blockSize)
{
    // Lazy preparation with the stored rate and block size.
    if (!prepared)
        prepare(rate, maxBlock);

    const int needed = getChannels();
    // A block size of zero or less means the prepared maximum; larger sizes are capped at it. 1000
    // samples in blocks of 256 run as 256, 256, 256 and 232.
    const int block = blockSize > 0 ? std::min(blockSize, maxBlock) : maxBlock;

    // A buffer with fewer channels than the plug-in's buses runs through a padded copy.
    if (buffer.getNumChannels() < needed)
    {
        // Extra channels start silent and their output is dropped; only the caller's channels are
        // copied back.
        juce::AudioBuffer<float> padded(needed, buffer.getNumSamples());
        padded.clear();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            padded.copyFrom(ch, 0, buffer, ch, 0, buffer.getNumSamples());
        process(padded, blockSize);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom(ch, 0, padded, ch, 0, buffer.getNumSamples());
        return;
    }

    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int length = std::min(block, buffer.getNumSamples() - start);
        // A view onto the caller's memory at this block's offset, holding exactly `needed`
        // channels; channels beyond that are left untouched.
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), needed, start, length);
        // Each block starts with an empty MIDI buffer, so no events carry over from the plug-in's
        // previous output.
        midi.clear();
        {
            const juce::ScopedLock lock(plugin->getCallbackLock());
            // Processed under the plug-in's callback lock.
            plugin->processBlock(view, midi);
        }
        // The transport moves on after each block, so the next block sees the later position.
        playHead.advance(length);
    }
}

//==============================================================================
juce::MemoryBlock PluginHost::getStateChunk(const char* name)
{
    // JUCE's VST3 hosting wraps the component and controller states in its own XML; unwrap one of them.
    juce::MemoryBlock wrapped;
    // Any failure to parse, find the named child or decode it gives an empty block.
    plugin->getStateInformation(wrapped);
    if (auto xml =
            juce::AudioProcessor::getXmlFromBinary(wrapped.getData(), static_cast<int>(wrapped.getSize())))
        if (const auto* child = xml->getChildByName(name))
            if (juce::MemoryBlock raw; raw.fromBase64Encoding(child->getAllSubText()))
                return raw;
    return {};
}

juce::MemoryBlock PluginHost::getState()
{
    return getStateChunk("IComponent");
}

juce::MemoryBlock PluginHost::getControllerState()
{
    return getStateChunk("IEditController");
}

juce::Result PluginHost::setState(const juce::MemoryBlock& componentState,
                                  const juce::MemoryBlock& controllerState)
{
    // The component state is required; the controller state is optional and omitted when empty.
    if (componentState.getSize() == 0)
        return juce::Result::fail("empty plug-in state");

    // Through JUCE's own wrapper, so that the host's parameter values follow the restored state at once.
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    if (controllerState.getSize() > 0)
        state.createNewChildElement("IEditController")->addTextElement(controllerState.toBase64Encoding());

    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary(state, wrapped);
    plugin->setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    return juce::Result::ok();
}

juce::MemoryBlock PluginHost::savePreset()
{
    VstPreset preset;
    // The preset carries the audio module class's ID, which loadPreset checks against.
    preset.classIdHex = classIdToHex(component->classId);
    preset.componentState = getState();
    preset.controllerState = getControllerState();
    return writeVstPreset(preset);
}

juce::Result PluginHost::loadPreset(const juce::MemoryBlock& presetFile)
{
    VstPreset preset;
    if (const auto read = readVstPreset(presetFile, preset); read.failed())
        return read;

    const auto ours = classIdToHex(component->classId);
    // Hex IDs are compared ignoring case.
    if (!preset.classIdHex.equalsIgnoreCase(ours))
        return juce::Result::fail("the preset belongs to another plug-in (class " + preset.classIdHex +
                                  ", not " + ours + ")");

    return setState(preset.componentState, preset.controllerState);
}

//==============================================================================
juce::AudioBuffer<float> makeDemoLoop(double sampleRate, int numChannels, double seconds)
{
    // Length is rounded to whole samples and clamped at zero; at least one channel is made.
    const int total = std::max(0, static_cast<int>(std::llround(seconds * sampleRate)));
    const int channels = std::max(1, numChannels);
    juce::AudioBuffer<float> out(channels, total);
    out.clear();

    std::vector<float> drums(static_cast<size_t>(total), 0.0f);
    std::vector<float> hats(static_cast<size_t>(total), 0.0f);
    // A fixed seed, with every voice drawing from this one generator in a fixed order, makes the
    // loop come out the same for the same arguments.
    juce::Random noise(0x5eedl);
    const auto sr = static_cast<float>(sampleRate);
    constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

    // Adds a voice into `dest` from the hit's start sample, clipped at the buffer's end; the voice
    // is given the time in seconds since the hit.
    auto render = [&](std::vector<float>& dest, double startSeconds, double length, auto&& voice)
    {
        const auto first = static_cast<int>(std::llround(startSeconds * sampleRate));
        const auto count = static_cast<int>(length * sampleRate);
        for (int i = 0; i < count && first + i < total; ++i)
            dest[static_cast<size_t>(first + i)] += voice(static_cast<float>(i) / sr);
    };

    // Each hit gets a fresh voice, so that every kick starts at phase zero.
    auto kick = [&]
    {
        // Pitch falls from 148 Hz toward 48 Hz with a 25 ms time constant; for the first 2 ms a
        // decaying noise click is added.
        return [&, phase = 0.0f](float t) mutable
        {
            const float freq = 48.0f + 100.0f * std::exp(-t / 0.025f);
            phase += kTwoPi * freq / sr;
            const float click =
                t < 0.002f ? 0.3f * (1.0f - t / 0.002f) * (noise.nextFloat() * 2.0f - 1.0f) : 0.0f;
            return 0.9f * std::exp(-t / 0.18f) * std::sin(phase) + click;
        };
    };
    auto snare = [&](float level)
    {
        return [&, level, last = 0.0f](float t) mutable
        {
            const float white = noise.nextFloat() * 2.0f - 1.0f;
            // The difference of successive noise samples tilts the noise toward the high end.
            const float bright = white - last;
            last = white;
            return level * (0.35f * std::exp(-t / 0.06f) * std::sin(kTwoPi * 190.0f * t) +
                            0.3f * std::exp(-t / 0.09f) * bright);
        };
    };
    auto hat = [&](float decay, float level)
    {
        return [&, decay, level, last = 0.0f](float t) mutable
        {
            const float white = noise.nextFloat() * 2.0f - 1.0f;
            const float bright = white - last;
            last = white;
            return level * std::exp(-t / decay) * bright;
        };
    };

    // One bar of sixteenths at 120 BPM, repeated: kick on 1, 3 and the "and" of 3, snare on 2 and 4 with a
    // ghost note before the bar ends, closed hats on the eighths and an open hat before the last beat.
    constexpr double kSixteenth = 60.0 / 120.0 / 4.0;
    // A sixteenth lasts 0.125 s; the step count is rounded up so a partial last step still gets
    // its hit, which render clips. Two seconds gives 16 steps, one bar.
    const int steps = static_cast<int>(std::ceil(seconds / kSixteenth));
    for (int s = 0; s < steps; ++s)
    {
        const double at = s * kSixteenth;
        const int step = s % 16;
        if (step == 0 || step == 8 || step == 10)
            render(drums, at, 0.35, kick());
        if (step == 4 || step == 12)
            render(drums, at, 0.25, snare(1.0f));
        if (step == 15)
            render(drums, at, 0.12, snare(0.3f));
        // Step 14 is the open hat; the other even steps are closed hats, louder on 2, 6 and 10
        // than on 0, 4, 8 and 12.
        if (step == 14)
            render(hats, at, 0.3, hat(0.09f, 0.22f));
        else if (step % 2 == 0)
            render(hats, at, 0.05, hat(0.015f, step % 4 == 2 ? 0.3f : 0.2f));
    }

    float peak = 0.0f;
    for (int i = 0; i < total; ++i)
    {
        const auto k = static_cast<size_t>(i);
        // Mono takes the hats at 0.85; stereo puts them at 0.7 on the left and full on the right.
        if (channels == 1)
            out.setSample(0, i, drums[k] + 0.85f * hats[k]);
        else
        {
            out.setSample(0, i, drums[k] + 0.7f * hats[k]);
            out.setSample(1, i, drums[k] + hats[k]);
        }
    }
    for (int ch = 0; ch < channels; ++ch)
        peak = std::max(peak, out.getMagnitude(ch, 0, total));
    // Scaled so the loudest sample is 0.8; a silent or empty buffer is left alone.
    if (peak > 0.0f)
        out.applyGain(0.8f / peak);
    // Channels past the second repeat left and right in turn: channel 2 copies 0, channel 3 copies
    // 1.
    for (int ch = 2; ch < channels; ++ch)
        out.copyFrom(ch, 0, out, ch % 2, 0, total);
    return out;
}

juce::Result readAudioFile(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate,
                           double maxSeconds)
{
    const auto path = file.getFullPathName();
    if (file.isDirectory())
        return juce::Result::fail("not an audio file but a folder: " + path);
    if (!file.existsAsFile())
        return juce::Result::fail("no such file: " + path);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortReadDetector* stream = nullptr; // owned by the reader
    // Each format gets a fresh stream because a failing createReaderFor deletes the stream it was
    // given; `stream` ends up pointing at the one the successful reader owns.
    for (juce::AudioFormat* format :
         {static_cast<juce::AudioFormat*>(&wav), static_cast<juce::AudioFormat*>(&aiff)})
    {
        auto input = std::make_unique<juce::FileInputStream>(file);
        if (!input->openedOk())
            return juce::Result::fail("cannot read " + path);
        auto detector = std::make_unique<ShortReadDetector>(std::move(input));
        stream = detector.get();
        reader.reset(format->createReaderFor(detector.release(), true));
        if (reader != nullptr)
            break;
    }

    if (reader == nullptr)
        return juce::Result::fail("not a WAV or AIFF file: " + path);
    // The negated comparison also refuses a NaN sample rate.
    if (reader->numChannels < 1 || !(reader->sampleRate > 0.0))
        return juce::Result::fail("no audio in " + path);
    if (reader->numChannels > kMaxFileChannels)
        return juce::Result::fail("too many channels (" + juce::String(reader->numChannels) + ", at most " +
                                  juce::String(kMaxFileChannels) + ") in " + path);

    // A header that promises more audio than the file can hold: refused before anything is allocated.
    const auto frameBytes =
        static_cast<std::int64_t>(reader->numChannels) * ((reader->bitsPerSample + 7) / 8);
    if (reader->lengthInSamples < 0 ||
        reader->lengthInSamples > file.getSize() / std::max<std::int64_t>(1, frameBytes))
        return juce::Result::fail("truncated audio file (its header promises more audio than it holds): " +
                                  path);

    // The read is capped at maxSeconds: 10 s at 44100 Hz gives 441000 samples.
    const auto maxSamples = static_cast<std::int64_t>(std::ceil(maxSeconds * reader->sampleRate));
    const auto length = std::min<std::int64_t>(reader->lengthInSamples, maxSamples);
    if (length > std::numeric_limits<int>::max())
        return juce::Result::fail("audio file too long: " + path);

    audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(length));
    audio.clear();
    stream->cameUpShort = false;
    // Reads from the file's first sample into the buffer's start.
    if (length > 0 && !reader->read(&audio, 0, static_cast<int>(length), 0, true, true))
        return juce::Result::fail("cannot read the audio of " + path);
    if (stream->cameUpShort)
        return juce::Result::fail("truncated audio file (it ends inside its audio): " + path);

    // Samples that are NaN or infinite reject the whole file.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* data = audio.getReadPointer(ch);
        if (!std::all_of(data, data + audio.getNumSamples(), [](float v) { return std::isfinite(v); }))
            return juce::Result::fail("damaged audio file (samples that are not finite numbers): " + path);
    }

    // The rate is written only on success.
    sampleRate = reader->sampleRate;
    return juce::Result::ok();
}

juce::Result writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                          int bitsPerSample)
{
    const auto path = file.getFullPathName();
    // Any other bit depth is refused before anything touches the disk.
    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return juce::Result::fail("WAV files here hold 16, 24 or 32 bits, not " +
                                  juce::String(bitsPerSample));
    if (file.isDirectory())
        return juce::Result::fail("cannot write a file over a folder: " + path);
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail("cannot create the folder for " + path);

    // Written to a temporary file first, so an existing target stays as it was unless the whole
    // write succeeds.
    juce::TemporaryFile temp(file);
    {
        std::unique_ptr<juce::OutputStream> stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return juce::Result::fail("cannot write " + path);

        juce::WavAudioFormat wav;
        auto writer = compat::createWriter(wav, stream, sampleRate, audio.getNumChannels(), bitsPerSample);
        if (writer == nullptr)
            return juce::Result::fail("cannot write a WAV file of " + juce::String(audio.getNumChannels()) +
                                      " channels at " + juce::String(sampleRate) + " Hz: " + path);
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
            return juce::Result::fail("cannot write " + path);
    }

    if (!temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail("cannot write " + path);
    return juce::Result::ok();
}

juce::AudioBuffer<float> withChannels(const juce::AudioBuffer<float>& audio, int numChannels)
{
    const int n = audio.getNumSamples();
    juce::AudioBuffer<float> out(numChannels, n);
    out.clear();
    if (audio.getNumChannels() == 0)
        return out;

    // Stereo to mono averages both channels; every other case copies channel by channel.
    if (numChannels == 1 && audio.getNumChannels() == 2)
    {
        out.addFrom(0, 0, audio, 0, 0, n, 0.5f);
        out.addFrom(0, 0, audio, 1, 0, n, 0.5f);
        return out;
    }

    // Extra output channels repeat the last source channel: mono to stereo duplicates, and three
    // to two drops the third.
    for (int ch = 0; ch < numChannels; ++ch)
        out.copyFrom(ch, 0, audio, std::min(ch, audio.getNumChannels() - 1), 0, n);
    return out;
}

juce::AudioBuffer<float> resampled(const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
{
    // Equal rates or no audio return an unchanged copy.
    if (fromRate == toRate || audio.getNumSamples() == 0)
        return audio;

    const double ratio = fromRate / toRate;
    const int inLength = audio.getNumSamples();
    // 48000 Hz to 44100 Hz gives a ratio of about 1.0884, so 1000 input samples give ceil(918.75)
    // = 919 output samples.
    const auto outLength = static_cast<int>(std::ceil(static_cast<double>(inLength) / ratio));

    // The interpolator reads a few samples past the last one it produces: give it silence there.
    std::vector<float> padded(static_cast<size_t>(inLength + static_cast<int>(std::ceil(ratio)) + 8), 0.0f);
    juce::AudioBuffer<float> out(audio.getNumChannels(), outLength);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        std::copy_n(audio.getReadPointer(ch), inLength, padded.begin());
        // A fresh interpolator per channel, so no history from one channel leaks into the next.
        juce::LagrangeInterpolator interpolator;
        interpolator.process(ratio, padded.data(), out.getWritePointer(ch), outLength);
    }
    return out;
}

} // namespace shardveil::host
