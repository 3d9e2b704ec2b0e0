#pragma once

// An editor on a fresh processor, on the message thread, with the helpers the editor tests share.

#include "EditorProbe.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace shardveil_editor_test
{

//==============================================================================
// The palette, typed in apart from the editor's own copy, so that a wrong colour there fails a pixel test.
inline const juce::Colour kBg{0xFF05080D};
inline const juce::Colour kPanel{0xFF111923};
inline const juce::Colour kLine{0xFF253140};
inline const juce::Colour kText{0xFFF2F6FB};
inline const juce::Colour kDim{0xFF94A1B3};
inline const juce::Colour kAccent{0xFF3D9BFF};
inline const juce::Colour kCyan{0xFF3EECD5};
inline const juce::Colour kGold{0xFFF3C84E};

//==============================================================================
// A fresh processor with an editor and its probe, so that no test sees another's values.
struct EditorTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ShardveilAudioProcessor> processor = std::make_unique<ShardveilAudioProcessor>();
    std::unique_ptr<ShardveilAudioProcessorEditor> editor =
        std::make_unique<ShardveilAudioProcessorEditor>(*processor);
    std::unique_ptr<ShardveilEditorProbe> probe = std::make_unique<ShardveilEditorProbe>(*editor);

    void TearDown() override { closeEditor(); }

    juce::RangedAudioParameter& parameter(const char* id) const { return *processor->apvts.getParameter(id); }
    float plain(const char* id) const
    {
        auto& p = parameter(id);
        return p.convertFrom0to1(p.getValue());
    }
    void setPlain(const char* id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    // The editor gone, as when the host closes the view; the processor lives on.
    void closeEditor()
    {
        probe.reset();
        editor.reset();
    }

    // A new editor on the same processor, as when the host opens the view again.
    void reopenEditor()
    {
        closeEditor();
        editor = std::make_unique<ShardveilAudioProcessorEditor>(*processor);
        probe = std::make_unique<ShardveilEditorProbe>(*editor);
    }
};

// A parameterised suite: the fixture, given one case of a table per test.
template <typename Fixture, typename Case> struct WithCases : Fixture, ::testing::WithParamInterface<Case>
{
};

// Names each parameterised test after its case's own name, so that a failure says which case it was.
struct CaseName
{
    template <typename Info> std::string operator()(const Info& info) const { return info.param.name; }
};

//==============================================================================
// The component and its children painted by JUCE's software renderer, at the component's own size times
// scale.
inline juce::Image render(juce::Component& component, float scale = 1.0f)
{
    const int w = juce::roundToInt(static_cast<float>(component.getWidth()) * scale);
    const int h = juce::roundToInt(static_cast<float>(component.getHeight()) * scale);
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return image;
}

// Colours compared channel by channel, within a tolerance for gradient and blending rounding.
inline ::testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(actual.getRed(), expected.getRed()) && near(actual.getGreen(), expected.getGreen()) &&
        near(actual.getBlue(), expected.getBlue()) && near(actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << actual.toDisplayString(true) << ", expected " << expected.toDisplayString(true)
           << " (tolerance " << tolerance << ")";
}

// The text box a slider shows its value in: the slider's one child label, or null.
inline juce::Label* valueBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

//==============================================================================
// JUCE installs an X error handler only in applications. Without a window manager, a window or popup menu
// names atoms the X server lacks, and Xlib's default handler would end the process. Errors can arrive after
// the request that caused them, so the ignoring handler, once installed, stays for the rest of the run.
inline void ignoreXErrors()
{
    static juce::DynamicLibrary x11("libX11.so.6");
    static const bool installed = []
    {
        using Handler = int (*)(void*, void*);
        using SetHandler = Handler (*)(Handler);
        if (auto* set = reinterpret_cast<SetHandler>(x11.getFunction("XSetErrorHandler")))
            set([](void*, void*) { return 0; });
        return true;
    }();
    (void)installed;
}

// A left-button event at a point of the component, to hand to its mouse handlers without a window.
inline juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), position,
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component,
        now, position, now, 1, false);
}

// A press and release at the control's centre, handed to whatever its parent finds there, so hit-testing and
// the control's own click logic take part.
inline void click(juce::Component& control)
{
    auto* parent = control.getParentComponent();
    ASSERT_NE(parent, nullptr);
    const auto centre = control.getBounds().getCentre();
    auto* target = parent->getComponentAt(centre);
    ASSERT_EQ(target, &control) << "something else lies over " << control.getName();
    const auto e = mouseEventAt(*target, target->getLocalPoint(parent, centre).toFloat());
    target->mouseDown(e);
    target->mouseUp(e);
}

// A closed popup menu reports its result through the modal manager's pending update, which a message loop
// would deliver; the plug-in is built without modal loops, so the tests deliver it here. It also deletes the
// closed menu.
inline void deliverMenuResults()
{
    if (auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating())
        ((juce::AsyncUpdater*)manager)->handleUpdateNowIfNeeded(); // NOLINT: the manager's base is private
}

// Closes every open popup menu and delivers its result; says whether one was open.
inline bool dismissOpenMenus()
{
    const bool anyOpen = juce::PopupMenu::dismissAllActiveMenus();
    deliverMenuResults();
    return anyOpen;
}

// Keys pressed in the open (modal) menu, as a user steers it without the mouse.
inline void pressKeyInOpenMenu(int keyCode, int times = 1)
{
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(menu, nullptr) << "no menu is open";
    for (int i = 0; i < times; ++i)
        menu->keyPressed(juce::KeyPress(keyCode));
}

// An editor test that opens popup menus: none may be open before it starts or after it ends.
struct MenuEditorTest : EditorTest
{
    void SetUp() override
    {
        ignoreXErrors();
        ASSERT_FALSE(dismissOpenMenus()) << "a menu was left open before the test";
    }

    void TearDown() override
    {
        EXPECT_FALSE(dismissOpenMenus()) << "the test left a menu open";
        EditorTest::TearDown();
    }

    // Every parameter's normalised value, in order: what an action moved, and what it left alone.
    std::vector<float> values() const
    {
        std::vector<float> result;
        for (auto* p : processor->getParameters())
            result.push_back(p->getValue());
        return result;
    }
};

// Every change the host hears of, by parameter ID, and every change gesture.
class HostLog : public juce::AudioProcessorListener
{
public:
    explicit HostLog(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostLog() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        const auto* withId =
            dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
        changes.add(withId != nullptr ? withId->paramID : juce::String("#") + juce::String(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }

    juce::StringArray changes;
    int gestures = 0;

private:
    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE(HostLog)
};

} // namespace shardveil_editor_test
