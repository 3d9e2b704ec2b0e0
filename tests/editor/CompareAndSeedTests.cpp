/*
 * Tests the editor's A/B compare and its seed menu through a probe that exposes the two slots, the
 * A, B and menu buttons, and the seed menu builder and handler. Tests set parameters by plain
 * value and snapshot the normalised values. A HostLog on the processor records which parameters
 * reported changes to the host and how many gestures ran. A switch of slots stores the live values
 * into the slot being left, then recalls the other slot. The seed menu tests call the builder and
 * handler directly, then drive the real menu by keyboard.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <set>
#include <vector>

// Clicks are synthesised mouse events (click in EditorTestSupport.h), and a closed menu's result is delivered
// by the test (deliverMenuResults), as the plug-in is built without modal loops.

namespace
{
using namespace shardveil_editor_test;

// Every parameter but bypass, in layout order. The first nine slot entries follow this order, and
// entries 9 to 15 must stay zero.
const juce::StringArray kCompared{"amount", "rate",  "density", "variation", "seed",
                                  "freeze", "crush", "mix",     "output"};

struct CompareTest : MenuEditorTest
{
    // Copies a slot's 16-entry C array into a std::array, which, unlike the raw array, can be kept
    // as a snapshot and compared with ==.
    std::array<float, 16> slot(const float (&s)[16]) const
    {
        std::array<float, 16> copy{};
        std::copy(std::begin(s), std::end(s), copy.begin());
        return copy;
    }

    // As JUCE's VST3 client applies a host's automation: the value, then the listeners.
    void automate(const char* id, float normalised)
    {
        auto& p = parameter(id);
        // The cast calls setValue through the base-class interface, which stores the value without
        // telling the host. The listener call below then delivers it as a host change would.
        static_cast<juce::AudioProcessorParameter&>(p).setValue(normalised);
        p.sendValueChangedMessageToListeners(normalised);
    }

    // slotIndex 0 is A and 1 is B; exactly the matching button must be lit.
    void expectActive(int slotIndex)
    {
        EXPECT_EQ(probe->currentSlot, slotIndex);
        EXPECT_EQ(probe->aButton.getToggleState(), slotIndex == 0);
        EXPECT_EQ(probe->bButton.getToggleState(), slotIndex == 1);
    }

    void expectUnusedSlotEntriesZero()
    {
        for (int i = 9; i < 16; ++i)
        {
            EXPECT_EQ(probe->slotA[i], 0.0f) << "slotA[" << i << "]";
            EXPECT_EQ(probe->slotB[i], 0.0f) << "slotB[" << i << "]";
        }
    }
};

using SeedMenuTest = CompareTest;

TEST_F(CompareTest, TheListHoldsTheNineParametersOtherThanBypassInLayoutOrder)
{
    EXPECT_EQ(probe->abParamIds, kCompared);
    expectUnusedSlotEntriesZero();
}

TEST_F(CompareTest, ANewEditorStartsInAWithBothSlotsHoldingTheLiveValues)
{
    setPlain("amount", 0.2f);
    setPlain("rate", 6.0f);
    setPlain("seed", 123457.0f);
    setPlain("freeze", 1.0f);
    click(probe->bButton);
    // The B click and the edits belong to the old editor; the new one must start in A regardless.
    reopenEditor();

    expectActive(0);
    for (int i = 0; i < kCompared.size(); ++i)
    {
        // Slots hold normalised values, compared exactly with each parameter's getValue().
        EXPECT_EQ(probe->slotA[i], parameter(kCompared[i].toRawUTF8()).getValue()) << kCompared[i];
        EXPECT_EQ(probe->slotB[i], probe->slotA[i]) << kCompared[i];
    }
    expectUnusedSlotEntriesZero();
}

TEST_F(CompareTest, BRecallsTheValuesAtOpeningAndABringsBackTheEditsMadeSince)
{
    setPlain("amount", 0.2f);
    setPlain("rate", 6.0f);
    setPlain("seed", 123457.0f);
    setPlain("freeze", 1.0f);
    setPlain("output", -7.5f);
    reopenEditor();
    // Snapshot of the values the editor opened with, which slot B holds.
    const auto opening = values();

    setPlain("amount", 0.8f);
    setPlain("rate", 0.0f);
    setPlain("density", 0.1f);
    setPlain("variation", 0.9f);
    setPlain("seed", 42.0f);
    setPlain("freeze", 0.0f);
    setPlain("crush", 0.6f);
    setPlain("mix", 0.3f);
    setPlain("output", 3.25f);
    const auto edited = values();

    struct Switch
    {
        const char* what;
        juce::Button& button;
        int slot;
        const std::vector<float>& recalled;
        float rate, seed, freeze;
    };
    // Switching to B must recall the opening snapshot, and switching back to A must recall the
    // edits: rate 6 then 0, seed 123457 then 42.
    const Switch switches[]{{"to B", probe->bButton, 1, opening, 6.0f, 123457.0f, 1.0f},
                            {"back to A", probe->aButton, 0, edited, 0.0f, 42.0f, 0.0f}};
    for (const auto& s : switches)
    {
        SCOPED_TRACE(s.what);
        {
            HostLog log(*processor);
            click(s.button);
            // Each switch reports all nine compared parameters, in layout order, with no gestures.
            EXPECT_EQ(log.changes, kCompared);
            EXPECT_EQ(log.gestures, 0);
        }
        expectActive(s.slot);
        EXPECT_EQ(values(), s.recalled);
        EXPECT_EQ(plain("rate"), s.rate);
        EXPECT_EQ(plain("seed"), s.seed);
        EXPECT_EQ(plain("freeze"), s.freeze);
    }
    expectUnusedSlotEntriesZero();
}

TEST_F(CompareTest, ClickingTheLitButtonStoresRecallsAndNotifiesNothing)
{
    for (const int lit : {0, 1})
    {
        SCOPED_TRACE(lit == 0 ? "A lit" : "B lit");
        // In the B pass, B is lit first, so the edits below go into the lit slot.
        if (lit == 1)
            click(probe->bButton);
        setPlain("amount", lit == 0 ? 0.91f : 0.07f);
        setPlain("seed", lit == 0 ? 5.0f : 6.0f);

        const auto before = values();
        // Slot snapshots are taken by copy, since the probe's arrays change in place.
        const auto slotA = slot(probe->slotA);
        const auto slotB = slot(probe->slotB);
        HostLog log(*processor);
        click(lit == 0 ? probe->aButton : probe->bButton);

        EXPECT_TRUE(log.changes.isEmpty());
        EXPECT_EQ(values(), before);
        EXPECT_EQ(slot(probe->slotA), slotA);
        EXPECT_EQ(slot(probe->slotB), slotB);
        expectActive(lit);
    }
}

TEST_F(CompareTest, BypassKeepsItsValueThroughSwitchesBothWays)
{
    // Set before the log starts, so this change is not counted.
    setPlain("bypass", 1.0f);
    HostLog log(*processor);
    click(probe->bButton);
    EXPECT_EQ(plain("bypass"), 1.0f);

    setPlain("bypass", 0.0f);
    click(probe->aButton);
    EXPECT_EQ(plain("bypass"), 0.0f);

    setPlain("bypass", 1.0f);
    click(probe->bButton);
    EXPECT_EQ(plain("bypass"), 1.0f);
    // Three switches report nine changes each, plus the two bypass setPlain calls made after the
    // log began: 3 × 9 + 2 = 29.
    EXPECT_EQ(log.changes.size(), 3 * kCompared.size() + 2);
}

TEST_F(CompareTest, HostAutomationWhileAIsActiveIsStoredIntoAAtTheSwitchToB)
{
    const auto opening = values();
    // These values change the way host automation does, with no editor edit.
    automate("amount", 0.125f);
    automate("rate", 1.0f);
    automate("seed", parameter("seed").convertTo0to1(31337.0f));
    const auto automated = values();

    click(probe->bButton);
    EXPECT_EQ(values(), opening);
    // Index 0 is amount and 1 is rate in slot order, so A took in the automated values at the
    // switch.
    EXPECT_EQ(probe->slotA[0], 0.125f);
    EXPECT_EQ(probe->slotA[1], 1.0f);

    click(probe->aButton);
    EXPECT_EQ(values(), automated);
    // Normalised 1.0 for rate reads back as plain 6, and the seed survives the round trip through
    // convertTo0to1.
    EXPECT_EQ(plain("rate"), 6.0f);
    EXPECT_EQ(plain("seed"), 31337.0f);
}

TEST_F(SeedMenuTest, TheDefaultSeedsMenuShowsItDisabledUnderItsHeaderThenCopyAndRegenerate)
{
    ASSERT_EQ(plain("seed"), 675309.0f);

    struct Expected
    {
        bool header;
        int id;
        const char* text;
        bool enabled;
    };
    // The header's ID is not checked. The other three items carry IDs 1 to 3, and only the
    // "Current" line is disabled.
    const Expected expected[]{{true, 0, "SEED", true},
                              {false, 1, "Current: 675309", false},
                              {false, 2, "Copy seed", true},
                              {false, 3, "Regenerate seed", true}};

    const auto menu = ShardveilEditorProbe::seedMenu(675309);
    size_t count = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++count)
    {
        // Stops before indexing past expected if the menu has extra items.
        ASSERT_LT(count, std::size(expected)) << "more than four items";
        const auto& item = it.getItem();
        const auto& want = expected[count];
        EXPECT_EQ(item.isSectionHeader, want.header) << count;
        EXPECT_EQ(item.text, want.text) << count;
        EXPECT_FALSE(item.isTicked || item.isSeparator || item.subMenu != nullptr) << count;
        if (!want.header)
        {
            EXPECT_EQ(item.itemID, want.id) << count;
            EXPECT_EQ(item.isEnabled, want.enabled) << count;
        }
    }
    // Catches a menu with fewer than four items.
    EXPECT_EQ(count, std::size(expected));
}

TEST_F(SeedMenuTest, CopyPutsTheShownSeedOnTheClipboardEvenAfterTheSeedChanged)
{
    auto& seed = parameter("seed");
    setPlain("seed", 4242.0f);
    // The handler is built while the seed reads 4242, and then the seed moves to 99, so result 2
    // must copy the seed taken at build time.
    const auto handler = ShardveilEditorProbe::seedMenuHandler(&seed, 4242);
    setPlain("seed", 99.0f);
    // The clipboard gets a known text first, so a missing or wrong write would show.
    juce::SystemClipboard::copyTextToClipboard("before");

    HostLog log(*processor);
    handler(2);
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "4242");
    EXPECT_EQ(plain("seed"), 99.0f);
    EXPECT_TRUE(log.changes.isEmpty());
}

TEST_F(SeedMenuTest, RegenerateSetsAWholeSeedInRangeThroughTheHostNotifyingSetter)
{
    const auto handler = ShardveilEditorProbe::seedMenuHandler(&parameter("seed"), 675309);
    std::set<float> drawn;
    // Twenty draws, each checked for the range 1 to 1000000, a whole value, and a single host
    // change to seed alone.
    for (int i = 0; i < 20; ++i)
    {
        auto others = values();
        HostLog log(*processor);
        handler(3);

        const float seed = plain("seed");
        EXPECT_GE(seed, 1.0f);
        EXPECT_LE(seed, 1000000.0f);
        EXPECT_EQ(seed, std::round(seed));
        EXPECT_EQ(log.changes, juce::StringArray("seed"));
        EXPECT_EQ(log.gestures, 0);

        // Nothing but the seed moves.
        auto now = values();
        const auto seedIndex = static_cast<size_t>(parameter("seed").getParameterIndex());
        // The seed entry is zeroed in both snapshots, so the comparison covers every other
        // parameter.
        others[seedIndex] = now[seedIndex] = 0.0f;
        EXPECT_EQ(now, others);
        drawn.insert(seed);
    }
    // Twenty draws must give at least two distinct values.
    EXPECT_GT(drawn.size(), 1u) << "every draw gave the same seed";
}

TEST_F(SeedMenuTest, ResultsOtherThanCopyAndRegenerateChangeNothing)
{
    const auto handler = ShardveilEditorProbe::seedMenuHandler(&parameter("seed"), 675309);
    juce::SystemClipboard::copyTextToClipboard("before");
    const auto before = values();
    HostLog log(*processor);
    // 0 (no choice), 1 (the disabled current-seed line), 4 and -1 lie outside the two actions.
    for (const int result : {0, 1, 4, -1})
    {
        handler(result);
        EXPECT_EQ(values(), before) << result;
        EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "before") << result;
    }
    EXPECT_TRUE(log.changes.isEmpty());
}

TEST_F(SeedMenuTest, AClickOnTheMenuButtonOpensTheSeedMenuAndChangesNothingByItself)
{
    juce::SystemClipboard::copyTextToClipboard("before");
    const auto before = values();
    HostLog log(*processor);

    click(probe->menuButton);
    EXPECT_EQ(values(), before);
    // The dismissal must find a menu to close, which shows that the click opened one.
    EXPECT_TRUE(dismissOpenMenus());

    EXPECT_EQ(values(), before);
    EXPECT_TRUE(log.changes.isEmpty());
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "before");
}

TEST_F(SeedMenuTest, TheOpenedMenusItemsCopyTheLiveSeedAndRegenerateIt)
{
    setPlain("seed", 424242.0f);

    click(probe->menuButton);
    pressKeyInOpenMenu(juce::KeyPress::downKey); // past the header and the disabled seed, onto "Copy seed"
    pressKeyInOpenMenu(juce::KeyPress::returnKey);
    // The chosen result reaches the handler only when the test delivers it.
    deliverMenuResults();
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "424242");
    EXPECT_EQ(plain("seed"), 424242.0f);

    HostLog log(*processor);
    click(probe->menuButton);
    // Two down presses: the first lands on Copy as before, the second on Regenerate.
    pressKeyInOpenMenu(juce::KeyPress::downKey, 2);
    pressKeyInOpenMenu(juce::KeyPress::returnKey);
    deliverMenuResults();
    EXPECT_EQ(log.changes, juce::StringArray("seed"));
    EXPECT_GE(plain("seed"), 1.0f);
    EXPECT_LE(plain("seed"), 1000000.0f);
}

} // namespace
