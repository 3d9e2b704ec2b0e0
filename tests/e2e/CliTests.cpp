// The shardveil-host program as a user runs it.

#include "E2eSupport.h"

using namespace shardveil_e2e;

namespace
{

// Arguments with $BUNDLE standing for the built bundle and $TMP/ for the test's scratch folder.
class CliBadInput : public ::testing::TestWithParam<BadInput>
{
protected:
    // Runs before each case on a fresh fixture and builds the broken inputs that the table's $TMP/
    // arguments name; the paths the table names but this never creates (nowhere.vst3, none.wav,
    // none.vstpreset) stay absent on purpose.
    void SetUp() override
    {
        // A zero-byte file with a bundle's extension, for EmptyFileAsBundle.
        scratch.file("empty.vst3").create();
        scratch.file("garbage.vst3").replaceWithText("this is no shared library");
        // A folder named like a bundle with nothing inside, for FolderWithoutModule.
        scratch.file("folder.vst3").createDirectory();
        // fake.vst3 gets the Contents/<arch>/fake.so layout for both x86_64 and aarch64 Linux, so
        // a module file exists at the expected place on either architecture and the case can only
        // fail on its contents; create() makes the parent folders before the text is written.
        const auto fake = scratch.file("fake.vst3").getChildFile("Contents");
        fake.getChildFile("x86_64-linux").getChildFile("fake.so").create();
        fake.getChildFile("x86_64-linux").getChildFile("fake.so").replaceWithText("garbage module");
        fake.getChildFile("aarch64-linux").getChildFile("fake.so").create();
        fake.getChildFile("aarch64-linux").getChildFile("fake.so").replaceWithText("garbage module");
        // Text under an audio extension, so the input has to be rejected by its content, not its
        // name.
        scratch.file("text.wav").replaceWithText("RIFF? no, just text");
        // The first file starts with the four-character tag a VST3 preset begins with and has
        // nothing valid after it, while the second has no tag at all, so the two state-file cases
        // differ in whether the header tag matches.
        scratch.file("garbage.vstpreset").replaceWithText("VST3 but nothing after the magic");
        scratch.file("text.vstpreset").replaceWithText("hello");
        // An existing folder, used both as an input that is not a file and as an output path that
        // cannot be written over.
        scratch.file("outdir").createDirectory();
    }

    // Fills in the placeholders in every argument, so a static table can name paths known only at
    // run time; $TMP/ is matched with its slash and replaced by the scratch folder's path plus one
    // slash, so "$TMP/o.wav" becomes "<scratch>/o.wav" with no doubled or missing separator.
    std::vector<std::string> expand(const std::vector<std::string>& args) const
    {
        std::vector<std::string> result;
        for (auto arg : args)
        {
            juce::String a(arg);
            a = a.replace("$BUNDLE", bundleFile().getFullPathName());
            a = a.replace("$TMP/", scratch.file("").getFullPathName() + "/");
            result.push_back(a.toStdString());
        }
        return result;
    }

    ScratchFolder scratch;
};

} // namespace

// Every bad input must end in a controlled failure: exit code 1 or 2 (any other code, such as one
// left by a crash, fails the first check), exactly one line on stderr starting with the program's
// prefix, and nothing at all on stdout.
TEST_P(CliBadInput, FailsWithOneLineOnStderrAndANonZeroExit)
{
    const auto result = runCli(expand(GetParam().args));
    EXPECT_TRUE(result.exitCode == 1 || result.exitCode == 2) << "exit " << result.exitCode << " (a crash?)";
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    // rfind starting at position 0 can match only at the very start, so this is a prefix test that
    // returns 0 on success.
    EXPECT_EQ(result.err.rfind("shardveil-host: ", 0), 0u) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
}

// The lambda names each case by its `what` field, so a failure report shows a readable name such
// as TempoTooHigh; these names contain only letters and digits, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInput,
    ::testing::Values(
        BadInput{"NoArguments", {}}, BadInput{"UnknownCommand", {"frobnicate", "$BUNDLE"}},
        BadInput{"MissingBundleArgument", {"info"}},
        BadInput{"BundleThatDoesNotExist", {"info", "$TMP/nowhere.vst3"}},
        BadInput{"EmptyFileAsBundle", {"params", "$TMP/empty.vst3"}},
        BadInput{"GarbageFileAsBundle", {"info", "$TMP/garbage.vst3"}},
        BadInput{"FolderWithoutModule", {"info", "$TMP/folder.vst3"}},
        BadInput{"BundleWithGarbageModule", {"params", "$TMP/fake.vst3"}},
        BadInput{"UnknownOption", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--loud"}},
        BadInput{"OptionOfAnotherCommand", {"info", "$BUNDLE", "--bpm", "120"}},
        BadInput{"OptionWithoutValue", {"render", "$BUNDLE", "--demo", "--out"}},
        BadInput{"NeitherInputNorDemo", {"render", "$BUNDLE", "--out", "$TMP/o.wav"}},
        BadInput{"MissingInputFile", {"render", "$BUNDLE", "--in", "$TMP/none.wav", "--out", "$TMP/o.wav"}},
        BadInput{"NonAudioInput", {"render", "$BUNDLE", "--in", "$TMP/text.wav", "--out", "$TMP/o.wav"}},
        BadInput{"FolderAsInput", {"render", "$BUNDLE", "--in", "$TMP/outdir", "--out", "$TMP/o.wav"}},
        BadInput{"SampleRateTooLow",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--rate", "1000"}},
        BadInput{"SampleRateNotANumber",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--rate", "fast"}},
        BadInput{"BlockSizeZero", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--block", "0"}},
        BadInput{"BlockSizeFractional",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--block", "64.5"}},
        BadInput{"TempoTooHigh", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--bpm", "5000"}},
        BadInput{"TempoNotFinite", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--bpm", "inf"}},
        BadInput{"ThreeChannels", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--channels", "3"}},
        BadInput{"NoSeconds", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--seconds", "0"}},
        BadInput{"UnknownTransport",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--transport", "paused"}},
        BadInput{"UnknownParameter",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--set", "volume=1"}},
        BadInput{"AmbiguousParameterName",
                 {"save-state", "$BUNDLE", "--out", "$TMP/s.vstpreset", "--set", "Bypass=On"}},
        BadInput{"ValueNotAChoice",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--set", "rate=1/5"}},
        BadInput{"ValueNotANumber",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--set", "seed=lucky"}},
        BadInput{"SetWithoutValue", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--set", "seed"}},
        BadInput{"NormalisedValueOutOfRange", {"params", "$BUNDLE", "--set-norm", "mix=1.5"}},
        BadInput{"GarbageStateFile", {"params", "$BUNDLE", "--state-in", "$TMP/garbage.vstpreset"}},
        BadInput{"TextAsStateFile",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--state-in", "$TMP/text.vstpreset"}},
        BadInput{"MissingStateFile", {"params", "$BUNDLE", "--state-in", "$TMP/none.vstpreset"}},
        BadInput{"OutputOverAFolder",
                 {"render", "$BUNDLE", "--demo", "--seconds", "0.1", "--out", "$TMP/outdir"}}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.what); });

// Renders demo audio with different options and checks the WAV against the request: 0.5 s at 44100
// Hz gives 22050 samples, and 0.25 s with no --rate gives 12000, which is 48000 Hz.
TEST(Cli, RenderWritesTheWavItNamesOnStdout)
{
    ScratchFolder scratch;
    struct Case
    {
        std::vector<std::string> extraArgs;
        int channels;
        double rate;
        int length;
    };
    const Case cases[] = {
        {{"--demo", "--seconds", "0.5", "--rate", "44100"}, 2, 44100.0, 22050},
        {{"--demo", "--seconds", "0.25", "--channels", "1", "--block", "100", "--transport", "none"},
         1,
         48000.0,
         12000},
    };

    for (const auto& c : cases)
    {
        // The parent folders do not exist beforehand, so the render has to create them; both cases
        // write the same path, and the second overwrites the first.
        const auto out = scratch.file("deep/folder/out.wav");
        std::vector<std::string> args{"render", bundleFile().getFullPathName().toStdString(), "--out",
                                      out.getFullPathName().toStdString()};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());

        const auto result = runCli(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // stdout must hold exactly the written path and one newline, nothing more.
        EXPECT_EQ(result.out, out.getFullPathName().toStdString() + "\n");

        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        ASSERT_TRUE(shardveil::host::readAudioFile(out, audio, rate).wasOk());
        EXPECT_EQ(audio.getNumChannels(), c.channels);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(audio.getNumSamples(), c.length);
        // A peak above 0.01 shows the demo produced real audio and not silence.
        EXPECT_GT(audio.getMagnitude(0, audio.getNumSamples()), 0.01f);
    }
}

// Values set as text (seed, rate, bypass by its id "byps") and one set normalised (crush=1) are
// saved by one process and listed from the file by another, so only the preset carries them
// across.
TEST(Cli, AStateSavedByOneRunIsWhatTheNextRunRestores)
{
    ScratchFolder scratch;
    const auto bundle = bundleFile().getFullPathName().toStdString();
    const auto preset = scratch.path("state.vstpreset");

    const auto saved = runCli({"save-state", bundle, "--out", preset, "--set", "seed=42", "--set",
                               "rate=1/64", "--set", "byps=On", "--set-norm", "crush=1"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    const auto shown = runCli({"params", bundle, "--state-in", preset});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;

    juce::StringArray lines;
    lines.addLines(shown.out);
    // Matches the row whose trimmed text starts with the index and a space: for index 1, a row
    // starting "10 " does not match because "10" is not "1 "; an empty result makes the endsWith
    // checks fail and print nothing.
    auto valueColumnOf = [&](int index)
    {
        // The value is the last column; the index leads each row.
        for (const auto& line : lines)
            if (line.trim().startsWith(juce::String(index) + " "))
                return line.trim();
        return juce::String();
    };
    EXPECT_TRUE(valueColumnOf(4).endsWith(" 42")) << valueColumnOf(4);
    EXPECT_TRUE(valueColumnOf(1).endsWith(" 1/64")) << valueColumnOf(1);
    EXPECT_TRUE(valueColumnOf(6).endsWith(" 1.0000")) << valueColumnOf(6);
    EXPECT_TRUE(valueColumnOf(10).endsWith("On  [host bypass]")) << valueColumnOf(10);
}

// Each ID is searched for in the whole output together with its label and padding, so the order in
// which the two appear does not matter.
TEST(Cli, InfoListsBothClassIds)
{
    const auto result = runCli({"info", bundleFile().getFullPathName().toStdString()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("class ID:       ABCDEF019182FAEB4F726C6D5368766C"), std::string::npos);
    EXPECT_NE(result.out.find("class ID:       ABCDEF011234ABCD4F726C6D5368766C"), std::string::npos);
}
