#include "EditorTestSupport.h"
#include "engine/DspRules.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// SHUFFLE, HIT and FREEZE: what each press, release, hover and parameter change does to the processor's
// flags, the parameters, the shuffle stream and the glows painted over the buttons.
//
// Presses and releases come two ways. Button::setState drives the state-change handlers exactly as JUCE's
// mouse handling does, without a window. Where the glow's mouse rules or JUCE's own click and drag
// handling matter, the editor goes on the (virtual) desktop: the X pointer is warped to the point and the
// event is handed to the window's peer, so JUCE's mouse source and the pointer agree.
namespace
{

using namespace shardveil_editor_test;
using ButtonState = juce::Button::ButtonState;

constexpr std::array<const char*, 10> kIds{"amount", "rate",  "density", "variation", "seed",
                                           "freeze", "crush", "mix",     "output",    "bypass"};

using shardveil::splitMix64;

// One drawn set as the parameters hold it, after they snapped it to their steps.
struct ShuffleSet
{
    std::uint64_t state;
    float amount;
    int rate;
    float density, variation, crush, mix;
    int seed;
};

// The first two presses of the seed 675309 (the stream starts at SplitMix64(675309)). Drawn: density
// 0.3219471, variation 0.1467782, crush 0.0793778, mix 0.5714346; then 0.4160052, 0.2932879,
// 0.0083913, 0.9354437.
constexpr ShuffleSet kFirstSet{0xad4854d2808ebc32ull, 0.5f, 3, 0.3219f, 0.1468f, 0.0794f, 0.5714f, 403443};
constexpr ShuffleSet kSecondSet{0x6598397b2d0b019bull, 0.83f, 4, 0.416f, 0.2933f, 0.0084f, 0.9354f, 197916};

struct PerformanceBarTest : EditorTest
{
    ShardveilAudioProcessorEditor::PerformanceBar& bar() const { return probe->performanceBar; }

    static juce::Colour faceOf(const juce::TextButton& b)
    {
        return b.findColour(juce::TextButton::buttonColourId);
    }

    std::array<float, kIds.size()> values() const
    {
        std::array<float, kIds.size()> v{};
        for (size_t i = 0; i < kIds.size(); ++i)
            v[i] = plain(kIds[i]);
        return v;
    }

    void expectSet(const ShuffleSet& s) const
    {
        EXPECT_EQ(processor->shuffleRngState, s.state);
        EXPECT_EQ(processor->shuffleSeed, s.seed);
        EXPECT_NEAR(plain("amount"), s.amount, 1e-6f);
        EXPECT_EQ(plain("rate"), static_cast<float>(s.rate));
        EXPECT_NEAR(plain("density"), s.density, 1e-6f);
        EXPECT_NEAR(plain("variation"), s.variation, 1e-6f);
        EXPECT_NEAR(plain("crush"), s.crush, 1e-6f);
        EXPECT_NEAR(plain("mix"), s.mix, 1e-6f);
        EXPECT_EQ(plain("seed"), static_cast<float>(s.seed));
    }
};

//==============================================================================
// The glow of one button, sampled where only the button face lies under it: in the gradient 6 px above the
// button's bottom edge, and in the bottom bar 3 px above it. The expected colours are the face (the button
// painted on its own, in the same state) with the glow's rules composited over it.
struct GlowSample
{
    juce::Colour gradient, bottomBar;
};

juce::Colour over(juce::Colour below, juce::Colour colour, float alpha)
{
    const auto mixChannel = [alpha](juce::uint8 b, juce::uint8 c)
    { return static_cast<juce::uint8>(juce::roundToInt(c * alpha + b * (1.0f - alpha))); };
    return juce::Colour(mixChannel(below.getRed(), colour.getRed()),
                        mixChannel(below.getGreen(), colour.getGreen()),
                        mixChannel(below.getBlue(), colour.getBlue()), static_cast<juce::uint8>(0xFF));
}

::testing::AssertionResult glowIs(juce::Component& bar, juce::TextButton& button, juce::Colour colour,
                                  bool lit)
{
    const auto painted = render(bar);
    const auto face = render(button);
    const auto b = button.getBounds();
    const int cx = b.getWidth() / 2;
    const int gradientRow = b.getHeight() - 6, barRow = b.getHeight() - 3;

    // The gradient covers the lower 45 % of the button: alpha 0 at its top, 56 (lit) or 36 at the bottom.
    const float bottom = static_cast<float>(b.getBottom());
    const float top = bottom - 0.45f * static_cast<float>(b.getHeight());
    const auto glowOverFace = [&](int row)
    {
        const juce::Colour under = face.getPixelAt(cx, row);
        const float y = static_cast<float>(b.getY() + row) + 0.5f;
        const float alpha = (lit ? 56.0f : 36.0f) / 255.0f * (y - top) / (bottom - top);
        return std::make_pair(under, over(under, colour, alpha));
    };

    const auto [gradientFace, gradientExpected] = glowOverFace(gradientRow);
    const auto [barFace, barBelow] = glowOverFace(barRow);
    if (!gradientFace.isOpaque() || !barFace.isOpaque())
        return ::testing::AssertionFailure() << "the button face is not opaque where the glow is sampled";
    const auto barExpected = lit ? colour : over(barBelow, colour, 235.0f / 255.0f);

    const GlowSample got{painted.getPixelAt(b.getX() + cx, b.getY() + gradientRow),
                         painted.getPixelAt(b.getX() + cx, b.getY() + barRow)};
    auto gradientOk = coloursNear(got.gradient, gradientExpected, 2);
    auto barOk = coloursNear(got.bottomBar, barExpected, 2);
    if (gradientOk && barOk)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << button.getButtonText() << (lit ? " lit" : " unlit") << ": gradient " << gradientOk.message()
           << "; bottom bar " << barOk.message();
}

// Counts repaints of the whole component (not of one child's area) while it is installed.
struct RepaintCounter : juce::CachedComponentImage
{
    int& wholeRepaints;
    explicit RepaintCounter(int& counter) : wholeRepaints(counter) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++wholeRepaints;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}
};

// The number of whole repaints of c while action runs.
int wholeRepaintsDuring(juce::Component& c, const std::function<void()>& action)
{
    int count = 0;
    c.setCachedComponentImage(new RepaintCounter(count));
    count = 0;
    action();
    const int result = count;
    c.setCachedComponentImage(nullptr);
    return result;
}

//==============================================================================
TEST_F(PerformanceBarTest, HitHoldsWhilePressedAndRequestsOneRepeatPerPress)
{
    struct Step
    {
        const char* what;
        ButtonState state;
        bool blockTookRequestBefore; // the audio thread exchanged the request with false
        bool held, requested;
    };
    const Step steps[] = {
        {"hover onto the button", juce::Button::buttonOver, false, false, false},
        {"hover off again", juce::Button::buttonNormal, false, false, false},
        {"press", juce::Button::buttonDown, false, true, true},
        {"release over the button: the request waits for a block", juce::Button::buttonOver, false, false,
         true},
        {"hover off after a block took the request", juce::Button::buttonNormal, true, false, false},
        {"second press", juce::Button::buttonDown, false, true, true},
        {"drag off the button", juce::Button::buttonNormal, true, false, false},
        {"drag back on", juce::Button::buttonDown, false, true, true},
        {"release", juce::Button::buttonOver, true, false, false},
        {"press from hover", juce::Button::buttonDown, false, true, true},
        {"drag off while the request waits", juce::Button::buttonNormal, false, false, true},
    };

    const auto before = values();
    auto& hit = probe->hitButton;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        if (s.blockTookRequestBefore)
            processor->triggerRequest = false;
        hit.setState(s.state);
        EXPECT_EQ(probe->hitDown, s.held);
        EXPECT_EQ(processor->performHold.load(), s.held);
        EXPECT_EQ(processor->triggerRequest.load(), s.requested);
        EXPECT_EQ(faceOf(hit), s.held ? kAccent : kPanel);
    }
    EXPECT_EQ(values(), before) << "HIT changes no parameter";
}

TEST_F(PerformanceBarTest, ClosingTheEditorWhileHitIsHeldReleasesTheHoldAndKeepsThePendingRequest)
{
    probe->hitButton.setState(juce::Button::buttonDown);
    ASSERT_TRUE(processor->performHold.load());

    closeEditor();
    EXPECT_FALSE(processor->performHold.load());
    EXPECT_TRUE(processor->triggerRequest.load()) << "a press not yet served still fires";

    reopenEditor();
    EXPECT_FALSE(probe->hitDown);
    EXPECT_EQ(faceOf(probe->hitButton), kPanel);
}

//==============================================================================
TEST_F(PerformanceBarTest, ShufflePressesWalkTheSeedsSequenceAndRestartWhenTheSeedChanges)
{
    // Values a press must not touch, away from their defaults.
    setPlain("output", -3.5f);
    setPlain("bypass", 1.0f);
    auto& shuffle = probe->shuffleButton;
    const auto untouched = [this] {
        return std::array<float, 3>{plain("output"), plain("freeze"), plain("bypass")};
    };

    const auto press = [&]
    {
        const auto keep = untouched();
        const auto label = probe->presetLabel.getText();
        const std::vector<float> slotA(std::begin(probe->slotA), std::end(probe->slotA));
        const std::vector<float> slotB(std::begin(probe->slotB), std::end(probe->slotB));
        shuffle.setState(juce::Button::buttonDown);
        EXPECT_TRUE(probe->shuffleDown);
        EXPECT_EQ(faceOf(shuffle), kCyan);
        EXPECT_EQ(untouched(), keep) << "output, freeze and bypass keep their values";
        EXPECT_EQ(probe->presetLabel.getText(), label);
        EXPECT_EQ(std::vector<float>(std::begin(probe->slotA), std::end(probe->slotA)), slotA);
        EXPECT_EQ(std::vector<float>(std::begin(probe->slotB), std::end(probe->slotB)), slotB);
    };
    const auto release = [&]
    {
        const auto held = values();
        const auto stream = processor->shuffleRngState;
        shuffle.setState(juce::Button::buttonOver);
        EXPECT_FALSE(probe->shuffleDown);
        EXPECT_EQ(faceOf(shuffle), kPanel);
        EXPECT_EQ(values(), held) << "a release draws nothing";
        EXPECT_EQ(processor->shuffleRngState, stream);
    };

    {
        SCOPED_TRACE("hover on and off");
        const auto before = values();
        shuffle.setState(juce::Button::buttonOver);
        shuffle.setState(juce::Button::buttonNormal);
        EXPECT_EQ(values(), before);
        EXPECT_EQ(processor->shuffleRngState, splitMix64(675309));
        EXPECT_EQ(processor->shuffleSeed, 675309);
        EXPECT_FALSE(probe->shuffleDown);
        EXPECT_EQ(faceOf(shuffle), kPanel);
    }
    {
        SCOPED_TRACE("first press, held");
        press();
        expectSet(kFirstSet);
        shuffle.onStateChange(); // another state callback while the button stays down
        expectSet(kFirstSet);
        EXPECT_EQ(faceOf(shuffle), kCyan);
        release();
    }
    {
        SCOPED_TRACE("second press continues the stream");
        press();
        expectSet(kSecondSet);
        release();
    }
    {
        SCOPED_TRACE("a seed changed and changed back before the press still continues");
        setPlain("seed", 17.0f);
        setPlain("seed", static_cast<float>(kSecondSet.seed));
        press();
        const auto third = splitMix64(kSecondSet.state);
        EXPECT_EQ(processor->shuffleRngState, third);
        EXPECT_EQ(processor->shuffleSeed, static_cast<int>(third % 1000000u) + 1);
        EXPECT_EQ(plain("seed"), static_cast<float>(processor->shuffleSeed));
        release();
    }
    {
        SCOPED_TRACE("INIT puts the seed back to 675309: the first set again");
        editor->applyPreset(0);
        ASSERT_EQ(plain("seed"), 675309.0f);
        press();
        expectSet(kFirstSet);
        release();
    }
}

// Records parameter notifications in order, as the host and the editor's attachments receive them.
struct NotificationLog : juce::AudioProcessorParameter::Listener, juce::AudioProcessorListener
{
    ShardveilAudioProcessor& processor;
    std::vector<std::string> changed, hostChanged;
    int gestures = 0;

    explicit NotificationLog(ShardveilAudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
        processor.addListener(this);
    }
    ~NotificationLog() override
    {
        processor.removeListener(this);
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    std::string idOf(int index) const
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]))
            return p->getParameterID().toStdString();
        return "?";
    }

    void parameterValueChanged(int index, float) override { changed.push_back(idOf(index)); }
    void parameterGestureChanged(int, bool) override { ++gestures; }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        hostChanged.push_back(idOf(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }
};

TEST_F(PerformanceBarTest, ShuffleWritesSevenParametersInOrderEachNotifyingTheHostWithoutAGesture)
{
    NotificationLog log(*processor);
    probe->shuffleButton.setState(juce::Button::buttonDown);
    probe->shuffleButton.setState(juce::Button::buttonNormal);

    // Also the ones that keep their value (amount 0.5 and rate "1/16" are the defaults).
    const std::vector<std::string> order{"amount", "density", "variation", "crush", "mix", "rate", "seed"};
    EXPECT_EQ(log.changed, order);
    EXPECT_EQ(log.hostChanged, order);
    EXPECT_EQ(log.gestures, 0);
}

//==============================================================================
// A change of "freeze" from anywhere but the button: the toggle follows, the bar repaints as a whole and
// the FREEZE glow lights, with the mouse nowhere near; the reverse change puts it out again.
struct FreezeRoute
{
    const char* name;
    std::function<void(PerformanceBarTest&)> setUp, latch, unlatch;
};

void PrintTo(const FreezeRoute& route, std::ostream* os)
{
    *os << route.name;
}

std::string stateWithFreeze(bool on)
{
    ShardveilAudioProcessor other;
    auto* freeze = other.apvts.getParameter("freeze");
    freeze->setValueNotifyingHost(on ? 1.0f : 0.0f);
    juce::MemoryBlock block;
    other.getStateInformation(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void restore(ShardveilAudioProcessor& p, const std::string& block)
{
    p.setStateInformation(block.data(), static_cast<int>(block.size()));
}

using FreezeFollowsTheParameter = WithCases<PerformanceBarTest, FreezeRoute>;

TEST_P(FreezeFollowsTheParameter, ToggleRepaintAndGlowFollowALatchAndAnUnlatch)
{
    const auto& route = GetParam();
    auto& freeze = probe->freezeButton;
    if (route.setUp)
        route.setUp(*this);
    ASSERT_EQ(plain("freeze"), 0.0f);
    ASSERT_FALSE(freeze.getToggleState());

    for (const bool on : {true, false})
    {
        SCOPED_TRACE(on ? "latch" : "unlatch");
        const int repaints = wholeRepaintsDuring(bar(), [&] { (on ? route.latch : route.unlatch)(*this); });
        EXPECT_EQ(plain("freeze"), on ? 1.0f : 0.0f);
        EXPECT_EQ(freeze.getToggleState(), on);
        EXPECT_GE(repaints, 1) << "the freeze handler repaints the whole bar";
        EXPECT_TRUE(glowIs(bar(), freeze, kGold, on));
        EXPECT_TRUE(glowIs(bar(), probe->shuffleButton, kCyan, false));
        EXPECT_TRUE(glowIs(bar(), probe->hitButton, kAccent, false));
    }
}

const FreezeRoute kFreezeRoutes[] = {
    {"HostAutomation", nullptr, [](PerformanceBarTest& t) { t.setPlain("freeze", 1.0f); },
     [](PerformanceBarTest& t) { t.setPlain("freeze", 0.0f); }},
    // "Freeze Trap" latches, "INIT" does not.
    {"Preset", nullptr, [](PerformanceBarTest& t) { t.editor->applyPreset(5); },
     [](PerformanceBarTest& t) { t.editor->applyPreset(0); }},
    // Slot B holds freeze on, slot A freeze off.
    {"CompareSlots",
     [](PerformanceBarTest& t)
     {
         t.editor->switchAB(1);
         t.setPlain("freeze", 1.0f);
         t.editor->switchAB(0);
     },
     [](PerformanceBarTest& t) { t.editor->switchAB(1); },
     [](PerformanceBarTest& t) { t.editor->switchAB(0); }},
    {"RestoredState", nullptr, [](PerformanceBarTest& t) { restore(*t.processor, stateWithFreeze(true)); },
     [](PerformanceBarTest& t) { restore(*t.processor, stateWithFreeze(false)); }},
};

INSTANTIATE_TEST_SUITE_P(Routes, FreezeFollowsTheParameter, ::testing::ValuesIn(kFreezeRoutes), CaseName{});

TEST_F(PerformanceBarTest, WithTheMouseElsewhereEveryGlowIsUnlit)
{
    EXPECT_TRUE(glowIs(bar(), probe->shuffleButton, kCyan, false));
    EXPECT_TRUE(glowIs(bar(), probe->hitButton, kAccent, false));
    EXPECT_TRUE(glowIs(bar(), probe->freezeButton, kGold, false));
}

//==============================================================================
// The editor in a window of the virtual X server, with real pointer moves, presses and drags. The window
// sits away from the screen's top-left corner, where other tests put theirs.
struct PerformanceBarOnScreen : PerformanceBarTest
{
    juce::int64 time = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        ignoreXErrors();
        editor->setTopLeftPosition(900, 560);
        editor->addToDesktop(0);
        editor->setVisible(true);
        ASSERT_NE(editor->getPeer(), nullptr);
    }

    void TearDown() override
    {
        editor->removeFromDesktop();
        PerformanceBarTest::TearDown();
    }

    // The pointer goes to the screen point, and the window gets the move, press, drag or release there.
    void mouseAt(juce::Point<int> screen, bool buttonDown)
    {
        juce::Desktop::setMousePosition(screen);
        const auto mods =
            buttonDown ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        time += 1000; // well apart, so that no two presses make a double click
        editor->getPeer()->handleMouseEvent(
            juce::MouseInputSource::InputSourceType::mouse, editor->getLocalPoint(nullptr, screen).toFloat(),
            mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        juce::ModifierKeys::currentModifiers = {};
    }

    static juce::Point<int> centreOf(juce::Component& c)
    {
        return c.localPointToGlobal(c.getLocalBounds().getCentre());
    }

    // A point of the header, away from the bar and every control.
    juce::Point<int> elsewhere() const { return editor->localPointToGlobal(juce::Point<int>(340, 5)); }

    void click(juce::Component& c)
    {
        mouseAt(centreOf(c), false);
        mouseAt(centreOf(c), true);
        render(bar()); // the host paints the pressed button before the release
        mouseAt(centreOf(c), false);
    }

    struct Lit
    {
        bool shuffle, hit, freeze;
    };
    void expectGlows(Lit lit)
    {
        EXPECT_TRUE(glowIs(bar(), probe->shuffleButton, kCyan, lit.shuffle));
        EXPECT_TRUE(glowIs(bar(), probe->hitButton, kAccent, lit.hit));
        EXPECT_TRUE(glowIs(bar(), probe->freezeButton, kGold, lit.freeze));
    }
};

TEST_F(PerformanceBarOnScreen, HoveringABarButtonLightsItsGlowAndChangesNothingElse)
{
    struct Case
    {
        const char* name;
        juce::TextButton& button;
        Lit lit;
    };
    const Case cases[] = {{"SHUFFLE", probe->shuffleButton, {true, false, false}},
                          {"HIT", probe->hitButton, {false, true, false}},
                          {"FREEZE", probe->freezeButton, {false, false, true}}};

    const auto before = values();
    const auto stream = processor->shuffleRngState;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mouseAt(centreOf(c.button), false);
        ASSERT_EQ(c.button.getState(), juce::Button::buttonOver);
        expectGlows(c.lit);
        mouseAt(elsewhere(), false);
        EXPECT_EQ(c.button.getState(), juce::Button::buttonNormal);
        expectGlows({false, false, false});
    }
    EXPECT_EQ(values(), before);
    EXPECT_EQ(processor->shuffleRngState, stream);
    EXPECT_FALSE(processor->performHold.load());
    EXPECT_FALSE(processor->triggerRequest.load());
    EXPECT_EQ(faceOf(probe->shuffleButton), kPanel);
    EXPECT_EQ(faceOf(probe->hitButton), kPanel);
}

TEST_F(PerformanceBarOnScreen, DraggingOffHitEndsTheHoldAndDraggingBackPressesAgain)
{
    auto& hit = probe->hitButton;
    const auto on = centreOf(hit), off = centreOf(probe->freezeButton);
    mouseAt(on, false);
    mouseAt(on, true);
    EXPECT_TRUE(processor->performHold.load());
    EXPECT_TRUE(processor->triggerRequest.load());
    expectGlows({false, true, false});
    processor->triggerRequest = false; // a block took it

    mouseAt(off, true);
    EXPECT_EQ(hit.getState(), juce::Button::buttonNormal);
    EXPECT_FALSE(processor->performHold.load());
    EXPECT_FALSE(processor->triggerRequest.load());
    EXPECT_EQ(faceOf(hit), kPanel);
    // The mouse button is still held down on HIT, not on FREEZE.
    expectGlows({false, true, false});

    mouseAt(on, true);
    EXPECT_TRUE(processor->performHold.load());
    EXPECT_TRUE(processor->triggerRequest.load()) << "dragging back on requests another repeat";
    EXPECT_EQ(faceOf(hit), kAccent);

    render(bar());
    mouseAt(on, false);
    EXPECT_FALSE(processor->performHold.load());
    EXPECT_FALSE(probe->hitDown);
    EXPECT_EQ(faceOf(hit), kPanel);
}

TEST_F(PerformanceBarOnScreen, AClickOnShuffleDrawsOneSet)
{
    click(probe->shuffleButton);
    expectSet(kFirstSet);
    EXPECT_FALSE(probe->shuffleDown);
    EXPECT_EQ(faceOf(probe->shuffleButton), kPanel);
}

// A quick tap ends before the host paints the press; JUCE then shows the press by setting the button down
// again.
TEST_F(PerformanceBarOnScreen, AClickReleasedBeforeItsPressWasPaintedActsOnce)
{
    auto& shuffle = probe->shuffleButton;
    mouseAt(centreOf(shuffle), false);
    mouseAt(centreOf(shuffle), true);
    mouseAt(centreOf(shuffle), false);
    expectSet(kFirstSet);

    auto& hit = probe->hitButton;
    mouseAt(centreOf(hit), false);
    mouseAt(centreOf(hit), true);
    processor->triggerRequest = false; // a block took it
    mouseAt(centreOf(hit), false);
    EXPECT_FALSE(processor->triggerRequest.load()) << "one tap, one repeat";
    EXPECT_FALSE(processor->performHold.load());
    EXPECT_FALSE(probe->hitDown);

    // Later presses still count, by mouse and by a click the host or keyboard triggers.
    render(bar());
    click(hit);
    EXPECT_TRUE(processor->triggerRequest.load());
    processor->triggerRequest = false;
    juce::Thread::sleep(30);
    hit.setState(juce::Button::buttonDown);
    EXPECT_TRUE(processor->triggerRequest.load());
    hit.setState(juce::Button::buttonNormal);
}

TEST_F(PerformanceBarOnScreen, ClicksOnFreezeLatchAndUnlatchTheParameterOneGestureEach)
{
    NotificationLog log(*processor);
    auto& freeze = probe->freezeButton;
    for (const bool on : {true, false})
    {
        SCOPED_TRACE(on ? "latch" : "unlatch");
        log.gestures = 0;
        const int repaints = wholeRepaintsDuring(bar(), [&] { click(freeze); });
        EXPECT_EQ(plain("freeze"), on ? 1.0f : 0.0f);
        EXPECT_EQ(freeze.getToggleState(), on);
        EXPECT_EQ(log.gestures, 4) << "one begin and one end, to the parameter's and to the host's listeners";
        EXPECT_GE(repaints, 1);
        mouseAt(elsewhere(), false);
        expectGlows({false, false, on});
    }
    EXPECT_EQ(log.hostChanged, (std::vector<std::string>{"freeze", "freeze"}));
}

} // namespace
