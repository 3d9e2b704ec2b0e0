// The shardveil-host program against damaged files and absurd settings: each must end in one clear line on
// stderr and a non-zero exit, never a crash, a hang or an output file.

#include "E2eSupport.h"

#include <dlfcn.h>

#include <cstdint>
#include <exception>
#include <limits>

using namespace shardveil_e2e;

namespace
{

// Little-endian field writers for hand-made files.
void put16(juce::MemoryOutputStream& out, int v)
{
    out.writeShort(static_cast<short>(v));
}
// The cast to int keeps the 32-bit pattern, so values above the int range, such as 0xffffffff,
// still go out as the same four bytes.
void put32(juce::MemoryOutputStream& out, std::uint32_t v)
{
    out.writeInt(static_cast<int>(v));
}

// The shape of one hand-made WAV file. The defaults give a valid 16-bit stereo PCM file of 4800
// frames at 48000 Hz, and each damaged file changes one or two fields of it.
struct WavSpec
{
    int formatTag = 1; // 1 integer PCM, 3 float
    int channels = 2;
    std::uint32_t rate = 48000;
    int bits = 16;
    int frames = 4800;
    std::int64_t declaredDataBytes = -1; // -1: the true size
    float fill = 0.25f;                  // every sample of a float file
};

// Writes the samples first so their byte count is known, then a 44-byte header: RIFF, a 16-byte
// fmt chunk and the data chunk's header. With the defaults, frameBytes is 2 * 16 / 8 = 4 and the
// data is 4800 * 2 * 2 = 19200 bytes, so the file is 19244 bytes.
juce::MemoryBlock makeWav(const WavSpec& s)
{
    const int frameBytes = s.channels * s.bits / 8;
    juce::MemoryOutputStream data;
    for (int i = 0; i < s.frames * s.channels; ++i)
    {
        // Float files repeat fill in every sample. Integer files get a repeating byte pattern
        // rather than all zeros.
        if (s.formatTag == 3)
            data.writeFloat(s.fill);
        else
            for (int b = 0; b < s.bits / 8; ++b)
                data.writeByte(static_cast<char>((i * 37 + b) & 0xff));
    }

    // The RIFF size written below is always 36 plus the bytes really written, so only the data
    // chunk's size field can be made to disagree with the file.
    const auto dataBytes = s.declaredDataBytes >= 0 ? static_cast<std::uint32_t>(s.declaredDataBytes)
                                                    : static_cast<std::uint32_t>(data.getDataSize());
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    put32(out, static_cast<std::uint32_t>(36 + data.getDataSize()));
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, s.formatTag);
    put16(out, s.channels);
    put32(out, s.rate);
    put32(out, s.rate * static_cast<std::uint32_t>(frameBytes));
    put16(out, frameBytes);
    put16(out, s.bits);
    out.write("data", 4);
    put32(out, dataBytes);
    out << data.getMemoryBlock();
    return out.getMemoryBlock();
}

template <typename Change> juce::MemoryBlock makeWavWith(Change change)
{
    WavSpec s;
    change(s);
    return makeWav(s);
}

juce::MemoryBlock firstBytes(const juce::MemoryBlock& block, size_t n)
{
    return juce::MemoryBlock(block.getData(), std::min(n, block.getSize()));
}

// A preset file with one 64-bit field of its layout overwritten (offsets of the standard layout).
juce::MemoryBlock withInt64At(juce::MemoryBlock block, size_t offset, std::int64_t v)
{
    // Writes the value's eight bytes low byte first over offset to offset + 7. A negative value
    // such as -8 becomes its two's-complement bytes through the cast to unsigned.
    for (size_t i = 0; i < 8; ++i)
        block[offset + i] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xffu);
    return block;
}

// A shared library that certainly exists and loads, but is no VST3 module: the C++ runtime this test uses.
juce::File someSharedLibrary()
{
    // dladdr names the file of the loaded object that holds set_terminate. If it cannot, an empty
    // File comes back and SetUp's existsAsFile check fails the case.
    Dl_info info{};
    const auto* symbol = reinterpret_cast<const void*>(&std::set_terminate);
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return juce::File(info.dli_fname);
}

// Builds every damaged file once per test in its scratch folder. $BUNDLE stands for the built bundle,
// $MODULE for the module file inside it, $TMP/ for the scratch folder.
class HostHardening : public ::testing::TestWithParam<BadInput>
{
protected:
    // Runs once for the whole suite: it loads the built plug-in and keeps its saved state as the
    // valid preset that the state-file cases damage. If loading fails, goodPreset stays null and
    // each case's SetUp stops at its own check.
    static void SetUpTestSuite()
    {
        juce::String error;
        auto host = shardveil::host::PluginHost::load(bundleFile(), error);
        ASSERT_NE(host, nullptr) << error;
        // The suite owns this block, and TearDownTestSuite deletes it and resets the pointer.
        goodPreset = new juce::MemoryBlock(host->savePreset());
    }

    static void TearDownTestSuite()
    {
        delete goodPreset;
        goodPreset = nullptr;
    }

    // Runs before each case, in that case's own ScratchFolder, so every case rebuilds all the
    // damaged files, not only the one it reads. A fatal assertion here keeps the case's body from
    // running.
    void SetUp() override
    {
        ASSERT_NE(goodPreset, nullptr);
        const auto wav = makeWav({});
        // From the 19244-byte default file this keeps 44 + 9622 = 9666 bytes. That is the full
        // header and about half of the 19200 data bytes, while the header still declares all of
        // them.
        write("truncated.wav", firstBytes(wav, 44 + wav.getSize() / 2));
        // 30 bytes end inside the fmt chunk, partway through the byte-rate field that starts at
        // byte 28.
        write("cut-in-header.wav", firstBytes(wav, 30));
        write("data-beyond-file.wav", makeWavWith(
                                          [](WavSpec& s)
                                          {
                                              // 100 frames give 400 real data bytes, while the
                                              // data chunk declares 0xffffffff, the largest size
                                              // its 32-bit field can hold.
                                              s.frames = 100;
                                              s.declaredDataBytes = 0xffffffffu;
                                          }));
        write("no-channels.wav", makeWavWith(
                                     [](WavSpec& s)
                                     {
                                         // Zero channels also make frameBytes zero, so the file is
                                         // a header with an empty data chunk.
                                         s.channels = 0;
                                         s.frames = 0;
                                     }));
        write("zero-rate.wav", makeWavWith([](WavSpec& s) { s.rate = 0; }));
        write("one-hertz.wav", makeWavWith(
                                   [](WavSpec& s)
                                   {
                                       // Ten frames at 1 Hz make a ten-second file of only 40 data
                                       // bytes.
                                       s.rate = 1;
                                       s.frames = 10;
                                   }));
        write("thousands-of-channels.wav", makeWavWith(
                                               [](WavSpec& s)
                                               {
                                                   // 4000 channels of 16 bits give 8000-byte frames,
                                                   // which still fit the 16-bit block-align field. Two
                                                   // frames make 16000 data bytes.
                                                   s.channels = 4000;
                                                   s.frames = 2;
                                               }));
        write("most-channels.wav", makeWavWith(
                                       [](WavSpec& s)
                                       {
                                           // 65535 is the largest count the 16-bit channels field
                                           // holds. The frame size, 65535 * 2 = 131070 bytes, and
                                           // the byte rate, 48000 * 131070, no longer fit the 16-
                                           // and 32-bit fields they are written into.
                                           s.channels = 65535;
                                           s.frames = 1;
                                       }));
        write("nan-samples.wav", makeWavWith(
                                     [](WavSpec& s)
                                     {
                                         // Format tag 3 with 32-bit samples gives 8-byte frames,
                                         // and each of the 9600 samples is a quiet NaN.
                                         s.formatTag = 3;
                                         s.bits = 32;
                                         s.fill = std::numeric_limits<float>::quiet_NaN();
                                     }));
        write("infinite-samples.wav", makeWavWith(
                                          [](WavSpec& s)
                                          {
                                              s.formatTag = 3;
                                              s.bits = 32;
                                              s.fill = std::numeric_limits<float>::infinity();
                                          }));

        // Bundles: the real module cut short, and a loadable library that is no VST3 module.
        const auto arch = moduleFile().getParentDirectory().getFileName();
        juce::MemoryBlock module;
        ASSERT_TRUE(moduleFile().loadFileAsData(module));
        // A third of the real module's bytes, put where moduleFile would look in a bundle named
        // cut.vst3. The bundle's layout is right, but the library inside it is not whole.
        write("cut.vst3/Contents/" + arch + "/cut.so", firstBytes(module, module.getSize() / 3));
        const auto library = someSharedLibrary();
        ASSERT_TRUE(library.existsAsFile());
        const auto foreign = scratch.file("foreign.vst3/Contents/" + arch + "/foreign.so");
        ASSERT_TRUE(foreign.getParentDirectory().createDirectory());
        ASSERT_TRUE(library.copyFileTo(foreign));
        scratch.file("plain-folder").createDirectory();

        // State files: the standard layout keeps the chunk list's offset at byte 40.
        const auto& preset = *goodPreset;
        write("empty.vstpreset", {});
        write("cut.vstpreset", firstBytes(preset, preset.getSize() / 2));
        // 2^50 puts the chunk list's offset far past the end of the file, and -8 puts it before
        // the file's start.
        write("list-beyond-file.vstpreset", withInt64At(preset, 40, std::int64_t{1} << 50));
        write("list-before-file.vstpreset", withInt64At(preset, 40, -8));
        auto otherClass = preset;
        // One character changes, and every other byte stays as saved.
        otherClass[8] = 'F'; // the first hex digit of the class ID
        write("other-class.vstpreset", otherClass);
        // A folder where a state file is expected, and a plain file that later cases use as if it
        // were a folder in an output path.
        scratch.file("folder.vstpreset").createDirectory();
        scratch.file("a-file").replaceWithText("not a folder");
    }

    // Finds the first Contents subfolder whose name ends in -linux and names <bundle name>.so
    // inside it. If there is no such folder, an empty File comes back, and SetUp's load of the
    // module then fails its check.
    juce::File moduleFile() const
    {
        const auto contents = bundleFile().getChildFile("Contents");
        for (const auto& dir : contents.findChildFiles(juce::File::findDirectories, false))
            if (dir.getFileName().endsWith("-linux"))
                return dir.getChildFile(bundleFile().getFileNameWithoutExtension() + ".so");
        return {};
    }

    // createDirectory also makes any missing parent folders, which the nested bundle paths need.
    // The assertions end only this helper, but they still fail the running case.
    void write(const juce::String& relativePath, const juce::MemoryBlock& data)
    {
        const auto file = scratch.file(relativePath);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
    }

    // $TMP/ becomes the scratch folder's path plus a slash, so $TMP/o.wav names o.wav inside it.
    std::vector<std::string> expand(const std::vector<std::string>& args) const
    {
        std::vector<std::string> result;
        for (const auto& arg : args)
            result.push_back(juce::String(arg)
                                 .replace("$BUNDLE", bundleFile().getFullPathName())
                                 .replace("$MODULE", moduleFile().getFullPathName())
                                 .replace("$TMP/", scratch.file("").getFullPathName() + "/")
                                 .toStdString());
        return result;
    }

    static inline juce::MemoryBlock* goodPreset = nullptr;
    ScratchFolder scratch;
};

} // namespace

TEST_P(HostHardening, RefusesWithOneLineAndANonZeroExitAndWritesNothing)
{
    // coreutils' timeout turns a hang into exit 124 instead of a stuck suite; it limits work only.
    std::vector<std::string> args{"120", cliFile().getFullPathName().toStdString()};
    // Placeholders are expanded only here, after SetUp has built the files they name.
    const auto rest = expand(GetParam().args);
    args.insert(args.end(), rest.begin(), rest.end());
    const auto result = runProcess(juce::File("/usr/bin/timeout"), args);

    // Only exit 1 or 2 passes. A value above 128 is runProcess's code for a death by signal.
    EXPECT_TRUE(result.exitCode == 1 || result.exitCode == 2) << "exit " << result.exitCode
                                                              << (result.exitCode == 124  ? " (hung)"
                                                                  : result.exitCode > 128 ? " (crashed)"
                                                                                          : "")
                                                              << "; stderr: " << result.err;
    // There must be exactly one line on stderr, and rfind at position 0 checks only that it starts
    // with the prefix.
    EXPECT_EQ(countLines(result.err), 1) << result.err;
    EXPECT_EQ(result.err.rfind("shardveil-host: ", 0), 0u) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    // Both output names are checked in every case. So StateOutputOverAFolder passes only if the
    // bad --state-out stops the run before o.wav is written.
    EXPECT_FALSE(scratch.file("o.wav").exists());
    EXPECT_FALSE(scratch.file("s.vstpreset").exists());
}

// Each what becomes the test's name, so it must be unique and made only of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostHardening,
    ::testing::Values(
        // Damaged or absurd WAV input.
        BadInput{"WavCutShortOfItsData",
                 {"render", "$BUNDLE", "--in", "$TMP/truncated.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavCutInsideItsHeader",
                 {"render", "$BUNDLE", "--in", "$TMP/cut-in-header.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavDeclaringFourGigabytesOfData",
                 {"render", "$BUNDLE", "--in", "$TMP/data-beyond-file.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavWithNoChannels",
                 {"render", "$BUNDLE", "--in", "$TMP/no-channels.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavAtZeroHertz",
                 {"render", "$BUNDLE", "--in", "$TMP/zero-rate.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavAtOneHertz", {"render", "$BUNDLE", "--in", "$TMP/one-hertz.wav", "--out", "$TMP/o.wav"}},
        BadInput{
            "WavAtOneHertzResampled",
            {"render", "$BUNDLE", "--in", "$TMP/one-hertz.wav", "--rate", "48000", "--out", "$TMP/o.wav"}},
        BadInput{"WavWithThousandsOfChannels",
                 {"render", "$BUNDLE", "--in", "$TMP/thousands-of-channels.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavWithTheMostChannelsItsHeaderCanHold",
                 {"render", "$BUNDLE", "--in", "$TMP/most-channels.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavOfNotANumberSamples",
                 {"render", "$BUNDLE", "--in", "$TMP/nan-samples.wav", "--out", "$TMP/o.wav"}},
        BadInput{"WavOfInfiniteSamples",
                 {"render", "$BUNDLE", "--in", "$TMP/infinite-samples.wav", "--out", "$TMP/o.wav"}},
        // Things that are not a loadable bundle.
        BadInput{"BundleWithItsModuleCutShort", {"params", "$TMP/cut.vst3"}},
        BadInput{"BundleWithALibraryThatIsNoVst3Module", {"info", "$TMP/foreign.vst3"}},
        BadInput{"ModuleFileInsteadOfItsBundle", {"params", "$MODULE"}},
        BadInput{"PlainFolderAsBundle", {"info", "$TMP/plain-folder"}},
        BadInput{"DeviceAsBundle", {"params", "/dev/null"}},
        // Damaged state files.
        BadInput{"EmptyStateFile", {"params", "$BUNDLE", "--state-in", "$TMP/empty.vstpreset"}},
        BadInput{"StateFileCutInHalf", {"params", "$BUNDLE", "--state-in", "$TMP/cut.vstpreset"}},
        BadInput{"StateFileWhoseChunkListLiesBeyondIt",
                 {"params", "$BUNDLE", "--state-in", "$TMP/list-beyond-file.vstpreset"}},
        BadInput{"StateFileWhoseChunkListLiesBeforeIt",
                 {"params", "$BUNDLE", "--state-in", "$TMP/list-before-file.vstpreset"}},
        BadInput{"StateFileOfAnotherPlugIn",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--state-in",
                  "$TMP/other-class.vstpreset"}},
        BadInput{"FolderAsStateFile", {"params", "$BUNDLE", "--state-in", "$TMP/folder.vstpreset"}},
        // Absurd settings.
        BadInput{"SampleRateZero", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--rate", "0"}},
        BadInput{"SampleRateNegative",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--rate", "-48000"}},
        BadInput{"SampleRateNotANumber",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--rate", "nan"}},
        BadInput{"SampleRateBeyondDouble",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--rate", "1e400"}},
        BadInput{"BlockSizeNegative",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--block", "-1"}},
        BadInput{"BlockSizeOfABillion",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--block", "1e9"}},
        BadInput{"SecondsBeyondAnHour",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--seconds", "1e308"}},
        BadInput{"SongPositionBeyondAnySong",
                 {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--ppq", "1e300"}},
        BadInput{"TempoZero", {"render", "$BUNDLE", "--demo", "--out", "$TMP/o.wav", "--bpm", "0"}},
        BadInput{"NoChannels", {"save-state", "$BUNDLE", "--out", "$TMP/s.vstpreset", "--channels", "0"}},
        BadInput{"OutputInsideAFile",
                 {"render", "$BUNDLE", "--demo", "--seconds", "0.1", "--out", "$TMP/a-file/o.wav"}},
        BadInput{"StateOutputOverAFolder",
                 {"render", "$BUNDLE", "--demo", "--seconds", "0.1", "--out", "$TMP/o.wav", "--state-out",
                  "$TMP/folder.vstpreset"}}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.what); });
