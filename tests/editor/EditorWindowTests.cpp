// The editor as a window: where its controls sit, how it scales and resizes, where clicks land, the slider
// and caption texts, the brand artwork, and what survives closing, reopening and host automation.
//
// Mouse: clicks go through the window's peer (ComponentPeer::handleMouseEvent), as the windowing system
// delivers them, so JUCE routes them through the canvas transform to the component under the pointer.

#include "BrandArtwork.h"
#include "EditorTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace shardveil_editor_test;

// One row of the layout table: a name for failure traces, the control, and the bounds it must have
// inside the canvas.
struct Placed
{
    const char* name;
    juce::Component* control;
    juce::Rectangle<int> bounds;
};

// The canvas's 22 controls, back to front, each with its bounds in canvas units.
std::vector<Placed> canvasControls(ShardveilEditorProbe& p)
{
    // The order here must match the canvas's child order. The numbers fit together: each caption
    // is 80 wide from x 14, so its control starts at 14 + 80 = 94, and the 652-wide performance
    // bar from x 14 leaves 14 units on each side of the 680-wide canvas.
    return {
        {"amountSlider", &p.amountSlider, {94, 194, 232, 40}},
        {"densitySlider", &p.densitySlider, {94, 292, 232, 34}},
        {"variationSlider", &p.variationSlider, {94, 338, 232, 34}},
        {"crushSlider", &p.crushSlider, {434, 246, 232, 34}},
        {"mixSlider", &p.mixSlider, {434, 194, 232, 40}},
        {"outputSlider", &p.outputSlider, {434, 292, 232, 34}},
        {"rateBox", &p.rateBox, {94, 246, 232, 34}},
        {"amountCaption", &p.amountCaption, {14, 194, 80, 40}},
        {"rateCaption", &p.rateCaption, {14, 246, 80, 34}},
        {"densityCaption", &p.densityCaption, {14, 292, 80, 34}},
        {"variationCaption", &p.variationCaption, {14, 338, 80, 34}},
        {"mixCaption", &p.mixCaption, {354, 194, 80, 40}},
        {"crushCaption", &p.crushCaption, {354, 246, 80, 34}},
        {"outputCaption", &p.outputCaption, {354, 292, 80, 34}},
        {"prevPresetButton", &p.prevPresetButton, {214, 14, 26, 28}},
        {"nextPresetButton", &p.nextPresetButton, {408, 14, 26, 28}},
        {"presetLabel", &p.presetLabel, {246, 14, 156, 28}},
        {"menuButton", &p.menuButton, {440, 14, 26, 28}},
        {"bypassButton", &p.bypassButton, {548, 15, 64, 26}},
        {"aButton", &p.aButton, {482, 15, 26, 26}},
        {"bButton", &p.bButton, {512, 15, 26, 26}},
        {"performanceBar", &p.performanceBar, {14, 90, 652, 70}},
    };
}

// Runs the message loop until done() holds or the time is up. A message manager's loop stops only once,
// so a test calls this at most once.
void pumpMessagesUntil(std::function<bool()> done, int timeoutMs)
{
    // A timer on the message thread that polls done() and stops the loop from inside it, since
    // runDispatchLoop blocks until stopDispatchLoop is called.
    struct Watch final : juce::Timer
    {
        std::function<bool()> done;
        juce::uint32 deadline = 0;

        void timerCallback() override
        {
            // The deadline is checked on every tick, so a done() that never holds still ends the
            // loop once the time is up.
            if (done() || juce::Time::getMillisecondCounter() > deadline)
            {
                stopTimer();
                // Stopping the timer first keeps it from firing again after the loop has been told
                // to stop.
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }
    };

    Watch watch;
    watch.done = std::move(done);
    watch.deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    // Polls every 5 ms, so the loop may run up to about 5 ms past the moment done() starts to
    // hold, or past the deadline.
    watch.startTimer(5);
    // Blocks here, dispatching messages, timers and async updates, until the watch stops the loop.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

// The component as a window of its own on the screen, for as long as this lives.
class OnScreen
{
public:
    // X errors are ignored before the window exists, because creating a peer without a window
    // manager can raise them.
    explicit OnScreen(juce::Component& c) : component(c)
    {
        ignoreXErrors();
        // Style flags of 0 give a bare window with no title bar, so window positions match
        // component positions.
        component.addToDesktop(0);
        component.setVisible(true);
    }

    // Takes the window down again; the component must still exist when this runs.
    ~OnScreen() { component.removeFromDesktop(); }

private:
    juce::Component& component;

    JUCE_DECLARE_NON_COPYABLE(OnScreen)
};

// A move, a left press and a release at one window position, delivered through the window's peer.
class PeerMouse
{
public:
    explicit PeerMouse(juce::Component& w) : window(w) {}

    // The move first puts the pointer over the target, so the press lands where a real pointer
    // would.
    void click(juce::Point<float> position)
    {
        send(position, {});
        send(position, juce::ModifierKeys::leftButtonModifier);
        send(position, {});
    }

private:
    void send(juce::Point<float> position, juce::ModifierKeys buttons)
    {
        auto* peer = window.getPeer();
        ASSERT_NE(peer, nullptr);
        // Sets the global modifier state to match the event while it is handled, then clears it,
        // so code that reads the global state sees the same buttons as the event.
        juce::ModifierKeys::currentModifiers = buttons;
        // Well apart in time, so no two presses count as a double click.
        time += 1000;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
        juce::ModifierKeys::currentModifiers = {};
    }

    juce::Component& window;
    // Starts from the current time; each event adds another second.
    juce::int64 time = juce::Time::currentTimeMillis();
};

// The four sliders whose texts the editor formats as percents; mix and output are left out because
// they keep their parameters' own texts.
std::vector<std::pair<const char*, juce::Slider*>> percentSliders(ShardveilEditorProbe& p)
{
    return {{"amount", &p.amountSlider},
            {"density", &p.densitySlider},
            {"variation", &p.variationSlider},
            {"crush", &p.crushSlider}};
}

// Counts the pixels in the area within the tolerance of the colour on every channel, so a test can
// tell drawn text apart from its background.
int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (coloursNear(image.getPixelAt(x, y), colour, tolerance))
                ++count;
    return count;
}

using EditorWindow = EditorTest;

//==============================================================================
TEST_F(EditorWindow, EveryControlSitsAtItsPlaceInTheCanvasStackedInTheOrderTheConstructorAddedIt)
{
    // The table's length must equal the child count, so an extra or missing child fails before the
    // order is checked.
    const auto table = canvasControls(*probe);
    ASSERT_EQ(probe->content.getNumChildComponents(), static_cast<int>(table.size()));
    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(probe->content.getChildComponent(static_cast<int>(i)), table[i].control);
        EXPECT_EQ(table[i].control->getBounds(), table[i].bounds);
        EXPECT_TRUE(table[i].control->isVisible());
    }
}

// Every size here lies at the canvas ratio, and the scale is width / 680: 1020 / 680 = 1.5, 680 /
// 680 = 1.0 and 850 / 680 = 1.25.
TEST_F(EditorWindow, TheWidthScalesTheWholeCanvasWhileTheResizeCornerStaysUnscaledOnTopAtTheBottomRight)
{
    struct Size
    {
        int width, height;
        float scale;
    };
    for (const Size size : {Size{1020, 690, 1.5f}, Size{680, 460, 1.0f}, Size{850, 575, 1.25f}})
    {
        SCOPED_TRACE(juce::String(size.width) + " x " + juce::String(size.height));
        editor->setSize(size.width, size.height);
        editor->setVisible(true);

        ASSERT_EQ(editor->getNumChildComponents(), 2);
        EXPECT_EQ(editor->getChildComponent(0), &probe->content);
        // The canvas keeps its 680 x 460 bounds at every size; only its transform changes, so the
        // bounds of every control in the table stay the same.
        EXPECT_EQ(probe->content.getBounds(), juce::Rectangle<int>(0, 0, 680, 460));
        EXPECT_EQ(probe->content.getTransform(), juce::AffineTransform::scale(size.scale));
        EXPECT_EQ(probe->content.getBoundsInParent(), juce::Rectangle<int>(0, 0, size.width, size.height));
        for (const auto& placed : canvasControls(*probe))
            EXPECT_EQ(placed.control->getBounds(), placed.bounds) << placed.name;

        // The corner is the editor's second child. Its transform is the identity and it stays 18 x
        // 18, so at 1020 x 690 it sits at 1002, 672; being on top, it is what lies 2 pixels in
        // from the bottom-right corner.
        auto* corner = dynamic_cast<juce::ResizableCornerComponent*>(editor->getChildComponent(1));
        ASSERT_NE(corner, nullptr);
        EXPECT_TRUE(corner->isVisible());
        EXPECT_TRUE(corner->isAlwaysOnTop());
        EXPECT_TRUE(corner->getTransform().isIdentity());
        EXPECT_EQ(corner->getBounds(), juce::Rectangle<int>(size.width - 18, size.height - 18, 18, 18));
        EXPECT_EQ(editor->getComponentAt(size.width - 2, size.height - 2), corner);
    }
}

TEST_F(EditorWindow, PerformanceBarSplitsItsWidthIntoThreeColumnsWithHintsAlongTheBottom)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> shuffle, hit, freeze, shuffleHint, hitHint, freezeHint;
    };
    // At 652 x 70, two gaps of 10 leave (652 - 20) / 3 = 210.67 per column, shown as 210 at x 0,
    // 220 and 440. The bottom 15 rows (55 to 70) hold the hints, and the buttons run from y 2 to
    // 53.
    const Case cases[] = {
        {652,
         70,
         {0, 2, 210, 51},
         {220, 2, 210, 51},
         {440, 2, 210, 51},
         {0, 55, 210, 15},
         {220, 55, 210, 15},
         {440, 55, 210, 15}},
        // Too narrow for any column: everything has zero width, the columns only the gaps apart.
        {19,
         70,
         {0, 2, 0, 51},
         {10, 2, 0, 51},
         {20, 2, 0, 51},
         {0, 55, 0, 15},
         {10, 55, 0, 15},
         {20, 55, 0, 15}},
        {17,
         70,
         {0, 2, 0, 51},
         {9, 2, 0, 51},
         {18, 2, 0, 51},
         {0, 55, 0, 15},
         {9, 55, 0, 15},
         {18, 55, 0, 15}},
        // Lower than a hint: the hints take the whole height and the buttons none.
        {652,
         10,
         {0, 2, 210, 0},
         {220, 2, 210, 0},
         {440, 2, 210, 0},
         {0, 0, 210, 10},
         {220, 0, 210, 10},
         {440, 0, 210, 10}},
    };
    // Resizing the bar alone lays out its children, with no editor resize needed.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        probe->performanceBar.setSize(c.width, c.height);
        EXPECT_EQ(probe->shuffleButton.getBounds(), c.shuffle);
        EXPECT_EQ(probe->hitButton.getBounds(), c.hit);
        EXPECT_EQ(probe->freezeButton.getBounds(), c.freeze);
        EXPECT_EQ(probe->shuffleHint.getBounds(), c.shuffleHint);
        EXPECT_EQ(probe->hitHint.getBounds(), c.hitHint);
        EXPECT_EQ(probe->freezeHint.getBounds(), c.freezeHint);
    }
}

//==============================================================================
TEST_F(EditorWindow, HostAndCornerResizesStayBetweenTheLimitsAtTheCanvasRatio)
{
    // Limits from 680 x 460 to 1020 x 690, at the ratio 680 / 460, about 1.478.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 680);
    EXPECT_EQ(constrainer->getMinimumHeight(), 460);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1020);
    EXPECT_EQ(constrainer->getMaximumHeight(), 690);
    EXPECT_EQ(constrainer->getFixedAspectRatio(), 680.0 / 460.0);
    EXPECT_TRUE(editor->isResizable());

    struct Request
    {
        int width, height, expectedWidth, expectedHeight;
    };
    // For 900 x 460 the height becomes 900 / (680 / 460) = 608.8, rounded to 609; requests beyond
    // either limit end at that limit.
    const Request requests[] = {
        {2000, 2000, 1020, 690},
        {100, 100, 680, 460},
        {1020, 690, 1020, 690},
        // Only the width dragged: the height follows at the ratio.
        {900, 460, 900, 609},
    };
    for (const auto& r : requests)
    {
        SCOPED_TRACE(juce::String(r.width) + " x " + juce::String(r.height));
        // Each request starts again from the minimum size, so no case depends on the one before
        // it.
        editor->setSize(680, 460);
        editor->setBoundsConstrained({0, 0, r.width, r.height});
        EXPECT_EQ(editor->getWidth(), r.expectedWidth);
        EXPECT_EQ(editor->getHeight(), r.expectedHeight);
        // The scale follows the width the constraint produced, not the width requested.
        EXPECT_EQ(probe->content.getTransform(),
                  juce::AffineTransform::scale(static_cast<float>(r.expectedWidth) / 680.0f));
    }
}

// When the height leaves the ratio, the scale still comes from the width: at 850 wide it is 1.25,
// whatever the height.
TEST_F(EditorWindow, ASizeForcedOffTheRatioScalesByWidthShowingTheBackgroundBelowOrCuttingTheCanvasOff)
{
    // Taller: the canvas ends at 460 * 1.25 = 575 and the editor's own fill shows beneath.
    editor->setSize(850, 700);
    EXPECT_EQ(probe->content.getTransform(), juce::AffineTransform::scale(1.25f));
    auto image = render(*editor);
    ASSERT_EQ(image.getHeight(), 700);
    for (const int y : {576, 620, 699})
        for (const int x : {0, 100, 425, 800})
            EXPECT_EQ(image.getPixelAt(x, y), kBg) << x << ", " << y;

    // Shorter: same scale, and the bottom window row still shows the left card's inside at canvas y 392.
    editor->setSize(850, 500);
    EXPECT_EQ(probe->content.getTransform(), juce::AffineTransform::scale(1.25f));
    image = render(*editor);
    ASSERT_EQ(image.getHeight(), 500);
    // The pixel centre of window row 490 is 490.5, which the 1.25 scale maps to canvas y 392.4.
    const float canvasY = 490.5f / 1.25f;
    // The card's fill as this test expects it: a vertical gradient from canvas y 170 to 440. The
    // check reads it at (392.4 - 170) / 270, about 0.82, and allows 2 per channel.
    const juce::ColourGradient card(kPanel.brighter(0.07f), 0.0f, 170.0f, kPanel.darker(0.1f), 0.0f, 440.0f,
                                    false);
    EXPECT_TRUE(
        coloursNear(image.getPixelAt(100, 490), card.getColourAtPosition((canvasY - 170.0) / 270.0), 2));
}

// Clicks go through the window, once at scale 1.5 and once at 1.0, using canvas points scaled to
// window points: B's centre (512 + 13, 15 + 13) = (525, 28), a point on the amount track at x 130
// inside 94 to 326, and the preset label's centre at 324.
TEST_F(EditorWindow, AClickAtEitherScaleReachesTheControlUnderIt)
{
    const OnScreen window(*editor);
    PeerMouse mouse(*editor);

    std::vector<double> amountAfterTrackClick;
    for (const float scale : {1.5f, 1.0f})
    {
        SCOPED_TRACE(scale);
        editor->setSize(juce::roundToInt(680.0f * scale), juce::roundToInt(460.0f * scale));
        const auto at = [scale](float x, float y) { return juce::Point<float>(x * scale, y * scale); };
        // Slot A and amount 0.5 are restored each round, so the click on B and the track click
        // both cause a change.
        probe->editor.switchAB(0);
        setPlain("amount", 0.5f);

        mouse.click(at(525.0f, 28.0f)); // the middle of "B"
        EXPECT_TRUE(probe->bButton.getToggleState());
        EXPECT_FALSE(probe->aButton.getToggleState());
        EXPECT_EQ(probe->currentSlot, 1);

        mouse.click(at(130.0f, 214.0f)); // on the amount track, left of the middle
        amountAfterTrackClick.push_back(probe->amountSlider.getValue());
        // A click left of the track's middle sets the value directly, below 0.4; at both scales
        // the values must agree within 1e-3, so the transform maps the pointer to the same canvas
        // point.
        EXPECT_LT(amountAfterTrackClick.back(), 0.4);
        EXPECT_NEAR(plain("amount"), amountAfterTrackClick.back(), 1e-4);

        mouse.click(at(324.0f, 28.0f)); // the preset name
        // Clicking the preset name must have opened a menu; dismissing it returns true only if one
        // was open.
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    }
    EXPECT_NEAR(amountAfterTrackClick[0], amountAfterTrackClick[1], 1e-3);

    // Lets the dismissed menus close and deliver their results.
    pumpMessagesUntil([] { return false; }, 100);
}

//==============================================================================
TEST_F(EditorWindow, PercentSlidersShowWholePercentsWithHalvesGoingToTheEvenNeighbour)
{
    // Values that land on a half show the ways of rounding apart: 0.125 is 12.5 and shows "12 %",
    // 0.375 is 37.5 and shows "38 %". The -0.25 case shows that formatting does not clamp to the
    // range.
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {{0.0, "0 %"},    {0.5, "50 %"},   {1.0, "100 %"},
                          {0.125, "12 %"}, {0.375, "38 %"}, {-0.25, "-25 %"}};
    for (const auto& [id, slider] : percentSliders(*probe))
    {
        SCOPED_TRACE(id);
        for (const auto& c : cases)
            EXPECT_EQ(slider->getTextFromValue(c.value), c.text) << c.value;

        // The box shows the live value in the same form from the start.
        auto* box = valueBoxOf(*slider);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getText(), slider->getTextFromValue(static_cast<double>(plain(id))));
    }
    // The defaults come from a fresh processor: amount 0.5 and variation 0.25.
    EXPECT_EQ(valueBoxOf(probe->amountSlider)->getText(), "50 %");
    EXPECT_EQ(valueBoxOf(probe->variationSlider)->getText(), "25 %");
}

TEST_F(EditorWindow, PercentSlidersReadTypedTextAsAPercentLimitedToTheirRange)
{
    // Typed text is read as a percent and then limited to the range: "150" reads 1.5 but ends at
    // 1.0, "-5" reads -0.05 but ends at 0, and text with no number reads as 0.
    struct Case
    {
        const char* typed;
        double read;       // what the text reads as
        double value;      // what the slider and its parameter end up with
        const char* shown; // the box's text afterwards, where the float round trip cannot sway it
    };
    const Case cases[] = {
        {"45", 0.45, 0.45, "45 %"},   {"45 %", 0.45, 0.45, "45 %"}, {"7.5", 0.075, 0.075, nullptr},
        {"abc", 0.0, 0.0, "0 %"},     {"150", 1.5, 1.0, "100 %"},   {"-5", -0.05, 0.0, "0 %"},
        {"  20 %", 0.2, 0.2, "20 %"},
    };
    for (const auto& [id, slider] : percentSliders(*probe))
    {
        SCOPED_TRACE(id);
        auto* box = valueBoxOf(*slider);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEditable());
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.typed);
            EXPECT_NEAR(slider->getValueFromText(c.typed), c.read, 1e-12);

            // Resetting to 0.5 before each case makes every typed value a visible change,
            // including "abc" down to 0.
            setPlain(id, 0.5f);
            box->showEditor();
            auto* typing = box->getCurrentTextEditor();
            ASSERT_NE(typing, nullptr);
            typing->setText(c.typed, false);
            // Passing false keeps the typed text, which the box then hands to the slider as when
            // the user leaves the field.
            box->hideEditor(false); // as when the box loses focus

            EXPECT_NEAR(slider->getValue(), c.value, 1e-6);
            EXPECT_NEAR(plain(id), c.value, 1e-6);
            if (c.shown != nullptr)
            {
                EXPECT_EQ(box->getText(), c.shown);
            }
        }
    }
}

// Mix and output show the parameters' own texts: mix as whole percents, output as dB with one
// decimal, and a change of the parameter updates the box.
TEST_F(EditorWindow, MixAndOutputSlidersKeepTheirParametersOwnTexts)
{
    EXPECT_EQ(valueBoxOf(probe->mixSlider)->getText(), "100 %");
    EXPECT_EQ(valueBoxOf(probe->outputSlider)->getText(), "0.0 dB");

    EXPECT_EQ(probe->mixSlider.getTextFromValue(0.125), "12 %");
    EXPECT_EQ(probe->mixSlider.getTextFromValue(0.5), "50 %");
    EXPECT_NEAR(probe->mixSlider.getValueFromText("50 %"), 0.5, 1e-6);
    EXPECT_EQ(probe->outputSlider.getTextFromValue(-3.2), "-3.2 dB");
    EXPECT_EQ(probe->outputSlider.getTextFromValue(12.0), "12.0 dB");

    setPlain("output", -6.0f);
    EXPECT_EQ(valueBoxOf(probe->outputSlider)->getText(), "-6.0 dB");
}

// AMOUNT and MIX are the emphasised captions, in the larger uiFont in the bright text colour; the
// rest use the smaller uiFont in the dim colour. All are bold and left-aligned.
TEST_F(EditorWindow, CaptionsCarryTheirTextsAndAreBoldLeftAlignedAndBrightOnlyWhenEmphasised)
{
    const auto uiFont = ShardveilEditorProbe::hooks().uiFont;
    struct Case
    {
        juce::Label* caption;
        const char* text;
        bool emphasised;
    };
    const Case cases[] = {
        {&probe->amountCaption, "AMOUNT", true},    {&probe->rateCaption, "RATE", false},
        {&probe->densityCaption, "DENSITY", false}, {&probe->variationCaption, "VARIATION", false},
        {&probe->mixCaption, "MIX", true},          {&probe->crushCaption, "CRUSH", false},
        {&probe->outputCaption, "OUTPUT", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.caption->getText(), c.text);
        EXPECT_EQ(c.caption->getFont(),
                  c.emphasised ? uiFont(12.5f, true, 0.12f) : uiFont(11.0f, true, 0.1f));
        EXPECT_TRUE(c.caption->getFont().isBold());
        EXPECT_EQ(c.caption->findColour(juce::Label::textColourId), c.emphasised ? kText : kDim);
        EXPECT_EQ(c.caption->getJustificationType(), juce::Justification(juce::Justification::centredLeft));
    }
}

//==============================================================================
TEST_F(EditorWindow, DecodingGivesANullImageForEmptyBrokenOrNonImageText)
{
    // Every input must give a null image: an empty string, characters outside Base64, a length
    // that is not a multiple of four, padding alone, and valid Base64 whose bytes are plain text
    // or form no image.
    const auto decode = ShardveilEditorProbe::hooks().decodeB64Image;
    const juce::String notAnImage = "plain words, no picture in them at all";
    const auto nonImageBase64 =
        juce::Base64::toBase64(notAnImage.toRawUTF8(), notAnImage.getNumBytesAsUTF8());
    const std::string texts[] = {
        "", "not base64 at all!", "abc", "====", nonImageBase64.toStdString(), "AAAA",
    };
    for (const auto& text : texts)
        EXPECT_TRUE(decode(text.c_str()).isNull()) << '"' << text << '"';
}

// The editor holds its images at the decoded pixel sizes, 129 x 96 and 655 x 166, so any fitting
// to a box happens when drawing, not when loading.
TEST_F(EditorWindow, TheEmbeddedArtworkDecodesAtItsPixelSizesAndTheEditorKeepsThoseSizes)
{
    const auto decode = ShardveilEditorProbe::hooks().decodeB64Image;
    const auto logo = decode(shardveil::artwork::kLogoPngBase64);
    const auto wordmark = decode(shardveil::artwork::kWordmarkPngBase64);
    EXPECT_EQ(logo.getBounds(), juce::Rectangle<int>(0, 0, 129, 96));
    EXPECT_EQ(wordmark.getBounds(), juce::Rectangle<int>(0, 0, 655, 166));
    EXPECT_EQ(probe->logoImage.getBounds(), logo.getBounds());
    EXPECT_EQ(probe->wordmarkImage.getBounds(), wordmark.getBounds());
}

// A factor of 2 doubles brightness up to 1: 0.25 becomes 0.5, while 0.5 and above become 1. Hue is
// checked only where saturation is above 0, since a grey has no hue, and fully transparent pixels
// are checked only for alpha.
TEST_F(EditorWindow, BrighteningMultipliesBrightnessUpTo1AndKeepsHueSaturationAlphaAndTheSource)
{
    const auto brighten = ShardveilEditorProbe::hooks().brightenImage;
    const juce::Colour pixels[] = {
        juce::Colour(64, 32, 16),   // brightness 0.25
        juce::Colour(20, 40, 64),   // 0.25, another hue
        juce::Colour(128, 64, 96),  // 0.5: capped
        juce::Colour(200, 100, 50), // above 0.5: capped
        juce::Colour(0, 0, 0),      // black
        juce::Colour(0x80408020u),  // half transparent
        juce::Colour(0xC0404040u),  // grey, no hue
        juce::Colour(0x00000000),   // transparent
    };
    // Eight pixels, one per case, laid out in a single row.
    constexpr int n = static_cast<int>(std::size(pixels));
    juce::Image source(juce::Image::ARGB, n, 1, true, juce::SoftwareImageType());
    for (int x = 0; x < n; ++x)
        source.setPixelAt(x, 0, pixels[x]);
    std::vector<juce::Colour> before;
    for (int x = 0; x < n; ++x)
        before.push_back(source.getPixelAt(x, 0));

    const auto result = brighten(source, 2.0f);
    ASSERT_EQ(result.getBounds(), source.getBounds());
    for (int x = 0; x < n; ++x)
    {
        SCOPED_TRACE(x);
        const auto in = before[(size_t)x];
        const auto out = result.getPixelAt(x, 0);
        // The source must be unchanged, so brightening writes a new image.
        EXPECT_EQ(source.getPixelAt(x, 0), in);
        EXPECT_NEAR(out.getAlpha(), in.getAlpha(), 1);
        if (in.getAlpha() == 0)
            continue;
        EXPECT_NEAR(out.getBrightness(), std::min(in.getBrightness() * 2.0f, 1.0f), 2.5f / 255.0f);
        EXPECT_NEAR(out.getSaturation(), in.getSaturation(), 0.02f);
        if (in.getSaturation() > 0.0f)
        {
            EXPECT_NEAR(out.getHue(), in.getHue(), 0.01f);
        }
    }
    // Black stays black, because 0 times 2 is still 0.
    EXPECT_EQ(result.getPixelAt(4, 0), juce::Colour(0, 0, 0));
    EXPECT_TRUE(brighten(juce::Image(), 2.0f).isNull());
}

// Clearing the logo or the wordmark must change pixels only inside its box, grown by 1 for edge
// antialiasing, while the title near the top is still drawn as at least 50 bright pixels.
TEST_F(EditorWindow, AMissingLogoOrWordmarkLeavesEverythingOutsideItsBoxAsItWas)
{
    ASSERT_TRUE(probe->logoImage.isValid());
    ASSERT_TRUE(probe->wordmarkImage.isValid());
    const auto full = render(probe->content);

    struct Case
    {
        const char* name;
        juce::Image* image;
        juce::Rectangle<int> box;
    };
    const Case cases[] = {{"logo", &probe->logoImage, {16, 6, 42, 31}},
                          {"wordmark", &probe->wordmarkImage, {16, 39, 46, 11}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The copy keeps the image so it can be restored after the render, and the next case
        // starts again from the full artwork.
        const auto kept = *c.image;
        *c.image = juce::Image();
        const auto without = render(probe->content);
        *c.image = kept;

        const auto box = c.box.expanded(1);
        int changedInside = 0;
        int changedOutside = 0;
        for (int y = 0; y < full.getHeight(); ++y)
            for (int x = 0; x < full.getWidth(); ++x)
                if (full.getPixelAt(x, y) != without.getPixelAt(x, y))
                    ++(box.contains(x, y) ? changedInside : changedOutside);
        EXPECT_GT(changedInside, 0);
        EXPECT_EQ(changedOutside, 0);
        EXPECT_GT(pixelsNear(without, {72, 4, 200, 40}, kText, 24), 50) << "title";
    }
}

//==============================================================================
TEST_F(EditorWindow, ClosingTheEditorWhileHitIsHeldReleasesTheHold)
{
    // Pressing hit through the button state sets the processor's hold; closing the editor must
    // clear it, since the processor outlives the editor.
    probe->hitButton.setState(juce::Button::buttonDown);
    ASSERT_TRUE(processor->performHold.load());
    closeEditor();
    EXPECT_FALSE(processor->performHold.load());
}

// Preset 4, slot B and a crush change are set before the editor is reopened. The new editor starts
// at INIT on slot A with both slots filled from the live normalised values, while crush stays at
// 0.9 because it lives in the processor.
TEST_F(EditorWindow, ASecondEditorOnTheSameProcessorStartsAtInitWithALitAndBothSlotsHoldingTheLiveValues)
{
    probe->editor.applyPreset(4);
    probe->editor.switchAB(1);
    setPlain("crush", 0.9f);
    ASSERT_EQ(probe->presetLabel.getText(), "Shuffle Madness");

    reopenEditor();
    EXPECT_EQ(probe->presetLabel.getText(), "INIT");
    EXPECT_EQ(probe->currentPreset, 0);
    EXPECT_EQ(probe->currentSlot, 0);
    EXPECT_TRUE(probe->aButton.getToggleState());
    EXPECT_FALSE(probe->bButton.getToggleState());
    ASSERT_EQ(probe->abParamIds.size(), 9);
    for (int i = 0; i < probe->abParamIds.size(); ++i)
    {
        const auto id = probe->abParamIds[i];
        const float live = parameter(id.toRawUTF8()).getValue();
        EXPECT_EQ(probe->slotA[i], live) << id;
        EXPECT_EQ(probe->slotB[i], live) << id;
    }
    EXPECT_NEAR(probe->crushSlider.getValue(), 0.9, 1e-6);
}

// Parameter changes from a thread other than the message thread reach the controls only once
// messages are handled, so the test pumps the loop until every control shows its value or 5 s
// pass. The preset name and slot B must stay as they were.
TEST_F(EditorWindow, HostAutomationFromAnotherThreadMovesTheControlsButNotThePresetNameOrTheABButtons)
{
    probe->editor.applyPreset(3);
    probe->editor.switchAB(1);
    const auto presetName = probe->presetLabel.getText();

    struct Change
    {
        const char* id;
        float plain;
    };
    const Change changes[] = {{"amount", 0.9f}, {"density", 0.1f}, {"variation", 0.7f}, {"crush", 0.3f},
                              {"mix", 0.4f},    {"output", -6.0f}, {"rate", 6.0f},      {"bypass", 1.0f}};
    // All changes are made on the other thread before the loop runs, so the editor sees them only
    // as queued updates.
    std::thread host(
        [&]
        {
            for (const auto& c : changes)
            {
                auto& p = parameter(c.id);
                p.setValueNotifyingHost(p.convertTo0to1(c.plain));
            }
        });
    host.join();

    const auto controlsFollowed = [this]
    {
        return std::abs(probe->amountSlider.getValue() - 0.9) < 1e-4 &&
               std::abs(probe->densitySlider.getValue() - 0.1) < 1e-4 &&
               std::abs(probe->variationSlider.getValue() - 0.7) < 1e-4 &&
               std::abs(probe->crushSlider.getValue() - 0.3) < 1e-4 &&
               std::abs(probe->mixSlider.getValue() - 0.4) < 1e-4 &&
               std::abs(probe->outputSlider.getValue() + 6.0) < 1e-4 &&
               probe->rateBox.getSelectedItemIndex() == 6 && probe->bypassButton.getToggleState();
    };
    // The one pumping run this test may make, as a message loop stops only once.
    pumpMessagesUntil(controlsFollowed, 5000);

    EXPECT_TRUE(controlsFollowed());
    // Rate 6.0 selects item index 6, whose text is "1/64".
    EXPECT_EQ(probe->rateBox.getText(), "1/64");
    EXPECT_EQ(valueBoxOf(probe->amountSlider)->getText(), "90 %");
    EXPECT_EQ(probe->presetLabel.getText(), presetName);
    EXPECT_EQ(probe->currentSlot, 1);
    EXPECT_FALSE(probe->aButton.getToggleState());
    EXPECT_TRUE(probe->bButton.getToggleState());
}

} // namespace
