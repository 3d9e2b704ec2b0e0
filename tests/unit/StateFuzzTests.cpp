/*
 * Fuzzes the processor's state restore with 20000 hostile blocks drawn from one fixed seed, and
 * judges each against a verdict worked out independently from the bytes. feedHostileBlocks builds
 * each input as random garbage or as one of the base blocks from validBlocks put through one to
 * three mutations. It then randomises every parameter, computes the expected verdict before
 * calling setStateInformation, and hands an Input to a per-test check. The first test requires
 * refused blocks to change nothing; the second requires accepted or unclear ones to leave values
 * in range, to survive a save and restore, and to produce bounded audio. Both tests see the same
 * inputs, because no check draws from the stream.
 */
#include "PluginProcessor.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

using namespace shardveil_test;

namespace
{

// Every random choice in the file flows from this one value, so the seed and input number printed
// by replay identify a block exactly.
constexpr std::uint64_t kFuzzSeed = 0x5eedf00dc0ffee01ull;
// Also the scale for the first test's bounds on the refused count, which are 4000 and 16000.
constexpr int kInputs = 20000;

// A fixed, platform-independent stream, so that a failing input can be replayed from the seed alone.
struct Stream
{
    // The only state; each next() call advances it, so the order of calls fixes every later value.
    std::uint64_t state;

    std::uint64_t next()
    {
        // Steps the counter by a fixed odd constant, then scrambles the sum with xor-shifts and
        // multiplies, so consecutive outputs look unrelated even though the state only increments.
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Reduces modulo n and returns 0 for n == 0 instead of dividing by zero; callers that index
    // with the result still check for emptiness, since 0 is no valid index then.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
    // True for percent values out of 100 on average; chance(0) is never true and chance(100)
    // always is.
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    // Keeps the top 24 bits and divides by 2^24, giving a float in [0, 1) exactly, since a float
    // holds 24 significant bits; all bits set gives 16777215/16777216, just under 1.
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }
    // Picks an element by index; the array size comes from the template, so the token tables need
    // no separate counts.
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }
};

// Renders a block for a failure message: its size, then at most its first 600 bytes, with
// printable ASCII kept and everything else, the backslash included, written as \xNN, so the
// printout is unambiguous.
std::string escaped(const std::string& block)
{
    std::ostringstream out;
    out << block.size() << " bytes: ";
    for (size_t i = 0; i < std::min<size_t>(block.size(), 600); ++i)
    {
        const auto c = static_cast<unsigned char>(block[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\')
            out << static_cast<char>(c);
        else
        {
            static const char* hex = "0123456789abcdef";
            // High nibble, then low nibble; a byte of value 10 prints as \x0a.
            out << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    return out.str();
}

// Strict UTF-8: no stray continuation byte, no cut or overlong sequence, no surrogate, nothing above
// U+10FFFF.
bool isWellFormedUtf8(const char* s, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // len is the sequence length the lead byte announces and least the smallest code point
        // that needs that many bytes; stray continuation bytes and lead bytes from 0xF8 up fall to
        // the final else.
        size_t len = 0;
        std::uint32_t least = 0;
        if ((c & 0xe0u) == 0xc0u)
            len = 2, least = 0x80;
        else if ((c & 0xf0u) == 0xe0u)
            len = 3, least = 0x800;
        else if ((c & 0xf8u) == 0xf0u)
            len = 4, least = 0x10000;
        else
            return false;
        // A sequence that would run past n is cut, and reading on would leave the buffer.
        if (i + len > n)
            return false;
        // Masks off the length marker: for len 2 the mask is 0x7f >> 2 = 0x1f, keeping the five
        // payload bits of a 110xxxxx byte; len 3 keeps four bits, len 4 three.
        std::uint32_t cp = c & (0x7fu >> len);
        for (size_t k = 1; k < len; ++k)
        {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0u) != 0x80u)
                return false;
            cp = (cp << 6) | (d & 0x3fu);
        }
        // least catches overlong forms: the pair C0 80 decodes to 0, below 0x80, so it is refused.
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

// Expected outcome of one restore, decided by expectedVerdict before setStateInformation runs.
enum class Verdict
{
    refuse,
    accept,
    unknown // the text is not well-formed UTF-8: what it means is left to the reader, only safety is asked
};

// The refusal rules of a restore, worked out from the bytes; the XML parse is JUCE's, as for the processor.
Verdict expectedVerdict(const std::string& block, const juce::String& currentType)
{
    // Fewer than nine bytes cannot hold the four magic bytes, the length field and at least one
    // text byte.
    if (block.size() < 9 || block.compare(0, 4, "VC2!") != 0)
        return Verdict::refuse;
    const std::uint32_t raw = getLe32(block, 4);
    // A zero length, a length with the top bit set, or text starting with a zero byte means
    // refusal; 0x7fffffff is still allowed.
    if (raw == 0 || raw >= 0x80000000u || block[8] == '\0')
        return Verdict::refuse;
    // The length may claim more than the block holds, so the text is clipped to the bytes present:
    // a 100-byte block claiming 1000 yields 92 text bytes.
    const size_t textBytes = std::min<size_t>(raw, block.size() - 8);
    // A zero byte ends the text early; find gives npos when there is none and min then keeps the
    // clipped length. In the 100-byte example a zero at offset 50 leaves 42 text bytes.
    const size_t textEnd = std::min(block.find('\0', 8), 8 + textBytes);
    if (!isWellFormedUtf8(block.data() + 8, textEnd - 8))
        return Verdict::unknown;
    const auto xml = juce::parseXML(juce::String::fromUTF8(block.data() + 8, static_cast<int>(textEnd - 8)));
    // Accepted only when the text parses and its root tag matches the tree's current type ignoring
    // letter case, so a lower-case root is taken but a longer or shorter name is not.
    return xml != nullptr && xml->getTagName().equalsIgnoreCase(currentType) ? Verdict::accept
                                                                             : Verdict::refuse;
}

// Compares the raw bytes of all values, so a NaN equals an identical NaN, which == would reject,
// while 0 and -0 differ.
bool sameBits(const Values& a, const Values& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(Values)) == 0;
}

// Replacement attribute values: non-numbers, infinities, overflows, signs, fractions near rounding
// points and odd spellings.
const char* const kValueTokens[] = {
    "nan",     "NaN", "-nan", "inf",       "-inf",        "1e40",         "-1e40", "1e309",
    "",        "x",   "0x10", " 0.5",      "-0",          "1e-45",        "2",     "-1",
    "0.49999", "0.5", "6.5",  "999999999", "-2147483649", "3.4028235e38", "+7",    "1/16T"};
// IDs the processor knows, mixed with near misses in spelling, letter case, whitespace and
// quoting.
const char* const kIdTokens[] = {"amount", "rate", "density", "variation", "seed", "freeze",
                                 "crush",  "mix",  "output",  "bypass",    "byps", "MIX",
                                 "wobble", "",     "seed ",   "mix\"x"};
// Root names matching in some letter case, near misses, another element's name and the empty name;
// editText writes the pick into both tags.
const char* const kRootTokens[] = {"shardveil",  "SHARDVEIL", "ShArDvEiL", "SHARDVEI",
                                   "SHARDVEILS", "X",         "PARAM",     ""};
// Inserted raw into the text; the empty entry stands for a single zero byte, which editText makes
// of it.
const char* const kSnippets[] = {"<PARAM id=\"mix\" value=\"0.3\"/>",
                                 "<PARAM id=\"seed\" value=\"1e9\"/>",
                                 "<PARAM id=\"output\"/>",
                                 "<!--",
                                 "-->",
                                 "<![CDATA[",
                                 "]]>",
                                 "&amp;",
                                 "&#0;",
                                 "&#xD800;",
                                 "&bogus;",
                                 "<",
                                 ">",
                                 "/>",
                                 "\"",
                                 "=",
                                 "<?pi x?>",
                                 "<!DOCTYPE x>",
                                 "\xc3",
                                 "\xff\xfe",
                                 "\xe2\x82",
                                 "" /* a zero byte */,
                                 "\n\t "};
// Length-field values at the edges expectedVerdict tests: zero, small values, top bit set, and the
// largest value below it.
const std::uint32_t kLengthEdits[] = {0u, 1u, 8u, 0xffffffffu, 0x80000000u, 0x7fffffffu, 0x80000001u};

// Holds one processor per test; validBlocks changes its parameters, so it must run before the
// per-input values are set, as feedHostileBlocks does.
class StateFuzz : public ::testing::Test
{
protected:
    // Eight starting points for mutation, all of them accepted: saves of the default values, set A
    // and set B, then variants of set B's block with trailing data, a lower-case root, a partial
    // tree, unknown children and re-indented text.
    std::vector<std::string> validBlocks()
    {
        std::vector<std::string> blocks;
        blocks.push_back(save(p));
        setAll(p, kSetA);
        blocks.push_back(save(p));
        setAll(p, kSetB);
        const auto b = save(p);
        blocks.push_back(b);
        // Bytes after the saved final zero lie outside the text, since the first zero ends it.
        blocks.push_back(b + std::string(8, '\0') + "\x01\x02private\x10JUCEPrivateData");
        const auto text = textOf(b);
        blocks.push_back(blockFromText(replaceAll(text, "SHARDVEIL", "shardveil")));
        blocks.push_back(blockFromText(kXmlDeclaration + " <SHARDVEIL><PARAM id=\"mix\" value=\"0.125\"/>"
                                                         "<PARAM id=\"rate\" value=\"2.0\"/></SHARDVEIL>"));
        blocks.push_back(blockFromText(replaceAll(
            text, "</SHARDVEIL>", "<PARAM id=\"wobble\" value=\"3\"/><EXTRA a=\"1\"/></SHARDVEIL>")));
        // JUCE's toString writes the tree indented over several lines, with its own declaration.
        blocks.push_back(blockFromText(juce::parseXML(juce::String(text))->toString().toStdString()));
        return blocks;
    }

    // Gives the first attribute `opening` starts at or after `from` (else the first one at all) one of
    // the tokens as its value.
    template <size_t N>
    static void replaceAttribute(std::string& b, size_t from, const std::string& opening,
                                 const char* const (&tokens)[N], Stream& rng)
    {
        // A search from a random offset picks a random attribute; when none lies after it, falling
        // back to the first keeps the edit from being lost.
        const auto at = b.find(opening, from);
        const auto start = at == std::string::npos ? b.find(opening) : at;
        if (start == std::string::npos)
            return;
        const auto valueAt = start + opening.size();
        // The value ends at the next double quote; without one the block is left as it was.
        const auto end = b.find('"', valueAt);
        if (end != std::string::npos)
            b.replace(valueAt, end - valueAt, rng.pick(tokens));
    }

    static void editText(std::string& b, Stream& rng)
    {
        // Everything from offset 8 on counts as text; on a block shorter than 8 bytes the span is
        // empty and edits happen at its end.
        const size_t textStart = std::min<size_t>(8, b.size());
        const size_t span = b.size() - textStart;
        switch (rng.below(6))
        {
        case 0: // delete a stretch
        {
            // erase clamps a count that runs past the end, so a deletion near the tail just
            // shortens the block.
            const size_t at = textStart + rng.below(span + 1);
            b.erase(at, rng.below(40) + 1);
            break;
        }
        case 1: // repeat a stretch
        {
            const size_t at = textStart + rng.below(span + 1);
            // substr clamps likewise, so the copied piece may be shorter than asked; it goes to an
            // independently chosen position.
            const auto piece = b.substr(at, rng.below(60) + 1);
            b.insert(textStart + rng.below(b.size() - textStart + 1), piece);
            break;
        }
        case 2: // another value
            replaceAttribute(b, textStart + rng.below(span + 1), "value=\"", kValueTokens, rng);
            break;
        case 3: // another ID
            replaceAttribute(b, textStart + rng.below(span + 1), "id=\"", kIdTokens, rng);
            break;
        case 4: // another root name, both tags
        {
            const std::string root = rng.pick(kRootTokens);
            // Both the saved spelling and the lower-case variant from validBlocks are replaced, so
            // opening and closing tags stay alike.
            for (const char* old : {"SHARDVEIL", "shardveil"})
                b = replaceAll(b, old, root);
            break;
        }
        default: // a fragment of XML or of broken UTF-8
        {
            const std::string snippet = rng.pick(kSnippets);
            // The empty entry becomes one zero byte, which ends the text wherever it lands.
            b.insert(textStart + rng.below(span + 1), snippet.empty() ? std::string(1, '\0') : snippet);
            break;
        }
        }
        // Half the time the length is rewritten to match the edited text as a save writes it,
        // everything after the header but the last byte, so not every edit is refused for a stale
        // length; otherwise the old length stays and clips or overshoots the text.
        if (b.size() >= 9 && rng.chance(50))
            putLe32(b, 4, static_cast<std::uint32_t>(b.size() - 9));
    }

    static void mutate(std::string& b, Stream& rng)
    {
        // Six kinds of damage; the sixth delegates to editText, so one mutation in six is aware of
        // the XML.
        switch (rng.below(6))
        {
        case 0: // flip one bit
            if (!b.empty())
                b[rng.below(b.size())] ^= static_cast<char>(1u << rng.below(8));
            break;
        case 1: // change one byte, often in the header
        {
            if (b.empty())
                break;
            // 40 percent of byte changes land in the first 12 bytes, which hold the magic, the
            // length and the start of the text.
            const size_t at =
                rng.chance(40) ? rng.below(std::min<size_t>(b.size(), 12)) : rng.below(b.size());
            b[at] = static_cast<char>(rng.next());
            break;
        }
        case 2: // cut
            // Cuts are biased too: 30 percent keep at most 12 bytes, reaching every short-header
            // case.
            b.resize(rng.chance(30) ? rng.below(std::min<size_t>(b.size(), 12) + 1)
                                    : rng.below(b.size() + 1));
            break;
        case 3: // extend
        {
            const size_t n = rng.below(64) + 1;
            // A run of zeros puts bytes behind a terminator; random bytes extend the text where
            // the length allows.
            const bool zeros = rng.chance(30);
            for (size_t i = 0; i < n; ++i)
                b += zeros ? '\0' : static_cast<char>(rng.next());
            break;
        }
        case 4: // another length field
            if (b.size() >= 8)
            {
                std::uint32_t len = rng.pick(kLengthEdits);
                // Half the time a length within 16 of the matching size - 9: a 100-byte block gets
                // 75 to 107. For an 8-byte block the unsigned arithmetic wraps, giving values near
                // zero or near 0xffffffff.
                if (rng.chance(50))
                    len = static_cast<std::uint32_t>(b.size() - 9 + rng.below(33) - 16);
                else if (rng.chance(20))
                    len = static_cast<std::uint32_t>(rng.next());
                putLe32(b, 4, len);
            }
            break;
        default:
            editText(b, rng);
            break;
        }
    }

    // Up to 299 random bytes; half of those with at least 8 bytes get the magic, and half of those
    // a length from size - 9 to size - 5, so some garbage reaches the UTF-8 and XML stages.
    static std::string garbage(Stream& rng)
    {
        std::string b;
        const size_t n = rng.below(300);
        for (size_t i = 0; i < n; ++i)
            b += static_cast<char>(rng.next());
        if (rng.chance(50) && b.size() >= 8)
        {
            b.replace(0, 4, "VC2!");
            if (rng.chance(50))
                putLe32(b, 4, static_cast<std::uint32_t>(b.size() - 9 + rng.below(5)));
        }
        return b;
    }

    // Holds references to locals of feedHostileBlocks, so an Input is valid only during the check
    // call that receives it.
    struct Input
    {
        int n;
        const std::string& block;
        Verdict verdict;
        const Values& before;
        const juce::String& typeBefore;

        std::string replay() const
        {
            // The seed and the input's index suffice to regenerate the block; the escaped bytes
            // let it be read without that.
            return "seed " + std::to_string(kFuzzSeed) + ", input " + std::to_string(n) + ": " +
                   escaped(block);
        }
    };

    // Restores kInputs hostile blocks, each over fresh parameter values, and hands each to check afterwards;
    // stops when check returns false.
    template <typename Check> void feedHostileBlocks(Check&& check)
    {
        // Built once, before the first random draw, so the base blocks do not depend on the
        // stream.
        const auto bases = validBlocks();
        Stream rng{kFuzzSeed};
        for (int n = 0; n < kInputs; ++n)
        {
            std::string block;
            // One input in ten is garbage, the rest a base block with one to three mutations.
            if (rng.chance(10))
                block = garbage(rng);
            else
            {
                block = bases[rng.below(bases.size())];
                for (size_t m = rng.below(3) + 1; m > 0; --m)
                    mutate(block, rng);
            }

            // Fresh values before every input, so that a block wrongly taken shows as a change.
            for (auto* prm : p.getParameters())
                prm->setValueNotifyingHost(rng.unit());
            const auto before = plainValues(p);
            const auto typeBefore = p.apvts.state.getType().toString();
            // Computed before the restore, because an accepted block can give the tree its own
            // spelling of the root, and each input is judged against the type the processor holds
            // just then.
            const auto verdict = expectedVerdict(block, typeBefore);

            p.setStateInformation(block.data(), static_cast<int>(block.size()));

            // A false return ends the loop, so only the first failure is reported.
            if (!check(Input{n, block, verdict, before, typeBefore}))
                return;
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ShardveilAudioProcessor p;
};

// Reads each parameter's live value and requires it finite and within its range's bounds; on
// failure why names the first offender and what it holds.
bool withinRanges(ShardveilAudioProcessor& p, std::string& why)
{
    for (const char* id : kParamIds)
    {
        const float v = p.apvts.getRawParameterValue(id)->load();
        const auto& range = p.apvts.getParameter(id)->getNormalisableRange();
        if (!std::isfinite(v) || v < range.start || v > range.end)
        {
            why = std::string(id) + " holds " + std::to_string(v);
            return false;
        }
    }
    return true;
}

} // namespace

TEST_F(StateFuzz, RefusedHostileBlocksChangeNoParameter)
{
    int refused = 0;
    feedHostileBlocks(
        [&](const Input& in)
        {
            // Accepted and unclear blocks belong to the other test.
            if (in.verdict != Verdict::refuse)
                return true;
            ++refused;
            // Values are compared bit for bit and the tree's type as text, so a refused block that
            // only renamed the root would still be caught.
            if (!sameBits(plainValues(p), in.before) || p.apvts.state.getType().toString() != in.typeBefore)
            {
                ADD_FAILURE() << "a refused block changed the state; " << in.replay();
                return false;
            }
            return true;
        });
    // Both roads must be well travelled for the test to mean anything.
    EXPECT_GT(refused, kInputs / 5);
    // With 20000 inputs the bounds are more than 4000 and fewer than 16000 refused blocks.
    EXPECT_LT(refused, kInputs * 4 / 5);
}

TEST_F(StateFuzz, AcceptedHostileBlocksLeaveEveryParameterInRangeSavedAndPlayable)
{
    // Prepared once at 44.1 kHz with 64-sample blocks, the size of the buffer below, so every
    // accepted input can be processed directly.
    p.prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> audio(2, 64);
    juce::MidiBuffer midi;
    feedHostileBlocks(
        [&](const Input& in)
        {
            // Also after a block of unclear text, whether it was taken or not.
            if (in.verdict == Verdict::refuse)
                return true;
            std::string why;
            if (!withinRanges(p, why))
            {
                ADD_FAILURE() << "an accepted block left " << why << "; " << in.replay();
                return false;
            }
            // Whatever was taken is saved in a form that restores to the same values.
            const auto taken = plainValues(p);
            restore(p, save(p));
            // Bitwise, so each value must reload exactly; withinRanges has already ruled out NaN.
            if (!sameBits(plainValues(p), taken))
            {
                ADD_FAILURE() << "the save after an accepted block does not restore it; " << in.replay();
                return false;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    audio.setSample(ch, i, 0.5f * std::sin(0.01f * static_cast<float>(64 * in.n + i)));
            p.processBlock(audio, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    if (!(std::abs(audio.getSample(ch, i)) < 2.0f))
                    {
                        ADD_FAILURE() << "output " << audio.getSample(ch, i) << " after an accepted block; "
                                      << in.replay();
                        return false;
                    }
            return true;
        });
}
