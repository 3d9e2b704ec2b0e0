/*
 * Checks the processor's parameter tree: each parameter's default, class, flags, ranges and value
 * text, how typed text is read, how values snap to steps, that whole-number parameters survive the
 * normalised form, and that the rate tables line up with the rate choices. ParameterLayoutTest
 * gives each test a fresh processor inside a JUCE GUI initialiser, with helpers to look up a
 * parameter by id and read its plain value.
 */
#include "PluginProcessor.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace shardveil_test;

namespace
{

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // A missing id is reported with the id before the returned reference is used.
    juce::RangedAudioParameter& param(const char* id)
    {
        auto* found = p.apvts.getParameter(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    // Reads the plain value from the tree's raw atomic, not the normalised value a host sees.
    float plain(const char* id) { return p.apvts.getRawParameterValue(id)->load(); }

    // Declared before p, so JUCE is initialised before the processor is constructed and shut down
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
};

enum class Kind
{
    floating,
    choice,
    integer,
    boolean
};

struct DefaultCase
{
    const char* id;
    Kind kind;
    float plainDefault;
    float normalisedDefault;
    const char* text; // nullptr: not checked
};

// Normalised defaults follow from each range: seed (675309 - 1) / (1000000 - 1), output (0 + 24) /
// 36, rate 3 of 6 choices.
const DefaultCase kDefaults[] = {
    {"amount", Kind::floating, 0.5f, 0.5f, "0.5000"},
    {"rate", Kind::choice, 3.0f, 0.5f, "1/16"},
    {"density", Kind::floating, 0.5f, 0.5f, "0.5000"},
    {"variation", Kind::floating, 0.25f, 0.25f, "0.2500"},
    {"seed", Kind::integer, 675309.0f, 675308.0f / 999999.0f, "675309"},
    {"freeze", Kind::boolean, 0.0f, 0.0f, nullptr},
    {"crush", Kind::floating, 0.0f, 0.0f, "0.0000"},
    {"mix", Kind::floating, 1.0f, 1.0f, "100 %"},
    {"output", Kind::floating, 0.0f, 24.0f / 36.0f, "0.0 dB"},
    {"bypass", Kind::boolean, 0.0f, 0.0f, nullptr},
};

} // namespace

TEST_F(ParameterLayoutTest, NewInstanceHoldsEveryDefaultWithTheClassAndFlagsOfItsKind)
{
    for (const auto& c : kDefaults)
    {
        SCOPED_TRACE(c.id);
        auto& prm = param(c.id);
        // Exact comparison: the defaults are whole numbers or exact binary fractions.
        EXPECT_EQ(plain(c.id), c.plainDefault);
        EXPECT_FLOAT_EQ(prm.getValue(), c.normalisedDefault);
        EXPECT_FLOAT_EQ(prm.getDefaultValue(), c.normalisedDefault);
        if (c.text != nullptr)
        {
            EXPECT_EQ(prm.getCurrentValueAsText(), c.text);
        }

        const bool isFloat = dynamic_cast<juce::AudioParameterFloat*>(&prm) != nullptr;
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*>(&prm) != nullptr;
        const bool isInt = dynamic_cast<juce::AudioParameterInt*>(&prm) != nullptr;
        const bool isBool = dynamic_cast<juce::AudioParameterBool*>(&prm) != nullptr;
        EXPECT_EQ(isFloat, c.kind == Kind::floating);
        EXPECT_EQ(isChoice, c.kind == Kind::choice);
        EXPECT_EQ(isInt, c.kind == Kind::integer);
        EXPECT_EQ(isBool, c.kind == Kind::boolean);

        // Discreteness and the switch flag come with the class; floats and the integer are not discrete.
        EXPECT_EQ(prm.isDiscrete(), c.kind == Kind::choice || c.kind == Kind::boolean);
        EXPECT_EQ(prm.isBoolean(), c.kind == Kind::boolean);

        // Framework default attributes for all ten.
        EXPECT_EQ(prm.getLabel(), "");
        EXPECT_EQ(prm.getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE(prm.isAutomatable());
        EXPECT_FALSE(prm.isMetaParameter());
        EXPECT_FALSE(prm.isOrientationInverted());
    }
}

TEST_F(ParameterLayoutTest, FloatRangesAreLinearWithTheirOwnSteps)
{
    struct RangeCase
    {
        const char* id;
        float start, end, interval;
    };
    // The unit-range floats step by 0.0001, not by the framework's usual 0.01.
    const RangeCase cases[] = {{"amount", 0.0f, 1.0f, 0.0001f},    {"density", 0.0f, 1.0f, 0.0001f},
                               {"variation", 0.0f, 1.0f, 0.0001f}, {"crush", 0.0f, 1.0f, 0.0001f},
                               {"mix", 0.0f, 1.0f, 0.0001f},       {"output", -24.0f, 12.0f, 0.01f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto& range = param(c.id).getNormalisableRange();
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.end);
        EXPECT_EQ(range.interval, c.interval);
        EXPECT_EQ(range.skew, 1.0f);
        EXPECT_FALSE(range.symmetricSkew);
    }
    // Seed and rate are checked only for their ends: seed spans 1 to 1000000, rate one index per
    // choice from 0 to 6.
    const auto& seedRange = param("seed").getNormalisableRange();
    EXPECT_EQ(seedRange.start, 1.0f);
    EXPECT_EQ(seedRange.end, 1000000.0f);
    const auto& rateRange = param("rate").getNormalisableRange();
    EXPECT_EQ(rateRange.start, 0.0f);
    EXPECT_EQ(rateRange.end, 6.0f);
}

TEST_F(ParameterLayoutTest, ValueTextsOfMixAndOutputAreWholeWhateverTheMaximumLength)
{
    struct TextCase
    {
        const char* id;
        float plainValue;
        int maxLength;
        const char* text;
    };
    const TextCase cases[] = {
        {"mix", 0.0f, 0, "0 %"},
        {"mix", 0.5f, 0, "50 %"},
        {"mix", 1.0f, 0, "100 %"},
        {"mix", 0.125f, 0, "12 %"}, // 12.5 goes to the even neighbour
        {"mix", 1.0f, 2, "100 %"},
        {"mix", 0.5f, 1, "50 %"},
        {"output", -24.0f, 0, "-24.0 dB"},
        {"output", 0.0f, 0, "0.0 dB"},
        {"output", 12.0f, 0, "12.0 dB"},
        {"output", -0.04f, 0, "-0.0 dB"}, // the sign stays when the digits round to zero
        {"output", -3.25f, 0, "-3.2 dB"}, // an exact binary half goes to the even digit
        {"output", 3.75f, 0, "3.8 dB"},
        {"output", 6.5f, 0, "6.5 dB"}, // never a plus sign
        {"output", -24.0f, 3, "-24.0 dB"},
        {"output", 12.0f, 1, "12.0 dB"},
    };
    for (const auto& c : cases)
    {
        auto& prm = param(c.id);
        EXPECT_EQ(prm.getText(prm.convertTo0to1(c.plainValue), c.maxLength), c.text)
            << c.id << " at " << c.plainValue << ", maximum length " << c.maxLength;
    }
}

TEST_F(ParameterLayoutTest, UnitRangeFloatsShowFourDecimalsByDefault)
{
    for (const char* id : {"amount", "density", "variation", "crush"})
    {
        auto& prm = param(id);
        // 0.1235 is already on the 0.0001 grid, so this checks formatting, not snapping.
        EXPECT_EQ(prm.getText(prm.convertTo0to1(0.1235f), 0), "0.1235") << id;
        EXPECT_EQ(prm.getText(prm.convertTo0to1(1.0f), 0), "1.0000") << id;
    }
}

TEST_F(ParameterLayoutTest, TypedTextIsReadClampedAndSnapped)
{
    struct TypedCase
    {
        const char* id;
        const char* text;
        float plainValue;
    };
    const TypedCase cases[] = {
        {"mix", "50 %", 0.5f},      {"mix", "12.5 %", 0.125f}, {"mix", "150", 1.0f},
        {"mix", "abc", 0.0f},       {"mix", "-20", 0.0f},      {"output", "-6 dB", -6.0f},
        {"output", "20", 12.0f},    {"output", "-30", -24.0f}, {"output", "abc", 0.0f},
        {"seed", "0", 1.0f},        {"seed", "-5", 1.0f},      {"seed", "1", 1.0f},
        {"seed", "1000000", 1e6f},  {"seed", "2000000", 1e6f}, {"seed", "4711", 4711.0f},
        {"rate", "1/8T", 2.0f},     {"rate", "1/64", 6.0f},    {"amount", "0.12346", 0.1235f},
        {"density", "0.25", 0.25f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " typed \"" + c.text + "\"");
        // Start away from the expected value, so that a text that is ignored shows.
        setAll(p, kSetA);
        if (plain(c.id) == c.plainValue)
            setAll(p, kSetB);
        auto& prm = param(c.id);
        prm.setValueNotifyingHost(prm.getValueForText(c.text));
        EXPECT_FLOAT_EQ(plain(c.id), c.plainValue);
    }
}

TEST_F(ParameterLayoutTest, FloatsNeverHoldAValueBetweenTwoSteps)
{
    struct SnapCase
    {
        const char* id;
        float set;
        float held;
    };
    // Each pair sits just either side of a step midpoint, so each rounds to its nearest step;
    // crush 1.5 is first clamped to the range end.
    const SnapCase cases[] = {{"amount", 0.12346f, 0.1235f}, {"amount", 0.12344f, 0.1234f},
                              {"mix", 0.99996f, 1.0f},       {"density", 0.00004f, 0.0f},
                              {"output", -3.254f, -3.25f},   {"output", -3.256f, -3.26f},
                              {"output", 11.996f, 12.0f},    {"crush", 1.5f, 1.0f}};
    for (const auto& c : cases)
    {
        setPlain(p, c.id, c.set);
        EXPECT_FLOAT_EQ(plain(c.id), c.held) << c.id << " set to " << c.set;
    }
}

TEST_F(ParameterLayoutTest, WholeSeedsAndRateIndicesSurviveTheNormalisedForm)
{
    // Hosts carry values as 32-bit normalised floats; the whole-number parameters must come back exact.
    auto& seed = param("seed");
    // Every 9973rd seed from 1, about a hundred values spread over the range; ASSERT stops at the
    // first one that does not come back exact.
    for (int s = 1; s <= 1000000; s += 9973)
    {
        seed.setValueNotifyingHost(seed.convertTo0to1(static_cast<float>(s)));
        ASSERT_EQ(plain("seed"), static_cast<float>(s));
    }
    // The ends of the range and their neighbours, where rounding in the normalised form would show
    // first.
    for (int s : {1, 2, 999999, 1000000})
    {
        seed.setValueNotifyingHost(seed.convertTo0to1(static_cast<float>(s)));
        EXPECT_EQ(plain("seed"), static_cast<float>(s));
    }
    for (float below : {0.0f, -1.0f, -1000.0f})
    {
        // Setting 500 first ensures the clamp is observed rather than a value left from before.
        setPlain(p, "seed", 500.0f);
        setPlain(p, "seed", below);
        EXPECT_EQ(plain("seed"), 1.0f) << "seed set to " << below;
    }
    auto& rate = param("rate");
    // Each index must also show the choice name at that position in kRateChoices.
    for (int i = 0; i < 7; ++i)
    {
        rate.setValueNotifyingHost(rate.convertTo0to1(static_cast<float>(i)));
        EXPECT_EQ(plain("rate"), static_cast<float>(i));
        EXPECT_EQ(rate.getCurrentValueAsText(), kRateChoices[(size_t)i]);
    }
}

TEST_F(ParameterLayoutTest, RateChoicesAreTheTableInOrder)
{
    auto* rate = dynamic_cast<juce::AudioParameterChoice*>(&param("rate"));
    ASSERT_NE(rate, nullptr);
    // The count must match first, so the loop below cannot index past the table.
    ASSERT_EQ(rate->choices.size(), static_cast<int>(kRateChoices.size()));
    for (int i = 0; i < rate->choices.size(); ++i)
        EXPECT_EQ(rate->choices[i], kRateChoices[(size_t)i]);
}

TEST(RateTables, NamesAndSliceLengthsPerIndexWithAQuarterBeatOutsideTheTable)
{
    struct RateCase
    {
        int index;
        const char* name;
        double beats;
    };
    const RateCase cases[] = {{0, "1/4", 1.0},    {1, "1/8", 0.5},         {2, "1/8T", 1.0 / 3.0},
                              {3, "1/16", 0.25},  {4, "1/16T", 1.0 / 6.0}, {5, "1/32", 0.125},
                              {6, "1/64", 0.0625}};
    ASSERT_EQ(kRateChoices.size(), 7u);
    ASSERT_EQ(kRateBeats.size(), 7u);
    for (const auto& c : cases)
    {
        EXPECT_STREQ(kRateChoices[(size_t)c.index], c.name);
        // Exact in double precision: the triplets are 1/3 and 1/6, not a rounded decimal.
        EXPECT_EQ(kRateBeats[(size_t)c.index], c.beats) << c.name;
        EXPECT_EQ(rateBeatsFor(c.index), c.beats) << c.name;
    }
    // Includes both integer extremes and negatives, so no index outside 0 to 6 reaches the table.
    for (int outside : {7, 8, 100, INT_MAX, -1, -7, INT_MIN})
        EXPECT_EQ(rateBeatsFor(outside), 0.25) << "index " << outside;
}
