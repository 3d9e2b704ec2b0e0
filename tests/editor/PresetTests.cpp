/*
 * Checks the editor's factory presets against a separately typed copy of the forty rows, through
 * applyPreset, the previous and next buttons, and the preset menu. PresetTest keeps a second
 * processor, reference, that is given each row's values through its own parameter conversions.
 * expectHoldsRow then compares every written parameter of the processor under test with reference,
 * both normalised and plain. Tests drive the editor by calling applyPreset directly, clicking
 * buttons, calling the menu handler, or pressing the canvas and using keys in the opened popup.
 * HostLog records the host notifications and gestures that a step produces.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// Clicks and presses are synthesised mouse events (click and mouseEventAt in EditorTestSupport.h), and a
// closed menu's result is delivered by the test (deliverMenuResults), as the plug-in is built without modal
// loops.

namespace
{
using namespace shardveil_editor_test;

// One factory row in the order the editor writes it. rate and seed are plain integers that
// writesOf turns into floats, and freeze becomes 1 or 0.
struct ExpectedRow
{
    const char* name;
    float amount;
    int rate;
    float density;
    float variation;
    float mix;
    float crush;
    float output;
    int seed;
    bool freeze;
};

// Rows are indexed 0 to 39. The tests below treat 40 and -1 as outside the table, and the buttons
// wrap at these two ends.
constexpr int kRowCount = 40;

// The published factory table, typed in independently of the editor's own copy.
// clang-format off
const ExpectedRow kRows[kRowCount]{
    {"INIT", 0.5f, 3, 0.5f, 0.25f, 1.0f, 0.0f, 0.0f, 675309, false},
    {"Tight Glitch", 0.7f, 5, 0.55f, 0.2f, 0.85f, 0.1f, 0.0f, 4021, false},
    {"Club Breaker", 0.6f, 3, 0.7f, 0.35f, 0.9f, 0.2f, 0.0f, 1991, false},
    {"Sub Destroyer", 0.5f, 1, 0.6f, 0.3f, 1.0f, 0.6f, -2.0f, 8082, false},
    {"Shuffle Madness", 0.8f, 4, 0.85f, 0.8f, 0.95f, 0.3f, 0.0f, 54321, false},
    {"Freeze Trap", 0.5f, 2, 0.4f, 0.25f, 1.0f, 0.15f, 0.0f, 7777, true},
    {"Digital Crush", 0.45f, 3, 0.5f, 0.2f, 0.8f, 0.8f, -1.0f, 31337, false},
    {"Broken Machine", 0.95f, 6, 0.9f, 0.95f, 0.9f, 0.5f, -1.0f, 66613, false},
    {"Glitch Engine", 0.72f, 3, 0.62f, 0.12f, 1.0f, 0.0f, 0.0f, 160907, false},
    {"Micro Stutter", 0.92f, 5, 0.78f, 0.15f, 0.95f, 0.08f, -0.5f, 204800, false},
    {"Hard Repeat", 0.78f, 4, 0.88f, 0.3f, 1.0f, 0.42f, -2.0f, 911119, false},
    {"Triplet Fracture", 0.55f, 2, 0.58f, 0.4f, 0.9f, 0.18f, 0.0f, 383200, false},
    {"Rhythmic Chaos", 0.85f, 4, 0.72f, 0.88f, 0.92f, 0.3f, -1.0f, 747400, false},
    {"Garage Snap Roll", 0.7f, 2, 0.9f, 0.32f, 0.78f, 0.12f, -1.0f, 204417, false},
    {"Tech House Roll", 0.68f, 3, 0.62f, 0.25f, 0.85f, 0.22f, 0.0f, 230571, false},
    {"Iron Pulse", 0.78f, 3, 0.9f, 0.05f, 1.0f, 0.3f, -1.0f, 726140, false},
    {"Percussion Shred", 1.0f, 5, 0.85f, 0.55f, 0.92f, 0.3f, -1.0f, 447613, false},
    {"Clap Hat Roll", 0.82f, 6, 0.78f, 0.2f, 0.88f, 0.12f, -1.0f, 640192, false},
    {"UK Garage Fill", 0.5f, 2, 0.65f, 0.45f, 0.9f, 0.12f, 0.0f, 2087, false},
    {"DnB Chopper", 0.85f, 6, 0.9f, 0.5f, 0.95f, 0.25f, -1.0f, 17400, false},
    {"Jungle Roll", 0.72f, 4, 0.8f, 0.6f, 0.92f, 0.35f, -1.0f, 3093, false},
    {"Half-Time Smash", 0.2f, 1, 0.55f, 0.3f, 0.95f, 0.45f, -2.0f, 51277, false},
    {"Snare Rush", 0.95f, 5, 0.95f, 0.18f, 1.0f, 0.2f, -1.0f, 88421, false},
    {"Frozen Air", 0.2f, 0, 0.3f, 0.1f, 0.55f, 0.0f, -1.0f, 110011, true},
    {"Ice Stab", 0.55f, 5, 0.45f, 0.2f, 1.0f, 0.18f, 0.0f, 220305, true},
    {"Frozen Circuit", 0.7f, 4, 0.6f, 0.65f, 0.9f, 0.72f, -2.5f, 480913, true},
    {"Glass Freeze", 0.35f, 2, 0.4f, 0.08f, 1.0f, 0.0f, -0.5f, 314920, true},
    {"Vocal Repeat", 0.22f, 1, 0.45f, 0.12f, 0.68f, 0.0f, 0.0f, 210588, false},
    {"Vocal Stutter", 0.78f, 5, 0.72f, 0.3f, 0.95f, 0.12f, 0.0f, 404119, false},
    {"Vocal Freeze", 0.4f, 1, 0.3f, 0.1f, 1.0f, 0.08f, -0.5f, 616090, true},
    {"Vocal Damage", 0.62f, 4, 0.78f, 0.4f, 1.0f, 0.82f, -2.5f, 808247, false},
    {"Vocal Throw", 0.55f, 3, 0.65f, 0.85f, 0.92f, 0.25f, -1.0f, 913072, false},
    {"Subtle Drift", 0.72f, 3, 0.28f, 0.18f, 0.38f, 0.0f, 0.0f, 20416, false},
    {"Tape Hiccup", 0.2f, 1, 0.18f, 0.3f, 0.42f, 0.12f, -1.0f, 90125, false},
    {"Gentle Mover", 0.15f, 0, 0.32f, 0.22f, 0.5f, 0.0f, 0.0f, 31415, false},
    {"Dust Layer", 0.55f, 4, 0.24f, 0.15f, 0.32f, 0.32f, -1.0f, 12021, false},
    {"Build Driver", 0.85f, 5, 0.92f, 0.65f, 1.0f, 0.18f, -1.0f, 220588, false},
    {"Downlifter", 0.12f, 0, 0.55f, 0.2f, 1.0f, 0.22f, -1.5f, 480100, false},
    {"Transition Driver", 0.78f, 6, 0.88f, 0.75f, 1.0f, 0.82f, -3.0f, 909273, false},
    {"Drop Impact", 0.4f, 1, 0.65f, 0.1f, 1.0f, 0.45f, -2.0f, 130777, false},
};
// clang-format on

struct PlainValue
{
    const char* id;
    float value;
};

// A row's nine values in the order the editor writes them.
std::array<PlainValue, 9> writesOf(const ExpectedRow& row)
{
    // This order must match the order list in the host-notification test, so reordering entries
    // here changes what that test demands.
    return {{{"amount", row.amount},
             {"rate", static_cast<float>(row.rate)},
             {"density", row.density},
             {"variation", row.variation},
             {"mix", row.mix},
             {"crush", row.crush},
             {"output", row.output},
             {"seed", static_cast<float>(row.seed)},
             {"freeze", row.freeze ? 1.0f : 0.0f}}};
}

// A second, hand-listed source for the freeze flag, so freeze is not checked only against kRows.
// The indices are Freeze Trap, Frozen Air, Ice Stab, Frozen Circuit, Glass Freeze and Vocal
// Freeze, the six rows whose freeze is true.
bool rowFreezes(int index)
{
    for (const int r : {5, 23, 24, 25, 26, 29})
        if (r == index)
            return true;
    return false;
}

struct PresetTest : MenuEditorTest
{
    // Given each row by hand through the parameters' own conversions, as the editor is meant to write it.
    ShardveilAudioProcessor reference;

    // Sets every parameter, bypass included, to one normalised value, so a later apply has to move
    // each written value off that starting point.
    void setAllNormalised(float value)
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost(value);
    }

    // For each of the nine writes, sets the same parameter of reference first and then requires
    // the tested processor to match it bit for bit, normalised and plain. reference keeps the last
    // checked row's values, but each write overwrites its parameter before the comparison.
    void expectHoldsRow(int index)
    {
        SCOPED_TRACE(juce::String("row ") + juce::String(index) + " " + kRows[index].name);
        for (const auto& write : writesOf(kRows[index]))
        {
            auto& expected = *reference.apvts.getParameter(write.id);
            // convertTo0to1 lets the parameter's own range and any snapping decide the expected
            // value, instead of a mapping computed in this test.
            expected.setValueNotifyingHost(expected.convertTo0to1(write.value));
            auto& actual = parameter(write.id);
            EXPECT_EQ(actual.getValue(), expected.getValue()) << write.id << " normalised";
            EXPECT_EQ(actual.convertFrom0to1(actual.getValue()),
                      expected.convertFrom0to1(expected.getValue()))
                << write.id << " plain";
        }
        // Plain rate, seed and freeze are also checked against the table's integers and
        // rowFreezes, so the check does not rest only on reference's conversions.
        EXPECT_EQ(plain("rate"), static_cast<float>(kRows[index].rate));
        EXPECT_EQ(plain("seed"), static_cast<float>(kRows[index].seed));
        EXPECT_EQ(plain("freeze"), rowFreezes(index) ? 1.0f : 0.0f);
    }

    // Sends a mouse-down straight to the content component. A failed ASSERT returns from this
    // helper only, so the calling test keeps running after it.
    void pressCanvasAt(juce::Point<int> position)
    {
        auto& content = probe->content;
        // The preset name lets presses through, and the other points lie in gaps: each press reaches the
        // canvas.
        ASSERT_EQ(content.getComponentAt(position), &content);
        content.mouseDown(mouseEventAt(content, position.toFloat()));
    }
};

// Forty rows from two starting states make eighty applies. A value that already equals its
// starting 0 or 1 cannot hide a missing write in both runs.
TEST_F(PresetTest, EveryRowWritesItsValuesThroughTheParametersOwnRangesAndLeavesBypassAlone)
{
    // Each row lands once on a state of all zeros and once on all ones, so no value can pass by standing
    // still.
    for (int i = 0; i < kRowCount; ++i)
        for (const float before : {0.0f, 1.0f})
        {
            setAllNormalised(before);
            editor->applyPreset(i);
            expectHoldsRow(i);
            // bypass is not among writesOf's nine ids, so it must still hold whatever
            // setAllNormalised gave it.
            EXPECT_EQ(parameter("bypass").getValue(), before) << "row " << i;
            EXPECT_EQ(probe->currentPreset, i);
            EXPECT_EQ(probe->presetLabel.getText(), juce::String(kRows[i].name));
        }
}

// A fresh HostLog for each row compares that row's changes alone. Zero gestures means the nine
// writes are not wrapped in change gestures.
TEST_F(PresetTest, ApplyingARowNotifiesTheHostOfEachOfItsNineWritesInOrderWithoutGestures)
{
    const juce::StringArray order{"amount", "rate",   "density", "variation", "mix",
                                  "crush",  "output", "seed",    "freeze"};
    for (int i = 0; i < kRowCount; ++i)
    {
        HostLog log(*processor);
        editor->applyPreset(i);
        EXPECT_EQ(log.changes, order) << "row " << i;
        EXPECT_EQ(log.gestures, 0) << "row " << i;
    }
}

// Row 38 has the table's largest rate (6) and row 23 the smallest (0), so they must land on
// exactly normalised 1 and 0. The seeds of rows 10 and 0 are checked as exact floats, which works
// because both are below 2^24.
TEST_F(PresetTest, RateExtremesAndKnownSeedsLandExactly)
{
    editor->applyPreset(38);
    EXPECT_EQ(parameter("rate").getValue(), 1.0f);
    editor->applyPreset(23);
    EXPECT_EQ(parameter("rate").getValue(), 0.0f);

    editor->applyPreset(10);
    EXPECT_EQ(plain("seed"), 911119.0f);
    editor->applyPreset(0);
    EXPECT_EQ(plain("seed"), 675309.0f);
}

// Row 7 is applied and amount is then moved by hand, so the state matches no row and any stray
// write would show. 40 is one past the last row and -1 one before the first.
TEST_F(PresetTest, AnIndexOutsideTheTableChangesNothing)
{
    editor->applyPreset(7);
    setPlain("amount", 0.3f);
    const auto before = values();
    HostLog log(*processor);

    for (const int index : {40, -1})
    {
        editor->applyPreset(index);
        EXPECT_EQ(values(), before) << index;
        EXPECT_EQ(probe->currentPreset, 7) << index;
        EXPECT_EQ(probe->presetLabel.getText(), "Broken Machine") << index;
    }
    // The log spans both bad indices, so neither of them may notify the host of any change.
    EXPECT_TRUE(log.changes.isEmpty());
}

// A fresh editor starts on INIT, row 0. Previous therefore wraps to row 39, Drop Impact, and next
// from there wraps back to 0.
TEST_F(PresetTest, PreviousFromInitWrapsToTheLastRowAndNextFromThereWrapsToInit)
{
    ASSERT_EQ(probe->presetLabel.getText(), "INIT");

    click(probe->prevPresetButton);
    EXPECT_EQ(probe->presetLabel.getText(), "Drop Impact");
    EXPECT_EQ(probe->currentPreset, 39);
    expectHoldsRow(39);

    click(probe->nextPresetButton);
    EXPECT_EQ(probe->presetLabel.getText(), "INIT");
    EXPECT_EQ(probe->currentPreset, 0);
    expectHoldsRow(0);
}

// amount and seed are moved first, so the final check proves that the fortieth click re-applied
// INIT. step % kRowCount gives the row expected after each click: click 1 shows row 1, and click
// 40 shows row 0.
TEST_F(PresetTest, FortyNextClicksWalkTheTableInOrderBackToInitAndItsValues)
{
    setPlain("amount", 0.9f);
    setPlain("seed", 12.0f);
    for (int step = 1; step <= kRowCount; ++step)
    {
        click(probe->nextPresetButton);
        EXPECT_EQ(probe->presetLabel.getText(), juce::String(kRows[step % kRowCount].name))
            << "click " << step;
    }
    EXPECT_EQ(probe->currentPreset, 0);
    expectHoldsRow(0);
}

// The hand-set values belong to row 20, yet next must land on 6 and two clicks of previous on 4.
// The buttons therefore step from currentPreset and do not look up the current values.
TEST_F(PresetTest, ThePresetButtonsStepFromTheLastAppliedRowNotFromTheParameterValues)
{
    editor->applyPreset(5);
    // Row 20's values by hand: the buttons must still step from row 5.
    for (const auto& write : writesOf(kRows[20]))
        setPlain(write.id, write.value);

    click(probe->nextPresetButton);
    EXPECT_EQ(probe->currentPreset, 6);
    expectHoldsRow(6);

    click(probe->prevPresetButton);
    click(probe->prevPresetButton);
    EXPECT_EQ(probe->currentPreset, 4);
    EXPECT_EQ(probe->presetLabel.getText(), "Shuffle Madness");
}

TEST_F(PresetTest, TheMenuListsTheFortyRowsEnabledWithOnlyTheLastAppliedOneTicked)
{
    // The same editor goes through -1, 17 and 39 in turn. -1 applies nothing, so the fresh
    // editor's row 0 must be the ticked one.
    for (const int applied : {-1, 17, 39})
    {
        if (applied >= 0)
            editor->applyPreset(applied);
        const int ticked = applied >= 0 ? applied : 0;
        SCOPED_TRACE(juce::String("ticked row ") + juce::String(ticked));

        const auto menu = probe->presetMenu();
        int count = 0;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            // Stops before kRows is read past its end if the menu has extra items.
            ASSERT_LT(count, kRowCount) << "more than forty items";
            // Each item id is its row plus one, which leaves 0 free for a dismissed menu.
            EXPECT_EQ(item.itemID, count + 1);
            EXPECT_EQ(item.text, juce::String(kRows[count].name));
            EXPECT_TRUE(item.isEnabled) << count;
            EXPECT_EQ(item.isTicked, count == ticked) << count;
            EXPECT_FALSE(item.isSeparator || item.isSectionHeader || item.subMenu != nullptr) << count;
            ++count;
        }
        EXPECT_EQ(count, kRowCount);
    }
}

// Ids run from 1 to 40. Result 0, which JUCE returns for a dismissed menu, and 41 and -3 must
// change nothing and notify nothing.
TEST_F(PresetTest, TheMenuResultAppliesRowIdMinusOneAndIgnoresZeroAndOutOfRangeIds)
{
    editor->applyPreset(12);
    const auto handler = probe->presetMenuHandler();
    const auto before = values();
    {
        HostLog log(*processor);
        for (const int result : {0, 41, -3})
        {
            handler(result);
            EXPECT_EQ(values(), before) << result;
            EXPECT_EQ(probe->currentPreset, 12) << result;
            EXPECT_EQ(probe->presetLabel.getText(), "Rhythmic Chaos") << result;
        }
        EXPECT_TRUE(log.changes.isEmpty());
    }

    handler(6);
    EXPECT_EQ(probe->presetLabel.getText(), "Freeze Trap");
    EXPECT_EQ(plain("freeze"), 1.0f);
    // Result 6 maps to row 5, Freeze Trap, the first row in the table with freeze set.
    expectHoldsRow(5);

    // Choosing the ticked name again brings its values back after a hand edit.
    setPlain("amount", 0.01f);
    setPlain("freeze", 0.0f);
    handler(6);
    expectHoldsRow(5);

    // Result 1 maps to row 0, INIT, whose freeze is off, so freeze must return to 0.
    handler(1);
    EXPECT_EQ(probe->presetLabel.getText(), "INIT");
    EXPECT_EQ(plain("freeze"), 0.0f);
    expectHoldsRow(0);
}

// The handler is taken while the editor is open and called after closeEditor. It must write
// nothing to the processor, which still exists and is read through values().
TEST_F(PresetTest, AMenuResultArrivingAfterTheEditorIsGoneChangesNothing)
{
    const auto handler = probe->presetMenuHandler();
    setPlain("amount", 0.33f);
    closeEditor();

    const auto before = values();
    HostLog log(*processor);
    handler(6);
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(log.changes.isEmpty());
}

// Row 12 is applied before reopening. A new editor that applied INIT when it opened would change
// values, but it must only show INIT and tick the first item.
TEST_F(PresetTest, ANewEditorShowsInitAndTicksRowZeroWithoutApplyingAnything)
{
    editor->applyPreset(12);
    const auto before = values();
    reopenEditor();

    EXPECT_EQ(probe->presetLabel.getText(), "INIT");
    EXPECT_EQ(probe->currentPreset, 0);
    EXPECT_EQ(values(), before);
    const auto menu = probe->presetMenu();
    juce::PopupMenu::MenuItemIterator it(menu);
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.getItem().isTicked);
}

// pressCanvasAt asserts that both points hit the content component itself. dismissOpenMenus must
// report an open menu, and dismissing it must apply no row.
TEST_F(PresetTest, APressOnThePresetNameOpensThePresetMenuAndDismissingItChangesNothing)
{
    for (const auto position : {juce::Point<int>(246, 14), juce::Point<int>(300, 30)})
    {
        SCOPED_TRACE(position.toString());
        const auto before = values();
        pressCanvasAt(position);
        EXPECT_TRUE(dismissOpenMenus());
        EXPECT_EQ(values(), before);
        EXPECT_EQ(probe->presetLabel.getText(), "INIT");
    }
}

// At y 20, x 245 is one pixel left of the 246 that opens the menu in the test above. Each of these
// presses must leave no menu open.
TEST_F(PresetTest, APressBesideThePresetNameOpensNothing)
{
    for (const auto position :
         {juce::Point<int>(402, 20), juce::Point<int>(245, 20), juce::Point<int>(30, 420)})
    {
        SCOPED_TRACE(position.toString());
        pressCanvasAt(position);
        EXPECT_FALSE(dismissOpenMenus());
    }
}

// The key presses select the sixth item, id 6. deliverMenuResults hands that id to the handler,
// which applies row 5.
TEST_F(PresetTest, ChoosingANameInTheOpenedMenuAppliesThatRow)
{
    pressCanvasAt({300, 30});
    pressKeyInOpenMenu(juce::KeyPress::downKey, 6);
    pressKeyInOpenMenu(juce::KeyPress::returnKey);
    deliverMenuResults();

    EXPECT_EQ(probe->presetLabel.getText(), "Freeze Trap");
    expectHoldsRow(5);
}

} // namespace
