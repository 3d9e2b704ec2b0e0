// What a VST3 host sees of the built bundle: its factory, its parameters and the bus layouts it takes.

#include "E2eSupport.h"

#include <array>
#include <cstring>

using namespace shardveil_e2e;
using shardveil::host::ClassId;

namespace
{

// Builds a 16-byte class ID from an eight-byte head that differs per class, followed by the same
// eight ASCII bytes of "OrlmShvl" for both classes. The array parameter makes the head exactly
// eight bytes long.
ClassId classIdOf(std::array<std::uint8_t, 8> head)
{
    ClassId id{};
    std::memcpy(id.data(), head.data(), 8);
    std::memcpy(id.data() + 8, "OrlmShvl", 8);
    return id;
}

// The VST3 ID JUCE gives a parameter: h = h * 31 + c over the ID string, top bit cleared.
std::uint32_t expectedVstId(const char* id)
{
    std::uint32_t h = 0;
    for (const char* c = id; *c != 0; ++c)
        h = h * 31u + static_cast<unsigned char>(*c);
    // Clearing bit 31 keeps the result below 2^31. Long IDs wrap modulo 2^32 before the mask,
    // since the sum is unsigned.
    return h & 0x7fffffffu;
}

} // namespace

TEST(Factory, OffersTheComponentThenTheControllerUnderThePluginsIdentity)
{
    juce::String error;
    const auto module = shardveil::host::Vst3Module::open(bundleFile(), error);
    // A null module stops the test here with the loader's message, so nothing below runs on it.
    ASSERT_NE(module, nullptr) << error;
    const auto& factory = module->info();

    EXPECT_EQ(factory.vendor, "Orlumin");
    EXPECT_EQ(factory.url, SHARDVEIL_EXPECTED_URL);
    EXPECT_EQ(factory.email, "");
    EXPECT_EQ(factory.flags, 16);
    EXPECT_EQ(factory.interfaceVersion, 3);

    struct Expected
    {
        const char* category;
        ClassId classId;
    };
    const Expected expected[] = {
        {"Audio Module Class", classIdOf({0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB})},
        {"Component Controller Class", classIdOf({0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD})},
    };

    // Order matters: index 0 must be the processor component and index 1 its edit controller, and
    // each has its own class ID head.
    ASSERT_EQ(factory.classes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].category);
        const auto& c = factory.classes[i];
        EXPECT_EQ(c.category, expected[i].category);
        EXPECT_EQ(c.name, "Shardveil");
        EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(c.classFlags, 0u);
        EXPECT_EQ(c.subCategories, juce::StringArray("Fx"));
        EXPECT_EQ(c.vendor, "Orlumin");
        EXPECT_EQ(c.version, "1.0.0");
        // Both classes must report the same SDK version string that the host support code returns.
        EXPECT_EQ(c.sdkVersion, shardveil::host::hostSdkVersion());
        EXPECT_EQ(shardveil::host::classIdToHex(c.classId),
                  shardveil::host::classIdToHex(expected[i].classId));

        // The same identity again as UTF-16 text.
        ASSERT_TRUE(c.hasUnicodeInfo);
        // Each UTF-16 field must match its ASCII counterpart exactly, so the two views of one
        // class cannot disagree.
        EXPECT_EQ(c.unicodeName, c.name);
        EXPECT_EQ(c.unicodeVendor, c.vendor);
        EXPECT_EQ(c.unicodeVersion, c.version);
        EXPECT_EQ(c.unicodeSdkVersion, c.sdkVersion);
        EXPECT_EQ(c.unicodeSubCategories, c.subCategories);
    }
}

TEST_F(PluginTest, HostSeesTheTenParametersInOrderThenTheClientsBypassSwitch)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;      // normalised
        const char* defaultText; // null: not checked
    };
    // Defaults are normalised. Seed's (675309 − 1) / 999999 ≈ 0.67531 puts 675309 on a 1 to
    // 1000000 line, and output's 24 / 36 ≈ 0.6667 is the point that must read "0.0 dB". Bypass
    // here is the plug-in's own parameter.
    const Expected expected[] = {
        {"amount", "Amount", 0.5f, nullptr},
        {"rate", "Rate", 0.5f, "1/16"},
        {"density", "Density", 0.5f, nullptr},
        {"variation", "Variation", 0.25f, nullptr},
        {"seed", "Seed", (675309.0f - 1.0f) / 999999.0f, "675309"},
        {"freeze", "Freeze", 0.0f, nullptr},
        {"crush", "Crush", 0.0f, nullptr},
        {"mix", "Mix", 1.0f, "100 %"},
        {"output", "Output", 24.0f / 36.0f, "0.0 dB"},
        {"bypass", "Bypass", 0.0f, nullptr},
    };

    const auto params = host->parameters();
    // The plug-in's ten parameters come first, then one more at the end: the host bypass that the
    // client adds, checked separately below.
    ASSERT_EQ(params.size(), std::size(expected) + 1);

    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].id);
        const auto& p = params[i];
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.vstId, expectedVstId(expected[i].id));
        EXPECT_NEAR(p.defaultValue, expected[i].defaultValue, 1e-5f);
        // A freshly loaded instance must still sit at each default, within 1e-6.
        EXPECT_NEAR(p.value, p.defaultValue, 1e-6f);
        if (expected[i].defaultText != nullptr)
        {
            EXPECT_EQ(p.defaultText, expected[i].defaultText);
        }
        // Even the plug-in's own "bypass" must not be flagged as the host bypass; only the
        // appended parameter is.
        EXPECT_FALSE(p.isHostBypass);
    }
    EXPECT_EQ(params[7].vstId, 108124u); // "mix" worked by hand: (109 * 31 + 105) * 31 + 120

    const auto& byps = params.back();
    EXPECT_EQ(byps.name, "Bypass");
    // This ID is the fixed value 0x62797073, not the hash of its ID. Its decimal form, 1652125811,
    // is one of the keys accepted in the next test.
    EXPECT_EQ(byps.vstId, 0x62797073u);
    EXPECT_EQ(byps.defaultValue, 0.0f);
    EXPECT_TRUE(byps.isHostBypass);
}

TEST_F(PluginTest, ParameterKeysReachTheParameterAHostWouldName)
{
    struct Case
    {
        const char* key;
        int index; // -1: refused
    };
    // A key may be an ID, a display name, a decimal VST ID or a hex VST ID. "1652125811" is
    // 0x62797073, the host bypass, and "0x0001a65c" is 108124, the ID of "mix". "Bypass" is the
    // name of both index 9 and index 10, and it must be refused with a message, like an unknown or
    // empty key.
    const Case cases[] = {
        {"amount", 0}, {"seed", 4},      {"bypass", 9},  {"byps", 10}, {"1652125811", 10}, {"0x0001a65c", 7},
        {"mix", 7},    {"Variation", 3}, {"Bypass", -1}, {"nope", -1}, {"", -1},
    };

    // Found parameters are compared by pointer against the instance's own list, so the host's
    // order must match the instance's.
    const auto& params = host->instance().getParameters();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        juce::String error;
        auto* found = host->findParameter(c.key, error);
        if (c.index < 0)
        {
            EXPECT_EQ(found, nullptr);
            EXPECT_TRUE(error.isNotEmpty());
        }
        else
        {
            EXPECT_EQ(found, params[c.index]) << error;
        }
    }
}

TEST_F(PluginTest, TextValuesGoThroughThePluginsOwnConversion)
{
    struct Case
    {
        const char* key;
        const char* text;
        const char* shownAfter; // null: refused
    };
    // Cases run in order on one instance, so a refused case must leave what the last accepted case
    // set. "1/3" and "7" must keep rate at "1/4", "maybe" keeps freeze at "On", and "abc" keeps
    // seed at "42". Accepted text reads back in the plug-in's form, so "-6" shows as "-6.0 dB".
    const Case cases[] = {
        {"rate", "1/64", "1/64"},     {"rate", "1/16t", "1/16T"},  {"rate", "0", "1/4"},
        {"freeze", "On", "On"},       {"freeze", "1", "On"},       {"byps", "on", "On"},
        {"seed", "42", "42"},         {"output", "-6", "-6.0 dB"}, {"output", "-6 dB", "-6.0 dB"},
        {"mix", "50 %", "50 %"},      {"rate", "1/3", nullptr},    {"rate", "7", nullptr},
        {"freeze", "maybe", nullptr}, {"seed", "abc", nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.key) + "=" + c.text);
        // Read before each attempt, so a refused text is checked against the value the parameter
        // had just then.
        const auto before = host->getParameterText(c.key);
        const auto result = host->setParameterText(c.key, c.text);
        if (c.shownAfter == nullptr)
        {
            EXPECT_TRUE(result.failed());
            EXPECT_EQ(host->getParameterText(c.key), before);
        }
        else
        {
            EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ(host->getParameterText(c.key), c.shownAfter);
        }
    }
}

TEST_F(PluginTest, TakesMonoAndStereoAlikeOnBothSidesOnly)
{
    struct Case
    {
        int in, out;
        bool accepted;
    };
    // Only matching input and output counts of one or two channels are accepted; one in with two
    // out, and two in with one out, are refused.
    for (const auto& c : {Case{1, 1, true}, Case{2, 2, true}, Case{1, 2, false}, Case{2, 1, false}})
    {
        SCOPED_TRACE(juce::String(c.in) + " in, " + juce::String(c.out) + " out");
        EXPECT_EQ(host->supportsLayout(c.in, c.out), c.accepted);
    }
}

TEST_F(PluginTest, WithTheHostBypassOnAudioPassesUnchangedInMonoAndStereo)
{
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        // Channels are set before prepare. The release at the end of each pass lets the next pass
        // change them.
        ASSERT_TRUE(host->setChannels(channels).wasOk());
        ASSERT_EQ(host->getChannels(), channels);
        // The host bypass is switched on through its key "byps" before any audio runs.
        ASSERT_TRUE(host->setParameterText("byps", "On").wasOk());
        host->prepare(44100.0, 256);

        const auto input = shardveil::host::makeDemoLoop(44100.0, channels, 1.0);
        auto audio = input;
        host->process(audio, 100); // blocks smaller than the prepared size, and a short last one

        // Bypass must be bit-exact: every sample of every channel equals the input, with no
        // tolerance.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ(audio.getSample(ch, i), input.getSample(ch, i))
                    << "channel " << ch << " sample " << i;
        host->release();
    }
}
