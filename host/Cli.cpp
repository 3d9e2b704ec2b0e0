/*
 * Turns the argument list of a command-line VST3 host into a CommandLine, checks each option
 * against the commands that accept it, and runs one of five commands: info, params, render,
 * save-state or editor. Errors travel as exceptions. UsageError marks a bad command line and
 * Failure marks a file, bundle or plug-in problem; runCommandLine turns each into a single stderr
 * line and an exit code. Every command that loads the plug-in follows the same order: load the
 * host, restore --state-in, apply each --set and --set-norm in command-line order, then do the
 * command's own work. Render and editor check their arguments and output targets before any
 * plug-in or X server work, so a bad invocation stops before anything is loaded.
 */
#include "Cli.h"

#include "EditorWindow.h"
#include "HostCore.h"
#include "XServer.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

namespace shardveil::host
{

namespace
{

// Powers of two, so that an option's commands field can be a bit mask tested with spec->commands &
// command.
enum Command : unsigned
{
    cmdInfo = 1,
    cmdParams = 2,
    cmdRender = 4,
    cmdSaveState = 8,
    cmdEditor = 16
};

// One row of the option table. A takesValue option consumes an inline =value or the next argument.
struct OptionSpec
{
    const char* name;
    bool takesValue;
    unsigned commands;
};

// kWithParams is the set of commands that take --verbose. kWithSettings adds editor and is used
// for --state-in, --set and --set-norm.
constexpr unsigned kWithParams = cmdParams | cmdRender | cmdSaveState;
constexpr unsigned kWithSettings = kWithParams | cmdEditor;

// Example: --out has mask 4 | 8 | 16, so params (2) gets "does not apply", while render,
// save-state and editor accept it. An option missing from this table is rejected as unknown.
constexpr OptionSpec kOptions[] = {
    {"--in", true, cmdRender},
    {"--demo", false, cmdRender},
    {"--out", true, cmdRender | cmdSaveState | cmdEditor},
    {"--rate", true, cmdRender},
    {"--block", true, cmdRender},
    {"--bpm", true, cmdRender},
    {"--ppq", true, cmdRender},
    {"--transport", true, cmdRender},
    {"--channels", true, cmdRender | cmdSaveState},
    {"--seconds", true, cmdRender},
    {"--bits", true, cmdRender},
    {"--state-in", true, kWithSettings},
    {"--state-out", true, cmdRender},
    {"--set", true, kWithSettings},
    {"--set-norm", true, kWithSettings},
    {"--verbose", false, kWithParams},
    {"--size", true, cmdEditor},
    {"--click", true, cmdEditor},
    {"--hold", true, cmdEditor},
    {"--screen-out", true, cmdEditor},
};

// Thrown for a bad command line; runCommandLine maps it to the usage exit code and adds a pointer
// to --help.
struct UsageError
{
    juce::String message;
};

// values holds options that may appear only once, and parse rejects a second occurrence.
// Repeatable options go to sets and actions instead, which keep their order because later settings
// override earlier ones.
struct CommandLine
{
    Command command = cmdInfo;
    juce::String commandName;
    juce::String bundle;
    std::map<juce::String, juce::String> values;
    std::vector<std::pair<juce::String, juce::String>> sets; // option name, KEY=VALUE, in command-line order
    std::vector<std::pair<juce::String, juce::String>> actions; // --click and --hold, in command-line order
    bool has(const char* name) const { return values.count(name) != 0; }
    // Gives an empty string for an absent option, so callers test has first wherever absence
    // matters.
    juce::String get(const char* name) const
    {
        const auto it = values.find(name);
        return it != values.end() ? it->second : juce::String();
    }
};

// Matches exact, case-sensitive names only; anything else makes parse throw an unknown-command
// error.
std::optional<Command> commandFor(const juce::String& name)
{
    if (name == "info")
        return cmdInfo;
    if (name == "params")
        return cmdParams;
    if (name == "render")
        return cmdRender;
    if (name == "save-state")
        return cmdSaveState;
    if (name == "editor")
        return cmdEditor;
    return std::nullopt;
}

// Linear scan of the table with an exact match, done after any =value has been split off the
// argument.
const OptionSpec* findOption(const juce::String& name)
{
    for (const auto& o : kOptions)
        if (name == o.name)
            return &o;
    return nullptr;
}

//==============================================================================
// Strict number reading: the whole text must be the number.

std::optional<double> toDouble(const juce::String& text)
{
    // Surrounding whitespace is allowed, but strtod must consume every remaining character. So "
    // 2.5 " gives 2.5, while "2.5x" and empty text give nothing; infinities and NaN are refused
    // too.
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(utf8.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// args[0] must be the command. Each later argument is either the single bundle path (anything not
// starting with '-', or '-' itself) or an option.
CommandLine parse(const juce::StringArray& args)
{
    CommandLine cl;
    cl.commandName = args[0];
    const auto command = commandFor(cl.commandName);
    if (!command)
        throw UsageError{"unknown command '" + cl.commandName + "'"};
    cl.command = *command;

    for (int i = 1; i < args.size(); ++i)
    {
        juce::String arg = args[i];

        if (!arg.startsWith("-") || arg == "-")
        {
            if (cl.bundle.isNotEmpty())
                throw UsageError{"unexpected argument '" + arg + "'"};
            cl.bundle = arg;
            continue;
        }

        // -v is the only short alias. It is rewritten before lookup so it passes through the same
        // checks as --verbose.
        if (arg == "-v")
            arg = "--verbose";

        std::optional<juce::String> inlineValue;
        // Only long options split, and at the first '=': "--set=rate=1/32" gives the option --set
        // with the value "rate=1/32".
        if (arg.startsWith("--") && arg.containsChar('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf("=", false, false);
            arg = arg.upToFirstOccurrenceOf("=", false, false);
        }

        const auto* spec = findOption(arg);
        if (spec == nullptr)
            throw UsageError{"unknown option '" + arg + "'"};
        if ((spec->commands & cl.command) == 0)
            throw UsageError{"option " + arg + " does not apply to '" + cl.commandName + "'"};

        juce::String value;
        // Without an inline value, the next argument is taken even if it starts with '-', so
        // "--ppq -4" works.
        if (spec->takesValue)
        {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw UsageError{"option " + arg + " needs a value"};
        }
        else if (inlineValue)
        {
            throw UsageError{"option " + arg + " takes no value"};
        }

        if (arg == "--set" || arg == "--set-norm")
        {
            // The key before '=' must be non-empty after trimming. --set accepts any value text,
            // since the plug-in reads it later, while --set-norm must hold a number in [0, 1]
            // here, so applyStateAndSettings can read it without checks.
            if (!value.containsChar('=') || value.upToFirstOccurrenceOf("=", false, false).trim().isEmpty())
                throw UsageError{arg + " needs KEY=VALUE, not '" + value + "'"};
            if (const auto x = toDouble(value.fromFirstOccurrenceOf("=", false, false));
                arg == "--set-norm" && !(x && *x >= 0.0 && *x <= 1.0))
                throw UsageError{"--set-norm takes a normalised value in [0, 1], not '" + value + "'"};
            cl.sets.emplace_back(arg, value);
            continue;
        }

        if (arg == "--click" || arg == "--hold")
        {
            cl.actions.emplace_back(arg, value);
            continue;
        }

        // A repeated single-use option is refused rather than letting the last occurrence win.
        if (cl.values.count(arg) != 0)
            throw UsageError{"option " + arg + " given twice"};
        cl.values[arg] = value;
    }

    // Checked after the loop, so every command, info included, needs a bundle, and it may come
    // before or after the options.
    if (cl.bundle.isEmpty())
        throw UsageError{"missing <bundle> for '" + cl.commandName + "'"};
    return cl;
}

// An absent option gives the fallback unchecked. Present text must parse and lie in [lo, hi], or
// in (lo, hi] with openLow, and with whole it must have no fraction. For example, --seconds 0
// fails the open low end and --block 1.5 fails whole.
double numberOption(const CommandLine& cl, const char* name, double fallback, double lo, double hi,
                    bool whole = false, bool openLow = false)
{
    if (!cl.has(name))
        return fallback;
    const auto text = cl.get(name);
    const auto v = toDouble(text);
    const bool inRange = v && (openLow ? *v > lo : *v >= lo) && *v <= hi && (!whole || *v == std::floor(*v));
    if (!inRange)
        throw UsageError{juce::String(name) + " takes " + (whole ? "a whole number" : "a number") + " in " +
                         (openLow ? "(" : "[") + juce::String(lo) + ", " + juce::String(hi) + "], not '" +
                         text + "'"};
    return *v;
}

//==============================================================================
struct Failure
{
    juce::String message;
};

// Turns a failed juce::Result into a Failure, so the run ends with the failure exit code and the
// result's message.
void check(const juce::Result& result)
{
    if (result.failed())
        throw Failure{result.getErrorMessage()};
}

// The loader reports why it failed through error, and a null host becomes a Failure carrying that
// text.
std::unique_ptr<PluginHost> loadHost(const CommandLine& cl)
{
    juce::String error;
    auto host = PluginHost::load(fileFromArgument(cl.bundle), error);
    if (host == nullptr)
        throw Failure{error};
    return host;
}

// Restores --state-in, then applies every --set and --set-norm in order.
void applyStateAndSettings(PluginHost& host, const CommandLine& cl)
{
    // The preset is restored first, so the --set options that follow override what it restored.
    if (cl.has("--state-in"))
    {
        const auto file = fileFromArgument(cl.get("--state-in"));
        if (!file.existsAsFile())
            throw Failure{"no such state file: " + file.getFullPathName()};
        juce::MemoryBlock data;
        if (!file.loadFileAsData(data))
            throw Failure{"cannot read " + file.getFullPathName()};
        if (const auto loaded = host.loadPreset(data); loaded.failed())
            throw Failure{loaded.getErrorMessage() + ": " + file.getFullPathName()};
    }

    for (const auto& [option, assignment] : cl.sets)
    {
        const auto key = assignment.upToFirstOccurrenceOf("=", false, false).trim();
        const auto value = assignment.fromFirstOccurrenceOf("=", false, false);
        // parse already checked that this text is a number in [0, 1], so getDoubleValue reads
        // valid input here.
        if (option == "--set-norm")
            check(host.setParameterNormalised(key, static_cast<float>(value.getDoubleValue())));
        else
        {
            // The value text goes to the host as given, and any failure it reports ends the run
            // through check.
            check(host.setParameterText(key, value));
        }
    }
}

// Refuses a folder path, creates any missing parent folders, then writes the bytes from savePreset
// over any existing file.
void writeStateFile(PluginHost& host, const juce::String& path)
{
    const auto file = fileFromArgument(path);
    if (file.isDirectory())
        throw Failure{"cannot write a file over a folder: " + file.getFullPathName()};
    if (file.getParentDirectory().createDirectory().failed())
        throw Failure{"cannot create the folder for " + file.getFullPathName()};
    const auto preset = host.savePreset();
    if (!file.replaceWithData(preset.getData(), preset.getSize()))
        throw Failure{"cannot write " + file.getFullPathName()};
}

// Written to the error stream, so stdout carries only the command's result.
void printParameterValues(PluginHost& host, std::ostream& err)
{
    for (const auto& p : host.parameters())
        err << "  " << p.name << " = " << p.text << (p.isHostBypass ? "  (host bypass)" : "") << "\n";
}

//==============================================================================
juce::String hexId(std::uint32_t id)
{
    // Widened to 64 bits before conversion so that a set top bit is not read as a sign, then
    // padded to eight digits: 5 becomes 0x00000005.
    return "0x" + juce::String::toHexString(static_cast<juce::int64>(id)).paddedLeft('0', 8);
}

int runInfo(const CommandLine& cl, std::ostream& out)
{
    juce::String error;
    // Reads the module's factory description directly rather than loading a PluginHost as the
    // other commands do.
    auto module = Vst3Module::open(fileFromArgument(cl.bundle), error);
    if (module == nullptr)
        throw Failure{error};

    const auto& f = module->info();
    // Only bits 1, 2, 8 and 16 get labels; other set bits show only in the number printed before
    // them. With no labelled bits, nothing is appended.
    auto flagNames = [](std::int32_t flags)
    {
        juce::StringArray names;
        if (flags & 1)
            names.add("no automatic class registration");
        if (flags & 2)
            names.add("classes discardable");
        if (flags & 8)
            names.add("component not discardable");
        if (flags & 16)
            names.add("Unicode");
        return names.isEmpty() ? juce::String() : " (" + names.joinIntoString(", ") + ")";
    };

    // The interface version is appended only above 1, e.g. IPluginFactory3; version 1 prints plain
    // IPluginFactory.
    out << "Factory (IPluginFactory" << (f.interfaceVersion > 1 ? juce::String(f.interfaceVersion) : "")
        << ")\n"
        << "  vendor:  " << f.vendor << "\n"
        << "  URL:     " << f.url << "\n"
        << "  e-mail:  " << f.email << "\n"
        << "  flags:   " << f.flags << flagNames(f.flags) << "\n";

    for (size_t i = 0; i < f.classes.size(); ++i)
    {
        const auto& c = f.classes[i];
        const auto cardinality = c.cardinality == 0x7FFFFFFF ? juce::String("0x7FFFFFFF (many instances)")
                                                             : juce::String(c.cardinality);
        out << "Class " << i << "\n"
            << "  category:       " << c.category << "\n"
            << "  name:           " << c.name << "\n"
            << "  cardinality:    " << cardinality << "\n"
            << "  class flags:    " << static_cast<juce::int64>(c.classFlags) << "\n"
            << "  sub-categories: " << c.subCategories.joinIntoString("|") << "\n"
            << "  vendor:         " << c.vendor << "\n"
            << "  version:        " << c.version << "\n"
            << "  SDK version:    " << c.sdkVersion << "\n"
            << "  class ID:       " << classIdToHex(c.classId) << "\n";

        // The UTF-16 line appears only when that info exists and at least one of its four fields
        // differs from the 8-bit field.
        if (c.hasUnicodeInfo && (c.unicodeName != c.name || c.unicodeVendor != c.vendor ||
                                 c.unicodeVersion != c.version || c.unicodeSdkVersion != c.sdkVersion))
            out << "  UTF-16 info:    " << c.unicodeName << ", " << c.unicodeVendor << ", "
                << c.unicodeVersion << ", " << c.unicodeSdkVersion << " (differs from the 8-bit info)\n";
    }
    return exitOk;
}

// One row per parameter in aligned columns, the value's text last; with `normalised`, the value 0..1 to six
// places just before it.
juce::String parameterTable(const PluginHost& host, bool normalised)
{
    // The header row is built first, so the widths computed below cover the headers as well as the
    // values.
    std::vector<juce::StringArray> rows{{"index", "VST3 ID", "hex", "name", "default", "default text"}};
    if (normalised)
        rows[0].add("normalised");
    rows[0].add("value");
    for (const auto& p : host.parameters())
    {
        juce::StringArray row{juce::String(p.index),
                              juce::String(static_cast<juce::int64>(p.vstId)),
                              hexId(p.vstId),
                              p.name,
                              juce::String(p.defaultValue, 4),
                              p.defaultText};
        if (normalised)
            row.add(juce::String(p.value, 6));
        row.add(p.text + (p.isHostBypass ? "  [host bypass]" : ""));
        rows.push_back(row);
    }

    // Each column's width is its longest cell, header included.
    std::vector<int> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], row[c].length());

    juce::String table;
    for (const auto& row : rows)
    {
        juce::String line;
        for (int c = 0; c < row.size(); ++c)
        {
            const bool last = c + 1 == row.size();
            // The index column is right-aligned, middle columns are left-aligned and padded, and
            // the last column is left unpadded so long value texts do not widen the table. trimEnd
            // then drops any trailing spaces.
            line << (c == 0 ? row[c].paddedLeft(' ', widths[0])
                     : last ? row[c]
                            : row[c].paddedRight(' ', widths[static_cast<size_t>(c)]));
            if (!last)
                line << "  ";
        }
        table << line.trimEnd() << "\n";
    }
    return table;
}

int runParams(const CommandLine& cl, std::ostream& out, std::ostream& err)
{
    auto host = loadHost(cl);
    applyStateAndSettings(*host, cl);
    if (cl.has("--verbose"))
        err << "loaded " << host->componentClass().name << " from "
            << fileFromArgument(cl.bundle).getFullPathName() << "\n";

    out << parameterTable(*host, false);
    return exitOk;
}

int runSaveState(const CommandLine& cl, std::ostream& out, std::ostream& err)
{
    if (!cl.has("--out"))
        throw UsageError{"save-state needs --out FILE"};
    // Checked before the bundle is loaded, so a bad --channels fails early; only the whole numbers
    // 1 and 2 pass.
    const int channels = static_cast<int>(numberOption(cl, "--channels", 2, 1, 2, true));

    auto host = loadHost(cl);
    // The channel layout is set before the preset and the settings are applied.
    check(host->setChannels(channels));
    applyStateAndSettings(*host, cl);
    if (cl.has("--verbose"))
        printParameterValues(*host, err);

    writeStateFile(*host, cl.get("--out"));
    out << fileFromArgument(cl.get("--out")).getFullPathName() << "\n";
    return exitOk;
}

int runRender(const CommandLine& cl, std::ostream& out, std::ostream& err)
{
    const bool demo = cl.has("--demo");
    // The test is true both when both options are given and when neither is, which enforces the
    // "exactly one" rule with a single comparison.
    if (demo == cl.has("--in"))
        throw UsageError{"render needs exactly one of --in FILE and --demo"};
    if (!cl.has("--out"))
        throw UsageError{"render needs --out FILE"};
    // Checked before rendering, so that a failed run leaves no output behind.
    for (const char* option : {"--out", "--state-out"})
        if (const auto target = fileFromArgument(cl.get(option)); cl.has(option) && target.isDirectory())
            throw Failure{"cannot write a file over a folder: " + target.getFullPathName()};

    const double bpm = numberOption(cl, "--bpm", 120.0, 20.0, 999.0);
    const double ppq = numberOption(cl, "--ppq", 0.0, -1.0e9, 1.0e9);
    const int block = static_cast<int>(numberOption(cl, "--block", 512, 1, 16384, true));
    const int bits = static_cast<int>(numberOption(cl, "--bits", 32, 16, 32, true));
    // The range check already ensured a whole number in 16..32; this narrows it to the three
    // supported widths, so 20 passes the range and fails here.
    if (bits != 16 && bits != 24 && bits != 32)
        throw UsageError{"--bits takes 16, 24 or 32, not '" + cl.get("--bits") + "'"};
    const double maxSeconds = 3600.0;
    // seconds holds the 8 s default whether or not --seconds was given, so fixedLength keeps that
    // fact. Without it, the demo is 8 s long and a file is read up to an hour.
    const bool fixedLength = cl.has("--seconds");
    const double seconds = numberOption(cl, "--seconds", 8.0, 0, maxSeconds, false, true);
    // Rate and channel count stay optional so the input's own values can fill them in once the
    // input is known.
    const std::optional<double> requestedRate =
        cl.has("--rate") ? std::optional<double>(numberOption(cl, "--rate", 0, 8000, 384000)) : std::nullopt;
    const std::optional<int> requestedChannels =
        cl.has("--channels")
            ? std::optional<int>(static_cast<int>(numberOption(cl, "--channels", 2, 1, 2, true)))
            : std::nullopt;

    auto mode = Transport::Mode::playing;
    if (cl.has("--transport"))
    {
        const auto t = cl.get("--transport");
        if (t == "playing")
            mode = Transport::Mode::playing;
        else if (t == "stopped")
            mode = Transport::Mode::stopped;
        else if (t == "none")
            mode = Transport::Mode::none;
        else
            throw UsageError{"--transport takes playing, stopped or none, not '" + t + "'"};
    }

    // The input, at its own rate and channel count.
    juce::AudioBuffer<float> input;
    double inputRate = requestedRate.value_or(48000.0);
    if (demo)
    {
        input = makeDemoLoop(inputRate, requestedChannels.value_or(2), seconds);
    }
    else
    {
        check(readAudioFile(fileFromArgument(cl.get("--in")), input, inputRate,
                            fixedLength ? seconds : maxSeconds));
    }

    // Without --rate, the output uses inputRate as it stands after the input was produced. Without
    // --channels, a mono input stays mono and any other count becomes stereo, so a 6-channel file
    // renders in stereo.
    const double rate = requestedRate.value_or(inputRate);
    const int channels = requestedChannels.value_or(input.getNumChannels() == 1 ? 1 : 2);
    // Checked after reading because a file's own rate is known only then; a given --rate has
    // already passed numberOption's range.
    if (!(inputRate >= 8000.0 && inputRate <= 384000.0))
        throw Failure{"the input's sample rate " + juce::String(inputRate) + " Hz lies outside 8000..384000"};

    auto audio = withChannels(resampled(input, inputRate, rate), channels);
    // With --seconds, the length is rounded from seconds × rate; 2.5 s at 44100 Hz gives 110250
    // samples. setSize then truncates the audio, or keeps it and pads with cleared samples.
    const auto length = static_cast<int>(fixedLength ? std::llround(seconds * rate) : audio.getNumSamples());
    if (length <= 0)
        throw Failure{"no audio to render (the input is empty; give --seconds)"};
    if (length != audio.getNumSamples())
        audio.setSize(channels, length, true, true);

    // The plug-in is loaded only after reading, resampling and resizing the input have all
    // succeeded.
    auto host = loadHost(cl);
    check(host->setChannels(channels));
    applyStateAndSettings(*host, cl);

    auto& transport = host->transport();
    transport.setMode(mode);
    transport.setTempo(bpm);
    host->setOffline(true);
    host->prepare(rate, block);
    transport.setPosition(ppq);

    if (cl.has("--verbose"))
    {
        const char* modeName = mode == Transport::Mode::playing   ? "playing"
                               : mode == Transport::Mode::stopped ? "stopped"
                                                                  : "none";
        err << "rendering " << length << " samples, " << channels << " channel(s) at " << rate
            << " Hz in blocks of " << block << "; transport " << modeName << " at " << bpm << " BPM from ppq "
            << ppq << "\n";
        printParameterValues(*host, err);
    }

    // Long renders report progress in tenths.
    const bool showProgress = length > static_cast<int>(30.0 * rate);
    // The audio goes to the host one second at a time, as views over the same buffer, so
    // processing replaces the input in place. Since the rate is at least 8000, a chunk is never
    // empty.
    const int chunk = static_cast<int>(rate);
    int lastTenth = 0;
    for (int start = 0; start < length; start += chunk)
    {
        const int n = std::min(chunk, length - start);
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), channels, start, n);
        host->process(view);

        // 10LL keeps the product in 64 bits: an hour at 384000 Hz is 1382400000 samples, and ten
        // times that overflows int. Example: 60 s at 48000 Hz reaches tenth 1 after six chunks
        // (288000 of 2880000 samples) and prints 10%.
        const int tenth = static_cast<int>(10LL * (start + n) / length);
        if (showProgress && tenth > lastTenth)
        {
            lastTenth = tenth;
            err << "rendering: " << tenth * 10 << "%\n";
        }
    }

    const auto outFile = fileFromArgument(cl.get("--out"));
    // The WAV is written only once every chunk has been processed, and the preset after it, so the
    // preset holds the state at the end of the render.
    check(writeWavFile(outFile, audio, rate, bits));
    if (cl.has("--state-out"))
        writeStateFile(*host, cl.get("--state-out"));

    out << outFile.getFullPathName() << "\n";
    return exitOk;
}

//==============================================================================
// The editor

constexpr int kMaxEditorSide = 16384;
// Holds over a minute are refused here; the six-digit limit in wholeNumbers alone would allow
// 999999 ms.
constexpr int kMaxHoldMs = 60000;

// Exactly `count` whole numbers of up to six digits separated by `separator`; empty when the text is not
// that.
std::vector<int> wholeNumbers(const juce::String& text, const char* separator, int count)
{
    juce::StringArray parts;
    parts.addTokens(text, separator, "");
    std::vector<int> numbers;
    if (parts.size() != count)
        return {};
    for (const auto& part : parts)
    {
        if (part.isEmpty() || part.length() > 6 || !part.containsOnly("0123456789"))
            return {};
        numbers.push_back(part.getIntValue());
    }
    return numbers;
}

struct EditorAction
{
    juce::String option; // "--click" or "--hold"
    juce::String text;
    juce::Point<int> at;
    int holdMs = -1; // -1: a click
};

// Every action is parsed before the editor opens, so a malformed one fails as a usage error
// without creating a window. The original text is kept for error messages.
std::vector<EditorAction> editorActions(const CommandLine& cl)
{
    std::vector<EditorAction> actions;
    for (const auto& [option, text] : cl.actions)
    {
        const bool isHold = option == "--hold";
        const auto n = wholeNumbers(text, ",", isHold ? 3 : 2);
        if (n.empty() || (isHold && n[2] > kMaxHoldMs))
            throw UsageError{option +
                             (isHold ? " takes X,Y,MS (editor pixels from the top left, and 0.." +
                                           juce::String(kMaxHoldMs) + " milliseconds)"
                                     : juce::String(" takes X,Y (editor pixels from the top left)")) +
                             ", not '" + text + "'"};
        actions.push_back({option, text, {n[0], n[1]}, isHold ? n[2] : -1});
    }
    return actions;
}

juce::String sizeText(juce::Rectangle<int> r)
{
    return juce::String(r.getWidth()) + "x" + juce::String(r.getHeight());
}

// Validates the size, the actions and the output paths first, then opens the X server, then the
// host with its preset and settings, and finally the editor window.
int runEditor(const CommandLine& cl, std::ostream& out)
{
    if (!cl.has("--out"))
        throw UsageError{"editor needs --out FILE (a PNG of the editor window)"};

    std::optional<juce::Rectangle<int>> askedSize;
    if (cl.has("--size"))
    {
        // Lower-casing lets "1020X690" read like "1020x690"; each side must be 1..16384.
        const auto n = wholeNumbers(cl.get("--size").toLowerCase(), "x", 2);
        if (n.empty() || n[0] < 1 || n[1] < 1 || n[0] > kMaxEditorSide || n[1] > kMaxEditorSide)
            throw UsageError{"--size takes WIDTHxHEIGHT in pixels, each 1.." + juce::String(kMaxEditorSide) +
                             ", not '" + cl.get("--size") + "'"};
        askedSize = juce::Rectangle<int>(n[0], n[1]);
    }
    const auto actions = editorActions(cl);
    for (const char* option : {"--out", "--screen-out"})
        if (const auto target = fileFromArgument(cl.get(option)); cl.has(option) && target.isDirectory())
            throw Failure{"cannot write a file over a folder: " + target.getFullPathName()};

    juce::String error;
    const auto server = XServer::open(error);
    if (server == nullptr)
        throw Failure{error};
    const auto host = loadHost(cl);
    applyStateAndSettings(*host, cl);

    auto window = EditorWindow::open(*host, *server, error);
    if (window == nullptr)
        throw Failure{error};

    // Printed only once everything has worked, so that a failed run prints nothing but its error.
    juce::String report;
    // resize returns the size the editor actually took, which can differ from the one asked for.
    if (askedSize)
        report << "editor size: asked " << sizeText(*askedSize) << ", got "
               << sizeText(window->resize(askedSize->getWidth(), askedSize->getHeight())) << "\n";
    else
        report << "editor size: " << sizeText(window->size()) << "\n";

    // Actions are checked against the size after any resize, and all of them before the first one
    // runs, so an out-of-bounds action leaves the editor untouched.
    const auto area = window->size();
    for (const auto& a : actions)
        if (!area.contains(a.at))
            throw UsageError{a.option + " " + a.text + " lies outside the editor's " + sizeText(area) +
                             " pixels"};

    for (const auto& a : actions)
    {
        if (a.holdMs < 0)
            window->click(a.at);
        else
            window->hold(a.at, a.holdMs);
    }

    // The grab comes after the actions, so the PNG shows their effect; --screen-out also captures
    // the whole screen, where a popup menu would show.
    const auto picture = window->grab(error);
    if (!picture.isValid())
        throw Failure{error};
    check(writePngFile(fileFromArgument(cl.get("--out")), picture));
    if (cl.has("--screen-out"))
    {
        const auto screen = server->grabScreen(error);
        if (!screen.isValid())
            throw Failure{error};
        check(writePngFile(fileFromArgument(cl.get("--screen-out")), screen));
    }

    // The table is read after the actions, so it reflects parameters changed by clicks, and here
    // it includes the normalised column.
    report << parameterTable(*host, true);
    window.reset();
    out << report;
    return exitOk;
}

} // namespace

juce::String helpText()
{
    return R"(shardveil-host: a small VST3 host. It loads a plug-in bundle from disk as a DAW does, lists its
factory and parameters, renders audio through it offline, saves or restores its state and opens its editor.

Usage:
  shardveil-host info <bundle>
  shardveil-host params <bundle> [--state-in FILE] [--set KEY=VALUE]... [--set-norm KEY=X]...
  shardveil-host render <bundle> (--in FILE | --demo) --out FILE [options]
  shardveil-host save-state <bundle> --out FILE [--channels 1|2] [--state-in FILE] [--set KEY=VALUE]...
  shardveil-host editor <bundle> --out PNG [--size WxH] [--click X,Y]... [--hold X,Y,MS]...
                 [--screen-out PNG] [--state-in FILE] [--set KEY=VALUE]... [--set-norm KEY=X]...
  shardveil-host --help | --version

Commands:
  info         The bundle's VST3 factory (vendor, URL, e-mail, flags) and each class: category, name,
               cardinality, class flags, sub-categories, vendor, version, SDK version and 16-byte class ID.
  params       Each parameter the host sees: index, VST3 ID, name, default value and its text, and the
               current value (after --state-in and --set).
  render       Processes the input block by block through the plug-in and writes a WAV file; prints its path.
  save-state   Writes the plug-in's state as a VST3 preset file without rendering; prints its path.
  editor       Opens the plug-in's editor in a window on the X display (DISPLAY; xvfb-run works), resizes it
               as a DAW does, clicks in it through the X server, saves the window's pixels as a PNG file and
               prints "editor size: WxH" (with --size: "editor size: asked WxH, got WxH") and then the
               parameter table of params with one more column before the value: its normalised value 0..1.

Options (render takes them all; params and save-state take --state-in, --set, --set-norm and -v;
save-state also --out and --channels):
  --in FILE          Input WAV or AIFF file.
  --demo             Built-in input instead: a drum loop at 120 BPM (kick, snare, hats), 8 s unless --seconds.
  --out FILE         Output WAV file; missing folders are created.
  --rate SR          Sample rate, 8000..384000 (default: the input's; 48000 for --demo). An input at another
                     rate is resampled.
  --block N          Largest block, 1..16384 (default 512). Every block but the last has this size.
  --bpm X            Tempo the play head reports, 20..999 (default 120).
  --ppq P            Song position at the first sample, in quarter notes (default 0).
  --transport MODE   playing (default; the position moves on with every block), stopped (the position stands
                     still) or none (the play head reports no position at all).
  --channels 1|2     Mono or stereo on both buses (default: mono for a mono input, else stereo). Stereo input
                     is averaged to mono; mono input is copied to both sides.
  --seconds S        Output length, 0 < S <= 3600 (default: the input's length, at most an hour); silence
                     pads a shorter input.
  --bits 16|24|32    Output samples: 16 or 24-bit integers, or 32-bit floats (default 32).
  --state-in FILE    Restore a VST3 preset file (.vstpreset) before rendering.
  --state-out FILE   Save the state as a VST3 preset file after rendering.
  --set KEY=VALUE    Set a parameter from its text; repeatable, applied in order after --state-in.
  --set-norm KEY=X   Set a parameter to a normalised value 0..1; repeatable, in order with --set.
  -v, --verbose      Print the settings and every parameter's value to stderr.
  Options also read as --name=value. Renders longer than 30 s report progress on stderr.

Editor options (editor also takes --state-in, --set and --set-norm, applied before the editor opens):
  --out PNG          The editor window's own pixels, grabbed from the X server after the actions.
  --size WxH         Ask for this size; the plug-in's view keeps it within its own limits and ratio.
  --click X,Y        Move the mouse there, press and release the left button. In editor pixels from the
                     window's top left, at its final size; clicks and holds run in command-line order, each
                     followed by 300 ms of the message loop.
  --hold X,Y,MS      The same, keeping the button down MS milliseconds (0..60000).
  --screen-out PNG   Also the whole screen, where an open popup menu shows.

Parameter keys (KEY), tried in this order:
  the string ID the plug-in gave the parameter (amount, rate, seed, ...: JUCE derives the VST3 ID from it),
  a four-character code (byps: the host bypass switch JUCE's VST3 client adds),
  the VST3 ID in decimal or 0x-hex (as the params command prints it),
  the name, ignoring case (refused when two parameters share it, like the two "Bypass" switches).

Values (VALUE):
  a switch or a choice takes one of its value texts, ignoring case, or its index:
      freeze=On, freeze=1, rate=1/64, rate=1/16T, bypass=off
  any other parameter takes a number, optionally with its unit; the plug-in's own text-to-value conversion
  reads it: seed=42, output=-6, output=-6 dB, amount=0.75, mix=50 (mix reads percent)

State files are VST3 preset files: header "VST3", the class ID, the component state chunk "Comp" (what a DAW
stores in its project) and, when the plug-in has one, the controller state chunk "Cont". A preset of another
plug-in's class is refused.

Exit status: 0 on success, 1 when a file, the bundle or the plug-in fails, 2 for a wrong command line.
Errors are a single line on stderr.

Examples:
  shardveil-host info build/Shardveil_artefacts/Release/VST3/Shardveil.vst3
  shardveil-host render Shardveil.vst3 --demo --out out/demo.wav
  shardveil-host render Shardveil.vst3 --in loop.wav --out glitched.wav --bpm 128 --set rate=1/32 \
      --set seed=42 --set output=-6 --state-out glitched.vstpreset
  shardveil-host render Shardveil.vst3 --demo --out frozen.wav --state-in glitched.vstpreset --set freeze=On
  xvfb-run -s "-screen 0 1920x1080x24" shardveil-host editor Shardveil.vst3 --out editor.png --size 1020x690
)";
}

int runCommandLine(const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    // Newlines in a message are flattened so each error stays on one stderr line; usage errors
    // also point to --help.
    auto fail = [&err](const juce::String& message, int code)
    {
        err << "shardveil-host: " << message.replace("\n", " ") << (code == exitUsage ? " (see --help)" : "")
            << "\n";
        return code;
    };

    if (args.isEmpty())
        return fail("no command given", exitUsage);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help" || args.contains("--help") ||
        args.contains("-h"))
    {
        out << helpText();
        return exitOk;
    }
    if (args[0] == "--version")
    {
        out << "shardveil-host 1.0.0 (VST3 SDK " << hostSdkVersion() << ")\n";
        return exitOk;
    }

    // UsageError maps to the usage code, and Failure and any other std::exception map to the
    // failure code. Other exception types are not caught here.
    try
    {
        const auto cl = parse(args);
        switch (cl.command)
        {
        case cmdInfo:
            return runInfo(cl, out);
        case cmdParams:
            return runParams(cl, out, err);
        case cmdRender:
            return runRender(cl, out, err);
        case cmdSaveState:
            return runSaveState(cl, out, err);
        case cmdEditor:
            return runEditor(cl, out);
        }
        // Not reached for any command parse can produce, since commandFor returns only the five
        // enum values.
        return fail("unknown command", exitUsage);
    }
    catch (const UsageError& e)
    {
        return fail(e.message, exitUsage);
    }
    catch (const Failure& e)
    {
        return fail(e.message, exitFailure);
    }
    catch (const std::exception& e)
    {
        return fail(e.what(), exitFailure);
    }
}

} // namespace shardveil::host
