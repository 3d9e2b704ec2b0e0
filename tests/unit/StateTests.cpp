/*
 * Pins down the saved state format and the restore rules with fixed cases: the exact layout of a
 * new instance's block, round trips, which blocks are refused or accepted, how root-name case,
 * partial trees, unknown children and damaged values are handled, and which parameters notify the
 * host. Refused and accepted blocks come from BlockCase lambdas that transform a valid block of
 * parameter set A, run in parameterised suites while the processor holds set B, so a block that is
 * taken shows as a change. Small helpers parse a block's text with JUCE to inspect its children
 * and their values.
 */
#include "PluginProcessor.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace shardveil_test;

namespace
{

// The order in which a new instance's tree holds its children: ascending parameter IDs.
const std::array<const char*, 10> kSortedIds{"amount", "bypass", "crush", "density", "freeze",
                                             "mix",    "output", "rate",  "seed",    "variation"};

// Defaults in the parameters' own units, not normalised, as the format test requires the saved
// text to hold them.
const std::map<std::string, double> kDefaultPlain{
    {"amount", 0.5}, {"rate", 3.0},  {"density", 0.5}, {"variation", 0.25}, {"seed", 675309.0},
    {"freeze", 0.0}, {"crush", 0.0}, {"mix", 1.0},     {"output", 0.0},     {"bypass", 0.0}};

// Parses the bytes as UTF-8; the result is null when they are not XML.
std::unique_ptr<juce::XmlElement> parseText(const std::string& text)
{
    return juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

// Child IDs of a saved block's root, in their order.
std::vector<std::string> childIds(const std::string& block)
{
    // Stays empty when the text fails to parse, so a comparison with an expected order then fails
    // visibly.
    std::vector<std::string> ids;
    if (auto xml = parseText(textOf(block)))
        for (auto* child : xml->getChildIterator())
            ids.push_back(child->getStringAttribute("id").toStdString());
    return ids;
}

// Every parameter's child in the block's text holds the given plain value.
void expectSavedValues(const std::string& block, const Values& values)
{
    // An ASSERT in this void helper only returns from it, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    const auto xml = parseText(textOf(block));
    ASSERT_NE(xml, nullptr);
    for (size_t i = 0; i < kParamIds.size(); ++i)
    {
        // Values are indexed in kParamIds order while children are looked up by ID, so the block's
        // child order does not matter here.
        const auto* child = xml->getChildByAttribute("id", kParamIds[i]);
        ASSERT_NE(child, nullptr) << kParamIds[i];
        EXPECT_FLOAT_EQ(static_cast<float>(child->getDoubleAttribute("value")), values[i]) << kParamIds[i];
    }
}

class StateTest : public ::testing::Test
{
protected:
    // Declared before the processor, so JUCE is set up before it is built and torn down after it
    // is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
};

} // namespace

TEST_F(StateTest, NewInstanceBlockHasTheSavedFormat)
{
    const auto block = save(p);
    // The block must hold the header, the declaration, the space after it and more.
    ASSERT_GT(block.size(), 9u + kXmlDeclaration.size());

    EXPECT_EQ(block.substr(0, 4), std::string("\x56\x43\x32\x21"));
    // The length counts the text only: the total size minus the 8-byte header and the final zero
    // byte.
    EXPECT_EQ(getLe32(block, 4), block.size() - 9);
    EXPECT_EQ(block.back(), '\0');

    const auto text = textOf(block);
    // The text proper stops before the final zero and stays on one line.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The declaration is followed by one space and the root, and the first child starts at once.
    const std::string head = kXmlDeclaration + " <SHARDVEIL><PARAM id=\"";
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail = "\"/></SHARDVEIL>";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Each child is written as <PARAM id="..." value="..."/>, in ascending ID order.
    size_t at = 0;
    for (const char* id : kSortedIds)
    {
        const std::string start = std::string("<PARAM id=\"") + id + "\" value=\"";
        const auto found = text.find(start, at);
        ASSERT_NE(found, std::string::npos) << id << " missing or out of order";
        at = found + start.size();
        const auto close = text.find("\"/>", at);
        ASSERT_NE(close, std::string::npos) << id;
        // A written value holds no markup or spaces, only the number.
        EXPECT_EQ(text.substr(at, close - at).find_first_of("<> "), std::string::npos) << id;
    }

    const auto xml = parseText(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "SHARDVEIL");
    EXPECT_EQ(xml->getNumAttributes(), 0);
    ASSERT_EQ(xml->getNumChildElements(), 10);
    for (int i = 0; i < 10; ++i)
    {
        const auto* child = xml->getChildElement(i);
        const auto* id = kSortedIds[(size_t)i];
        SCOPED_TRACE(id);
        EXPECT_EQ(child->getTagName(), "PARAM");
        ASSERT_EQ(child->getNumAttributes(), 2);
        EXPECT_EQ(child->getAttributeName(0), "id");
        EXPECT_EQ(child->getAttributeName(1), "value");
        EXPECT_EQ(child->getAttributeValue(0), id);
        // Compared exactly as doubles with kDefaultPlain.
        EXPECT_EQ(child->getAttributeValue(1).getDoubleValue(), kDefaultPlain.at(id))
            << "plain, not normalised";
        EXPECT_EQ(child->getNumChildElements(), 0);
    }
}

TEST_F(StateTest, SavingReplacesWhateverTheDestinationHeld)
{
    const auto fresh = save(p);
    // A destination three times too large and filled with 0xAA: the result must equal a fresh save
    // byte for byte, so saving sets both contents and size rather than appending or overwriting a
    // prefix.
    juce::MemoryBlock dest(fresh.size() * 3, false);
    dest.fillWith(0xAA);
    p.getStateInformation(dest);
    EXPECT_EQ(std::string(static_cast<const char*>(dest.getData()), dest.getSize()), fresh);
}

TEST_F(StateTest, EveryParameterComesBackFromASavedBlock)
{
    setAll(p, kSetA);
    const auto saved = plainValues(p);
    // Saved at once, before the parameter state's timer could have copied anything into the tree.
    const auto block = save(p);

    ASSERT_NO_FATAL_FAILURE(expectSavedValues(block, saved));

    setAll(p, kSetB);
    const auto other = plainValues(p);
    // Every value of set B differs from set A, so matching values after the restore can only come
    // from the block.
    for (size_t i = 0; i < kParamIds.size(); ++i)
        ASSERT_NE(other[i], saved[i]) << "the second set must differ in " << kParamIds[i];

    restore(p, block);
    EXPECT_EQ(plainValues(p), saved);
    EXPECT_EQ(save(p), block) << "a restored block is written back unchanged";
}

TEST_F(StateTest, RestoringLeavesTheShuffleStateAlone)
{
    setPlain(p, "seed", 4711.0f);
    const auto block = save(p);
    setPlain(p, "seed", 675309.0f);
    restore(p, block);
    // The block carried seed 4711, yet shuffleSeed must keep 675309 and the shuffle generator its
    // state: restoring does not reseed the shuffle.
    ASSERT_EQ(p.seedParam->load(), 4711.0f);
    EXPECT_EQ(p.shuffleSeed, 675309);
    EXPECT_EQ(p.shuffleRngState, 0x9d59f5d79bc7bd9bull);
}

//==============================================================================
namespace
{

// A block transformed from a valid block of parameter set A.
struct BlockCase
{
    std::string name;
    // Receives set A's valid block and returns the bytes to restore.
    std::function<std::string(const std::string& validBlock)> make;
    // When true the test passes a null data pointer, with size 0, since the made block is then
    // empty.
    bool passNull = false;
};

// Prints the case name, which gtest uses when it shows the parameter.
std::ostream& operator<<(std::ostream& os, const BlockCase& c)
{
    return os << c.name;
}

// Takes the block by value and overwrites its 4-byte length field at offset 4.
std::string withLength(std::string block, std::uint32_t length)
{
    putLe32(block, 4, length);
    return block;
}

std::string withText(const std::string& text)
{
    return blockFromText(text);
}

// Each case must be refused: too short, wrong magic, a length of zero or with the top bit set,
// text starting with a zero byte, text that does not parse, or a root that matches in no letter
// case.
std::vector<BlockCase> refusedBlocks()
{
    std::vector<BlockCase> cases;
    cases.push_back({"NullData", [](const std::string&) { return std::string(); }, true});
    // Every prefix from 0 to 8 bytes, all under the nine-byte minimum.
    for (size_t size = 0; size <= 8; ++size)
        cases.push_back({"Only" + std::to_string(size) + "Bytes",
                         [size](const std::string& b) { return b.substr(0, size); }});
    cases.push_back({"NineBytesEndingInTheZeroByte",
                     [](const std::string& b) { return withLength(b.substr(0, 8), 0) + '\0'; }});
    cases.push_back(
        {"MagicWithAnotherLastCharacter", [](const std::string& b) { return "VC2?" + b.substr(4); }});
    cases.push_back({"MagicInBigEndianOrder", [](const std::string& b) { return "!2CV" + b.substr(4); }});
    cases.push_back({"MagicInLowerCase", [](const std::string& b) { return "vc2!" + b.substr(4); }});
    cases.push_back({"LengthZero", [](const std::string& b) { return withLength(b, 0); }});
    cases.push_back({"LengthMinusOne", [](const std::string& b) { return withLength(b, 0xffffffffu); }});
    cases.push_back({"LengthMostNegative", [](const std::string& b) { return withLength(b, 0x80000000u); }});
    cases.push_back({"ZeroByteAtOffsetEight", [](std::string b) { return b[8] = '\0', b; }});
    cases.push_back({"LengthEndsInsideAnAttributeValue", [](const std::string& b)
                     { return withLength(b, static_cast<std::uint32_t>(textOf(b).find("value=\"") + 9)); }});
    cases.push_back({"TextCutInHalf", [](const std::string& b)
                     {
                         const auto text = textOf(b);
                         return withText(text.substr(0, text.size() / 2));
                     }});
    cases.push_back({"RootNeverClosed", [](const std::string& b)
                     { return withText(replaceAll(textOf(b), "</SHARDVEIL>", "")); }});
    cases.push_back({"ChildNeverClosed", [](const std::string& b)
                     {
                         auto text = textOf(b);
                         // Turning the first self-closing child into an open tag leaves it
                         // unclosed before the root's end tag.
                         return withText(text.replace(text.find("/>"), 2, ">"));
                     }});
    cases.push_back({"AttributeValueNeverClosed", [](const std::string& b)
                     { return withText(replaceAll(textOf(b), "\"/></SHARDVEIL>", "/></SHARDVEIL>")); }});
    cases.push_back({"CommentNeverClosed", [](const std::string& b)
                     { return withText(replaceAll(textOf(b), "<SHARDVEIL>", "<SHARDVEIL><!-- ")); }});
    cases.push_back({"DeclarationOnly", [](const std::string&) { return withText(kXmlDeclaration); }});
    cases.push_back({"PlainText", [](const std::string&) { return withText("seed=4711 mix=0.5"); }});
    cases.push_back({"OtherRootName", [](const std::string& b)
                     { return withText(replaceAll(textOf(b), "SHARDVEIL", "OTHERPLUG")); }});
    cases.push_back({"RootNameWithASuffix", [](const std::string& b)
                     { return withText(replaceAll(textOf(b), "SHARDVEIL", "SHARDVEILX")); }});
    cases.push_back({"RootNameCutShort", [](const std::string& b)
                     { return withText(replaceAll(textOf(b), "SHARDVEIL", "SHARD")); }});
    cases.push_back({"OurTreeInsideAnotherRoot", [](const std::string& b)
                     {
                         const auto text = textOf(b);
                         // Skips the declaration and the single space after it, so the saved tree
                         // can be wrapped in another root.
                         const auto body = text.substr(kXmlDeclaration.size() + 1);
                         return withText(kXmlDeclaration + " <HOST>" + body + "</HOST>");
                     }});
    cases.push_back({"ABareParamElement",
                     [](const std::string&) { return withText("<PARAM id=\"mix\" value=\"0.5\"/>"); }});
    return cases;
}

// Both fixtures share StateTest's processor; they differ only in the case list they run.
class RefusedState : public StateTest, public ::testing::WithParamInterface<BlockCase>
{
};

class AcceptedState : public StateTest, public ::testing::WithParamInterface<BlockCase>
{
};

} // namespace

TEST_P(RefusedState, LeavesEveryParameterAndTheTreeUnchanged)
{
    // Set A's block is transformed while set B is live, so a block wrongly taken would move values
    // towards A.
    setAll(p, kSetA);
    const auto validA = save(p);
    setAll(p, kSetB);
    const auto before = plainValues(p);
    const auto treeBefore = save(p);

    const auto block = GetParam().make(validA);
    // NullData passes a null pointer, every other case the made bytes.
    p.setStateInformation(GetParam().passNull ? nullptr : block.data(), static_cast<int>(block.size()));

    EXPECT_EQ(plainValues(p), before);
    // The tree must stay unchanged too, checked through a byte-identical save.
    EXPECT_EQ(save(p), treeBefore);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RefusedState, ::testing::ValuesIn(refusedBlocks()), CaseName{});

TEST_P(AcceptedState, RestoresEveryParameter)
{
    setAll(p, kSetA);
    const auto expected = plainValues(p);
    const auto validA = save(p);
    setAll(p, kSetB);

    restore(p, GetParam().make(validA));

    EXPECT_EQ(plainValues(p), expected);
}

// Accepted variants: a length past the data, clipped to what is there; 0x7fffffff, the largest
// allowed length; no final zero; trailing data after the zero; a lower-case root; no declaration;
// and JUCE's indented rewrite.
INSTANTIATE_TEST_SUITE_P(
    Blocks, AcceptedState,
    ::testing::Values(
        BlockCase{"AsSaved", [](const std::string& b) { return b; }},
        BlockCase{"LengthBeyondTheData",
                  [](const std::string& b) { return withLength(b, getLe32(b, 4) + 1000); }},
        BlockCase{"LengthAtItsLargestValue", [](const std::string& b) { return withLength(b, 0x7fffffffu); }},
        BlockCase{"WithoutTheFinalZeroByte", [](const std::string& b) { return b.substr(0, b.size() - 1); }},
        BlockCase{"LengthBeyondTheDataWithoutTheFinalZeroByte", [](const std::string& b)
                  { return withLength(b.substr(0, b.size() - 1), getLe32(b, 4) + 7); }},
        BlockCase{"FollowedByAnotherBlock",
                  [](const std::string& b) { return b + std::string(8, '\0') + "<junk/>JUCEPrivateData"; }},
        BlockCase{"RootInLowerCase", [](const std::string& b)
                  { return withText(replaceAll(textOf(b), "SHARDVEIL", "shardveil")); }},
        BlockCase{"WithoutTheDeclaration", [](const std::string& b)
                  { return withText(textOf(b).substr(kXmlDeclaration.size() + 1)); }},
        BlockCase{"IndentedOverSeveralLines",
                  [](const std::string& b)
                  {
                      const auto xml = parseText(textOf(b));
                      // toString adds its own declaration and line breaks.
                      return withText(xml->toString().toStdString());
                  }}),
    CaseName{});

//==============================================================================
TEST_F(StateTest, RootInAnotherLetterCaseIsAcceptedAndWrittenBackInThatCase)
{
    setAll(p, kSetA);
    const auto valuesA = plainValues(p);
    const auto validA = save(p);
    setAll(p, kSetB);
    const auto valuesB = plainValues(p);
    const auto validB = save(p);

    // The spelling differs from the saved root only in case, so the block is accepted.
    restore(p, withText(replaceAll(textOf(validA), "SHARDVEIL", "ShardVeil")));
    EXPECT_EQ(plainValues(p), valuesA);
    const auto text = textOf(save(p));
    // The size plus 12 covers the space and the 11 characters of <ShardVeil>: the save keeps the
    // spelling it read.
    EXPECT_EQ(text.substr(0, kXmlDeclaration.size() + 12), kXmlDeclaration + " <ShardVeil>");
    EXPECT_NE(text.find("</ShardVeil>"), std::string::npos);
    EXPECT_EQ(text.find("SHARDVEIL"), std::string::npos);

    // Later restores still compare without regard to case, against the new spelling.
    const auto beforeForeign = plainValues(p);
    // A root named Other matches in no case and is refused.
    restore(p, withText(replaceAll(textOf(validB), "SHARDVEIL", "Other")));
    EXPECT_EQ(plainValues(p), beforeForeign);
    // validB's upper-case root matches ShardVeil ignoring case, and its spelling then becomes the
    // saved one again.
    restore(p, validB);
    EXPECT_EQ(plainValues(p), valuesB);
    EXPECT_EQ(textOf(save(p)).substr(kXmlDeclaration.size() + 1, 11), "<SHARDVEIL>");
}

TEST_F(StateTest, PartialBlockSetsOnlyWhatItHoldsAndTheMissingChildrenFollowInIdOrder)
{
    setAll(p, kSetB);
    const auto before = plainValues(p);

    restore(p,
            withText(kXmlDeclaration + " <SHARDVEIL><PARAM id=\"seed\" value=\"4711.0\"/>"
                                       "<PARAM id=\"mix\" value=\"0.5\"/><PARAM id=\"crush\"/></SHARDVEIL>"));

    auto expected = before;
    expected[4] = 4711.0f; // seed
    expected[7] = 0.5f;    // mix
    expected[6] = 0.0f;    // crush: a child without a value gives the default
    EXPECT_EQ(plainValues(p), expected);

    const auto block = save(p);
    // Children read from the block keep their order and come first; the seven it lacked follow in
    // ascending ID order.
    const std::vector<std::string> order{"seed",    "mix",    "crush",  "amount", "bypass",
                                         "density", "freeze", "output", "rate",   "variation"};
    EXPECT_EQ(childIds(block), order);
    ASSERT_NO_FATAL_FAILURE(expectSavedValues(block, expected));
}

TEST_F(StateTest, UnknownChildrenAndAttributesChangeNothingAndAreWrittenBack)
{
    setAll(p, kSetB);
    auto expected = plainValues(p);

    // Every parameter present, plus strangers: an unknown ID, an ID in another letter case, an element of
    // another type, and attributes nobody reads.
    auto text = textOf(save(p));
    // version is an attribute nobody reads, wobble an ID the processor does not know.
    text = replaceAll(text, "<SHARDVEIL>", "<SHARDVEIL version=\"7\"><PARAM id=\"wobble\" value=\"3\"/>");
    text = replaceAll(text, "<PARAM id=\"mix\" value=\"0.25\"/>",
                      "<PARAM id=\"mix\" value=\"0.5\" note=\"kept\"/>");
    // MIX differs from mix only in case; its 0.0 must not override the 0.5 set above.
    text = replaceAll(text, "</SHARDVEIL>", "<EXTRA a=\"1\"/><PARAM id=\"MIX\" value=\"0.0\"/></SHARDVEIL>");
    // Confirms the mix child was found and edited, since the later check of mix depends on it.
    ASSERT_NE(text.find("note=\"kept\""), std::string::npos);
    restore(p, withText(text));

    expected[7] = 0.5f; // mix, which shows that the block was taken
    EXPECT_EQ(plainValues(p), expected);
    EXPECT_EQ(textOf(save(p)), text) << "strangers are written back where they were read";
}

namespace
{

struct DamagedValueCase
{
    std::string name;
    std::string from; // a child of the block of parameter set A ...
    std::string to;   // ... and what it becomes
};

std::ostream& operator<<(std::ostream& os, const DamagedValueCase& c)
{
    return os << c.name;
}

class DamagedValueState : public StateTest, public ::testing::WithParamInterface<DamagedValueCase>
{
};

} // namespace

// A damaged value must neither put a parameter outside its range nor leave the tree saying something other
// than the parameter holds, or the project's next save and load changes the sound.
TEST_P(DamagedValueState, LeavesEveryParameterInRangeAndTheNextSaveRestoresIt)
{
    setAll(p, kSetA);
    auto text = textOf(save(p));
    const auto& c = GetParam();
    // Stops at once when the text to damage is absent, as replaceAll would then leave the block
    // intact and test nothing.
    ASSERT_NE(text.find(c.from), std::string::npos) << c.from;
    text = replaceAll(text, c.from, c.to);
    setAll(p, kSetB);

    restore(p, withText(text));

    for (size_t i = 0; i < kParamIds.size(); ++i)
    {
        const float v = plainValues(p)[i];
        const auto& range = p.apvts.getParameter(kParamIds[i])->getNormalisableRange();
        EXPECT_TRUE(std::isfinite(v) && v >= range.start && v <= range.end) << kParamIds[i] << " holds " << v;
    }
    // A second save and restore, starting again from set B, checks that the tree agrees with the
    // live values left by the damaged restore.
    const auto live = plainValues(p);
    const auto next = save(p);
    setAll(p, kSetB);
    restore(p, next);
    const auto reloaded = plainValues(p);
    for (size_t i = 0; i < kParamIds.size(); ++i)
        EXPECT_TRUE(reloaded[i] == live[i] || (std::isnan(reloaded[i]) && std::isnan(live[i])))
            << kParamIds[i] << " held " << live[i] << " but reloads as " << reloaded[i];
}

// Non-numbers, infinities, a value far above the seed's range, a word, a byte that is not UTF-8,
// and a duplicated attribute.
INSTANTIATE_TEST_SUITE_P(
    Values, DamagedValueState,
    ::testing::Values(
        DamagedValueCase{"NotANumber", "id=\"variation\" value=\"0.0625\"", "id=\"variation\" value=\"nan\""},
        DamagedValueCase{"NegativeNotANumber", "id=\"mix\" value=\"0.5\"", "id=\"mix\" value=\"-nan\""},
        DamagedValueCase{"NotANumberInDecibels", "id=\"output\" value=\"-6.5\"",
                         "id=\"output\" value=\"NaN\""},
        DamagedValueCase{"Infinite", "id=\"mix\" value=\"0.5\"", "id=\"mix\" value=\"-inf\""},
        DamagedValueCase{"FarOutOfRange", "id=\"seed\" value=\"424242.0\"", "id=\"seed\" value=\"1e40\""},
        DamagedValueCase{"NotANumberAtAll", "id=\"crush\" value=\"0.375\"", "id=\"crush\" value=\"loud\""},
        DamagedValueCase{"InvalidUtf8", "id=\"bypass\" value=\"1.0\"", "id=\"bypass\" value=\"0.\xb7\""},
        DamagedValueCase{"ValueGivenTwice", "id=\"mix\" value=\"0.5\"",
                         "id=\"mix\" value=\"0.0\" value=\"0.75\""}),
    CaseName{});

// A lead byte that promises more bytes than the text holds must not send the reader past the end of the text
// (a sanitizer build shows such a read; any build checks that the values stay sound).
TEST_F(StateTest, TextEndingInACutMultiByteCharacterIsReadWithinItsBounds)
{
    setAll(p, kSetA);
    const auto text = textOf(save(p));
    // Ends just after the first value's opening quote, so the cut character lands inside an
    // attribute value.
    const auto inValue = text.substr(0, text.find("value=\"") + 7);
    // Five truncated multi-byte sequences after three heads, inside a value, after the text
    // without its last >, and after the whole text, each with and without the final zero: 30
    // restores.
    for (const std::string& cut : {std::string("\xe4"), std::string("\xf0\x9f"), std::string("\xc3"),
                                   std::string("\xe2\x82"), std::string("\xf4\x8f\xbf")})
        for (const auto& head : {inValue, text.substr(0, text.size() - 1), text})
            for (bool finalZero : {true, false})
            {
                auto block = withText(head + cut);
                // Without the final zero the text runs to the block's last byte, the cut sequence
                // itself.
                if (!finalZero)
                    block.pop_back();
                setAll(p, kSetB);
                restore(p, block);
                for (size_t i = 0; i < kParamIds.size(); ++i)
                {
                    const float v = plainValues(p)[i];
                    const auto& range = p.apvts.getParameter(kParamIds[i])->getNormalisableRange();
                    EXPECT_TRUE(std::isfinite(v) && v >= range.start && v <= range.end)
                        << kParamIds[i] << " holds " << v;
                }
            }
}

TEST_F(StateTest, RestoringNotifiesTheHostOfChangedParametersOnly)
{
    // Records the index of each parameter that reports a value change.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        std::vector<int> changed;
        void parameterValueChanged(int index, float) override { changed.push_back(index); }
        void parameterGestureChanged(int, bool) override {}
    } counter;

    setAll(p, kSetA);
    setPlain(p, "mix", 0.25f);
    setPlain(p, "seed", 99.0f);
    const auto block = save(p);
    // Back to set A, so the block differs from the live values only in mix and seed.
    setAll(p, kSetA);

    // Listeners are attached only around the restore, so the setup calls above are not counted.
    for (auto* prm : p.getParameters())
        prm->addListener(&counter);
    restore(p, block);
    for (auto* prm : p.getParameters())
        prm->removeListener(&counter);

    // Sorted, since only which indices changed is checked, not in what order.
    std::sort(counter.changed.begin(), counter.changed.end());
    EXPECT_EQ(counter.changed, (std::vector<int>{4, 7})); // seed and mix
    EXPECT_EQ(p.apvts.getRawParameterValue("mix")->load(), 0.25f);
    EXPECT_EQ(p.seedParam->load(), 99.0f);
}
