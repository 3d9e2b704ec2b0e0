// The plug-in's editor as a DAW shows it: opened through the shardveil-host program on the X display, resized
// through the view's own size rules, clicked through the X server, and seen only as the server shows it.

#include "E2eSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

using namespace shardveil_e2e;

namespace
{

//==============================================================================
// The palette the editor paints with.
const juce::Colour kBg(0xFF05080D);
const juce::Colour kPanel(0xFF111923);
const juce::Colour kLine(0xFF253140);

// The editor's fixed canvas, which it scales uniformly with the window's width.
constexpr float kCanvasW = 680.0f;
constexpr float kCanvasH = 460.0f;
constexpr float kHeaderH = 56.0f;

// Controls in canvas units, as (x, y, w, h).
const juce::Rectangle<int> kPrev(214, 14, 26, 28);
const juce::Rectangle<int> kNext(408, 14, 26, 28);
const juce::Rectangle<int> kSeedMenu(440, 14, 26, 28);
const juce::Rectangle<int> kA(482, 15, 26, 26);
const juce::Rectangle<int> kB(512, 15, 26, 26);
// The performance bar's buttons, bar-local positions moved by the bar's place at (14, 90).
const juce::Rectangle<int> kShuffle = juce::Rectangle<int>(0, 2, 210, 51).translated(14, 90);
const juce::Rectangle<int> kHit = juce::Rectangle<int>(220, 2, 210, 51).translated(14, 90);
const juce::Rectangle<int> kFreeze = juce::Rectangle<int>(440, 2, 210, 51).translated(14, 90);

// Canvas units to a window pixel at the given scale: the pixel that holds the unit's centre.
juce::Point<int> toPixel(juce::Point<int> canvas, float scale)
{
    return {static_cast<int>((static_cast<float>(canvas.x) + 0.5f) * scale),
            static_cast<int>((static_cast<float>(canvas.y) + 0.5f) * scale)};
}

std::string at(juce::Rectangle<int> control, float scale = 1.0f)
{
    const auto p = toPixel(control.getCentre(), scale);
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

//==============================================================================
// Sets or removes DISPLAY for the programs a test starts, and puts it back afterwards.
class ScopedDisplay
{
public:
    explicit ScopedDisplay(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY"))
            saved = old;
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~ScopedDisplay()
    {
        if (saved)
            setenv("DISPLAY", saved->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> saved;
};

//==============================================================================
// One run of the editor command, its output read back.
struct HostParameter
{
    double normalised = -1.0;
    std::string text;
};

struct EditorRun
{
    ProcessResult result;
    std::string sizeLine;
    // By lower-case name; the host's own bypass switch as "byps".
    std::map<std::string, HostParameter> params;
    juce::Image picture, screen;
};

// The table's cells are separated by two spaces or more; the value's text is the rest of the line.
juce::StringArray cellsOf(const juce::String& line)
{
    juce::StringArray cells;
    auto rest = line.trim();
    while (rest.isNotEmpty() && cells.size() < 7)
    {
        const int gap = rest.indexOf("  ");
        if (gap < 0)
            break;
        cells.add(rest.substring(0, gap));
        rest = rest.substring(gap).trimStart();
    }
    cells.add(rest);
    return cells;
}

EditorRun runEditor(const std::vector<std::string>& options)
{
    ScratchFolder scratch;
    std::vector<std::string> args{"editor",       bundleFile().getFullPathName().toStdString(),
                                  "--out",        scratch.path("editor.png"),
                                  "--screen-out", scratch.path("screen.png")};
    args.insert(args.end(), options.begin(), options.end());

    EditorRun run;
    run.result = runCli(args);
    run.picture = juce::ImageFileFormat::loadFrom(scratch.file("editor.png"));
    run.screen = juce::ImageFileFormat::loadFrom(scratch.file("screen.png"));

    juce::StringArray lines;
    lines.addLines(run.result.out);
    lines.removeEmptyStrings();
    if (lines.isEmpty())
        return run;
    run.sizeLine = lines[0].toStdString();
    for (int i = 2; i < lines.size(); ++i)
    {
        const auto cells = cellsOf(lines[i]);
        if (cells.size() != 8)
            continue;
        const bool hostBypass = cells[7].endsWith("  [host bypass]");
        const auto key = hostBypass ? juce::String("byps") : cells[3].toLowerCase();
        const auto text = hostBypass ? cells[7].dropLastCharacters(15) : cells[7];
        run.params[key.toStdString()] = {cells[6].getDoubleValue(), text.toStdString()};
    }
    return run;
}

// Runs are slow (a window, a settling wait, actions): each distinct command line runs once per test program.
const EditorRun& cachedRun(const std::vector<std::string>& options)
{
    static std::map<std::vector<std::string>, EditorRun> runs;
    auto it = runs.find(options);
    if (it == runs.end())
        it = runs.emplace(options, runEditor(options)).first;
    return it->second;
}

//==============================================================================
// What a parameter must show afterwards: its normalised value (within 1e-4) or its text.
struct Want
{
    Want(const char* p, double v) : name(p), normalised(v) {}
    Want(const char* p, const char* t) : name(p), text(t) {}
    const char* name;
    double normalised = -1.0;
    const char* text = nullptr;
};

using Wants = std::vector<Want>;

const Wants kDefaults{{"amount", 0.5},      {"rate", "1/16"},  {"density", 0.5}, {"variation", 0.25},
                      {"seed", "675309"},   {"freeze", "Off"}, {"crush", 0.0},   {"mix", 1.0},
                      {"output", "0.0 dB"}, {"bypass", "Off"}, {"byps", "Off"}};

// The defaults with some entries replaced.
Wants defaultsWith(const Wants& changes)
{
    auto wants = kDefaults;
    for (const auto& c : changes)
        for (auto& w : wants)
            if (std::string(w.name) == c.name)
                w = c;
    return wants;
}

const Wants kTightGlitch = defaultsWith({{"amount", 0.7},
                                         {"rate", "1/32"},
                                         {"density", 0.55},
                                         {"variation", 0.2},
                                         {"mix", 0.85},
                                         {"crush", 0.1},
                                         {"output", "0.0 dB"},
                                         {"seed", "4021"},
                                         {"freeze", "Off"}});

const Wants kDropImpact = defaultsWith({{"amount", 0.4},
                                        {"rate", "1/8"},
                                        {"density", 0.65},
                                        {"variation", 0.1},
                                        {"mix", 1.0},
                                        {"crush", 0.45},
                                        {"output", "-2.0 dB"},
                                        {"seed", "130777"},
                                        {"freeze", "Off"}});

void expectParameters(const EditorRun& run, const Wants& wants)
{
    for (const auto& w : wants)
    {
        SCOPED_TRACE(w.name);
        const auto found = run.params.find(w.name);
        ASSERT_NE(found, run.params.end()) << run.result.out;
        if (w.text != nullptr)
        {
            EXPECT_EQ(found->second.text, w.text);
        }
        else
        {
            EXPECT_NEAR(found->second.normalised, w.normalised, 1e-4) << found->second.text;
        }
    }
}

void expectOneErrorLine(const ProcessResult& r, int exitCode)
{
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_EQ(countLines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("shardveil-host: ", 0), 0u) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

//==============================================================================
// The colours the editor's painting rules give, worked out here from the palette.

juce::Colour gradientAt(juce::Colour top, juce::Colour bottom, float y0, float y1, float y)
{
    return top.interpolatedWith(bottom, juce::jlimit(0.0f, 1.0f, (y - y0) / (y1 - y0)));
}

juce::Colour background(float y)
{
    return gradientAt(kBg.brighter(0.04f), kBg.darker(0.18f), 0.0f, kCanvasH, y);
}

juce::Colour headerBand(float y)
{
    return gradientAt(kPanel.brighter(0.05f), kPanel.darker(0.06f), 0.0f, kHeaderH, y);
}

juce::Colour card(float y)
{
    return gradientAt(kPanel.brighter(0.07f), kPanel.darker(0.1f), 170.0f, 440.0f, y);
}

// How much of the pixel row [row, row + 1) the span [top, bottom) covers.
float coverage(int row, float top, float bottom)
{
    return juce::jlimit(0.0f, 1.0f,
                        std::min(bottom, static_cast<float>(row + 1)) - std::max(top, float(row)));
}

// A pixel row across the header's lower edge: the background, the band over it, then the two 1-unit rule
// lines at y = 56 (kLine brighter by 0.15) and y = 57 (kBg at alpha 0x73), each centred on its y.
juce::Colour headerEdgeRow(int row, float scale)
{
    const float y = (static_cast<float>(row) + 0.5f) / scale;
    auto c = background(y);
    c = c.interpolatedWith(headerBand(y), coverage(row, 0.0f, kHeaderH * scale));
    c = c.interpolatedWith(kLine.brighter(0.15f),
                           coverage(row, (kHeaderH - 0.5f) * scale, (kHeaderH + 0.5f) * scale));
    c = c.interpolatedWith(kBg, 0x73 / 255.0f *
                                    coverage(row, (kHeaderH + 0.5f) * scale, (kHeaderH + 1.5f) * scale));
    return c;
}

bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

juce::String describe(juce::Colour c)
{
    return "(" + juce::String(c.getRed()) + ", " + juce::String(c.getGreen()) + ", " +
           juce::String(c.getBlue()) + ")";
}

} // namespace

//==============================================================================
TEST(EditorSize, OpensAt680x460AndKeepsEveryRequestWithinItsLimitsAtItsRatio)
{
    struct Case
    {
        std::vector<std::string> options;
        const char* line;
        int width, height;
    };
    const Case cases[] = {
        {{}, "editor size: 680x460", 680, 460},
        {{"--size", "2000x2000"}, "editor size: asked 2000x2000, got 1020x690", 1020, 690},
        {{"--size", "100x100"}, "editor size: asked 100x100, got 680x460", 680, 460},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        const auto& run = cachedRun(c.options);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        EXPECT_EQ(run.sizeLine, c.line);
        ASSERT_TRUE(run.picture.isValid());
        EXPECT_EQ(run.picture.getWidth(), c.width);
        EXPECT_EQ(run.picture.getHeight(), c.height);
    }
}

// The window's own pixels, grabbed from the X server, at both ends of the size range.
class EditorPicture : public ::testing::TestWithParam<float>
{
protected:
    const EditorRun& run() const
    {
        return GetParam() == 1.0f ? cachedRun({}) : cachedRun({"--size", "1020x690"});
    }

    // Checks the pixel at a canvas point against the colour that `rule` gives at that pixel's height.
    void expectAt(const char* what, juce::Point<int> canvas, juce::Colour (*rule)(float)) const
    {
        const float scale = GetParam();
        const auto p = toPixel(canvas, scale);
        const auto expected = rule((static_cast<float>(p.y) + 0.5f) / scale);
        const auto actual = run().picture.getPixelAt(p.x, p.y);
        EXPECT_TRUE(near(actual, expected))
            << what << " at canvas " << canvas.toString() << " (pixel " << p.toString()
            << "): " << describe(actual) << ", expected " << describe(expected);
    }
};

TEST_P(EditorPicture, ShowsTheHeaderBandItsRuleTheBackgroundAndTheTwoCardsInTheirGradients)
{
    const float scale = GetParam();
    ASSERT_EQ(run().result.exitCode, 0) << run().result.err;
    ASSERT_EQ(run().picture.getWidth(), juce::roundToInt(kCanvasW * scale));

    // The header band, top, middle and bottom, away from the artwork, the texts and the controls.
    for (const juce::Point<int> p : {juce::Point<int>{100, 2},
                                     {300, 2},
                                     {670, 2},
                                     {474, 28},
                                     {544, 28},
                                     {672, 28},
                                     {100, 53},
                                     {300, 53},
                                     {640, 53}})
        expectAt("header band", p, headerBand);

    // The rule under the band, row by row, where its two lines blend into band and background.
    for (const int x : {100, 340, 600})
    {
        const int px = toPixel({x, 0}, scale).x;
        for (int row = static_cast<int>(54 * scale); row <= static_cast<int>(59 * scale); ++row)
        {
            const auto expected = headerEdgeRow(row, scale);
            const auto actual = run().picture.getPixelAt(px, row);
            EXPECT_TRUE(near(actual, expected))
                << "header rule at pixel (" << px << ", " << row << "): " << describe(actual) << ", expected "
                << describe(expected);
        }
    }

    // The window background: under the header, between the performance band and the cards, between and
    // beside the cards, and in the bottom margin.
    for (const juce::Point<int> p : {juce::Point<int>{340, 64},
                                     {600, 64},
                                     {200, 166},
                                     {340, 166},
                                     {340, 300},
                                     {2, 300},
                                     {677, 300},
                                     {340, 450},
                                     {100, 452}})
        expectAt("background", p, background);

    // Both cards, near their tops and in their empty lower parts.
    for (const juce::Point<int> p : {juce::Point<int>{300, 176},
                                     {30, 420},
                                     {170, 400},
                                     {300, 432},
                                     {500, 176},
                                     {400, 360},
                                     {600, 420},
                                     {660, 432}})
        expectAt("card", p, card);
}

INSTANTIATE_TEST_SUITE_P(EditorSizes, EditorPicture, ::testing::Values(1.0f, 1.5f),
                         [](const ::testing::TestParamInfo<float>& scale) {
                             return scale.param == 1.0f ? std::string("At680x460")
                                                        : std::string("At1020x690");
                         });

//==============================================================================
TEST(EditorWithoutDisplay, FailsWithOneLineAndANonZeroExitBeforeWritingAnything)
{
    struct Case
    {
        const char* display; // null: DISPLAY unset
        const char* mentions;
    };
    for (const auto& c : {Case{nullptr, "DISPLAY"}, Case{":987", "cannot open the X display"}})
    {
        SCOPED_TRACE(c.display != nullptr ? c.display : "unset");
        ScratchFolder scratch;
        const ScopedDisplay display(c.display);
        const auto r = runCli(
            {"editor", bundleFile().getFullPathName().toStdString(), "--out", scratch.path("editor.png")});
        expectOneErrorLine(r, 1);
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_FALSE(scratch.file("editor.png").exists());
    }
}

// Bad values are refused before anything opens: with no display at all they still come out as usage errors.
class EditorBadOption : public ::testing::TestWithParam<BadInput>
{
};

TEST_P(EditorBadOption, IsRefusedWithOneLineBeforeTheDisplayIsOpened)
{
    ScratchFolder scratch;
    std::vector<std::string> args;
    for (const auto& a : GetParam().args)
        args.push_back(juce::String(a)
                           .replace("$BUNDLE", bundleFile().getFullPathName())
                           .replace("$TMP/", scratch.file("").getFullPathName() + "/")
                           .toStdString());
    const ScopedDisplay noDisplay(nullptr);
    expectOneErrorLine(runCli(args), 2);
    EXPECT_FALSE(scratch.file("e.png").exists());
}

INSTANTIATE_TEST_SUITE_P(
    EditorCases, EditorBadOption,
    ::testing::Values(
        BadInput{"NoOut", {"editor", "$BUNDLE"}},
        BadInput{"SizeWithoutHeight", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--size", "680x"}},
        BadInput{"SizeNotNumbers", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--size", "wide"}},
        BadInput{"SizeZero", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--size", "0x460"}},
        BadInput{"SizeOfThree", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--size", "6x4x2"}},
        BadInput{"ClickOneNumber", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--click", "5"}},
        BadInput{"ClickNegative", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--click", "-5,10"}},
        BadInput{"ClickFractional", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--click", "5.5,10"}},
        BadInput{"HoldWithoutTime", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--hold", "10,10"}},
        BadInput{"HoldNegativeTime", {"editor", "$BUNDLE", "--out", "$TMP/e.png", "--hold", "10,10,-5"}},
        BadInput{"ScreenOutForAnotherCommand", {"params", "$BUNDLE", "--screen-out", "$TMP/e.png"}}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.what); });

TEST(EditorActions, APointOutsideTheWindowIsRefusedBeforeAnyAction)
{
    for (const auto& [option, point] : {std::pair{"--click", "680,10"}, {"--hold", "10,460,100"}})
    {
        SCOPED_TRACE(point);
        ScratchFolder scratch;
        const auto r = runCli({"editor", bundleFile().getFullPathName().toStdString(), "--out",
                               scratch.path("e.png"), option, point});
        expectOneErrorLine(r, 2);
        EXPECT_NE(r.err.find("outside the editor's 680x460 pixels"), std::string::npos) << r.err;
        EXPECT_FALSE(scratch.file("e.png").exists());
    }
}

//==============================================================================
// Mouse actions through the X server and what the host sees of the parameters afterwards.
struct ClickCase
{
    const char* what;
    std::vector<std::string> options;
    Wants wants;
};

void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.what;
}

class EditorClicks : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P(EditorClicks, ChangeWhatTheHostSees)
{
    const auto& run = cachedRun(GetParam().options);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    expectParameters(run, GetParam().wants);
}

INSTANTIATE_TEST_SUITE_P(
    EditorCases, EditorClicks,
    ::testing::Values(
        ClickCase{"NextAppliesTightGlitch", {"--click", at(kNext)}, kTightGlitch},
        ClickCase{"PreviousFromInitAppliesDropImpact", {"--click", at(kPrev)}, kDropImpact},
        ClickCase{
            "BAfterAPresetRecallsTheOpeningValues", {"--click", at(kNext), "--click", at(kB)}, kDefaults},
        ClickCase{"ABackFromBRecallsThePresetAgain",
                  {"--click", at(kNext), "--click", at(kB), "--click", at(kA)},
                  kTightGlitch},
        ClickCase{"NextAtTheLargestSizeStillReachesItsButton",
                  {"--size", "1020x690", "--click", at(kNext, 1.5f)},
                  kTightGlitch},
        ClickCase{"SeedMenuButtonChangesNothing", {"--click", at(kSeedMenu)}, kDefaults},
        ClickCase{"ShuffleDrawsTheSetOfTheDefaultSeed",
                  {"--click", at(kShuffle)},
                  defaultsWith({{"amount", 0.5},
                                {"rate", "1/16"},
                                {"density", 0.322},
                                {"variation", 0.1468},
                                {"crush", 0.0794},
                                {"mix", 0.5714},
                                {"seed", "403443"}})},
        ClickCase{"FreezeLatchesTheFreezeSwitch", {"--click", at(kFreeze)}, defaultsWith({{"freeze", "On"}})},
        ClickCase{"HoldingHitChangesNoParameter", {"--hold", at(kHit) + ",400"}, kDefaults}),
    [](const ::testing::TestParamInfo<ClickCase>& param) { return std::string(param.param.what); });

TEST(EditorSeedMenu, OpensBesideItsButtonAsAWindowOfItsOwn)
{
    const auto& closed = cachedRun({});
    const auto& opened = cachedRun({"--click", at(kSeedMenu)});
    ASSERT_EQ(closed.result.exitCode, 0) << closed.result.err;
    ASSERT_EQ(opened.result.exitCode, 0) << opened.result.err;
    ASSERT_TRUE(opened.screen.isValid());

    // The editor sits at the screen's top left. Below the button, the screen shows neither the editor (as
    // it looks with no menu open) nor the black root window.
    const auto below = juce::Rectangle<int>(kSeedMenu.getX(), kSeedMenu.getBottom() + 4, 60, 40);
    int menuPixels = 0;
    for (int y = below.getY(); y < below.getBottom(); ++y)
        for (int x = below.getX(); x < below.getRight(); ++x)
        {
            const auto shown = opened.screen.getPixelAt(x, y);
            const bool isRoot = shown.getRed() == 0 && shown.getGreen() == 0 && shown.getBlue() == 0;
            menuPixels += !isRoot && !near(shown, closed.picture.getPixelAt(x, y), 0) ? 1 : 0;
        }
    EXPECT_GT(menuPixels, below.getWidth() * below.getHeight() / 2);
}
