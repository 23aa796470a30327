/*
 * Checks how actions compare, how they collect in a frame's list and where they sit in their
 * variant. A table of action pairs goes through actions_equal first; the queue tests then build
 * FrameActions lists with queue_action and join them with merge_frame_actions, which both skip an
 * action equal to one already listed. So the comparison rules decide what the lists keep, NaN
 * included. The last test fixes variant positions as numbers. All of it works on plain values,
 * with no application state or session.
 */
#include "app/actions/action.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tv::app {
namespace {

namespace a = actions;

// NaN is unequal to itself, so an action carrying it can never count as a duplicate. The equality
// table and both queue tests rely on that.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ActionEquality, EveryFieldTakesPartAndFloatsCompareAsNumbers) {
    struct Case {
        // Printed when a row fails, since the loop's line number is the same for every row.
        const char* what;
        Action first;
        Action second;
        bool equal;
    };
    // Many of the unequal rows differ in one field only, so a comparison that forgets the field is
    // caught: SetControl{2, 0.4f, Boost} against SetControl{1, 0.4f, Boost} differs in the index
    // alone. The -0 and NaN rows rule out comparing raw bytes, which would part -0.0f from 0.0f
    // and match a NaN with its copy. A device left out and a device named "" are different values.
    const Case cases[] = {
        {"payload-free twins", a::Undo{}, a::Undo{}, true},
        {"different alternatives", a::Undo{}, a::Redo{}, false},
        {"same kind, other alternative", a::AddModule{engine::ModuleKind::Boost}, a::RemoveModule{engine::ModuleKind::Boost}, false},
        {"SetControl equal", a::SetControl{2, 0.4f, engine::ModuleKind::Boost}, a::SetControl{2, 0.4f, engine::ModuleKind::Boost}, true},
        {"SetControl value", a::SetControl{2, 0.4f, engine::ModuleKind::Boost}, a::SetControl{2, 0.6f, engine::ModuleKind::Boost}, false},
        {"SetControl index", a::SetControl{2, 0.4f, engine::ModuleKind::Boost}, a::SetControl{1, 0.4f, engine::ModuleKind::Boost}, false},
        {"SetControl kind", a::SetControl{2, 0.4f, engine::ModuleKind::Boost}, a::SetControl{2, 0.4f, engine::ModuleKind::Drive}, false},
        {"NaN never equals itself", a::SetControl{2, nan, engine::ModuleKind::Boost}, a::SetControl{2, nan, engine::ModuleKind::Boost}, false},
        {"-0 equals 0", a::SetMasterLevel{-0.0f}, a::SetMasterLevel{0.0f}, true},
        {"SwapModules order", a::SwapModules{engine::ModuleKind::Comp, engine::ModuleKind::Pitch}, a::SwapModules{engine::ModuleKind::Pitch, engine::ModuleKind::Comp}, false},
        {"MoveModule position", a::MoveModule{1, engine::ModuleKind::Drive}, a::MoveModule{2, engine::ModuleKind::Drive}, false},
        {"bool field", a::SetModuleEnabled{true, engine::ModuleKind::Drive}, a::SetModuleEnabled{false, engine::ModuleKind::Drive}, false},
        {"text by content", a::EditRigName{"Lead"}, a::EditRigName{std::string("Lead")}, true},
        {"text differs", a::SaveRigAs{"Lead"}, a::SaveRigAs{"Lead "}, false},
        {"both absent", a::SelectInputDevice{}, a::SelectInputDevice{}, true},
        {"absent and empty", a::SelectInputDevice{}, a::SelectInputDevice{""}, false},
        {"empty and a name", a::SelectInputDevice{""}, a::SelectInputDevice{"Amp"}, false},
        {"LoadRig bank", a::LoadRig{{"Lead", rig_bank_factory}}, a::LoadRig{{"Lead", rig_bank_user}}, false},
        {"LoadRig same", a::LoadRig{{"Lead", rig_bank_user}}, a::LoadRig{{"Lead", rig_bank_user}}, true},
        {"appearance bytes", a::SetAppearance{{true, false, AppearanceMode::Dark, ThemeAccent::Teal}},
         a::SetAppearance{{true, true, AppearanceMode::Dark, ThemeAccent::Teal}}, false},
        {"control ref tag", a::BeginGesture{control_ref::MasterLevel{}}, a::BeginGesture{control_ref::Tempo{}},
         false},
        {"control ref fields", a::BeginGesture{control_ref::ModuleControl{engine::ModuleKind::Boost, 2}},
         a::BeginGesture{control_ref::ModuleControl{engine::ModuleKind::Boost, 1}}, false},
        {"control ref byte", a::EndGesture{control_ref::Byte{7}}, a::EndGesture{control_ref::Byte{7}}, true},
        {"payload-free refs", a::EndGesture{control_ref::Plain{}}, a::EndGesture{control_ref::Plain{}}, true},
        {"begin and end", a::BeginGesture{control_ref::Tempo{}}, a::EndGesture{control_ref::Tempo{}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(actions_equal(c.first, c.second), c.equal) << c.what;
        // The swapped call makes sure the result does not depend on which action comes first.
        EXPECT_EQ(actions_equal(c.second, c.first), c.equal) << c.what;
    }
}

TEST(FrameQueue, DropsDuplicatesButKeepsEveryNaN) {
    FrameActions frame;
    queue_action(frame, a::Undo{});
    queue_action(frame, a::Undo{});
    // The second Undo equals the first, so only one is kept.
    EXPECT_EQ(frame.actions.size(), 1u);

    queue_action(frame, a::SetControl{2, 0.4f, engine::ModuleKind::Boost});
    queue_action(frame, a::SetControl{2, 0.4f, engine::ModuleKind::Boost});  // dragged twice to the same value
    queue_action(frame, a::SetControl{2, 0.6f, engine::ModuleKind::Boost});
    // No NaN matches the one before it, so all three are added.
    for (int i = 0; i < 3; ++i) queue_action(frame, a::SetControl{2, nan, engine::ModuleKind::Boost});
    // One Undo, the values 0.4 and 0.6, and three NaN entries make 6; the repeated 0.4 is gone. It
    // is an ASSERT because the next lines index into the list.
    ASSERT_EQ(frame.actions.size(), 6u);
    // The survivors keep the order in which they were first queued, so 0.4 stays ahead of 0.6.
    EXPECT_TRUE(actions_equal(frame.actions[1], a::SetControl{2, 0.4f, engine::ModuleKind::Boost}));
    EXPECT_TRUE(actions_equal(frame.actions[2], a::SetControl{2, 0.6f, engine::ModuleKind::Boost}));

    FrameActions devices;
    for (Action action : {Action{a::SelectInputDevice{}}, Action{a::SelectInputDevice{}},
                          Action{a::SelectInputDevice{""}}, Action{a::SelectInputDevice{"Amp"}}}) {
        queue_action(devices, action);
    }
    // Four were queued and the two without a name fold into one; the empty name and "Amp" stay
    // separate.
    EXPECT_EQ(devices.actions.size(), 3u);
    EXPECT_TRUE(action_equals_any(a::SelectInputDevice{"Amp"}, devices.actions));
    // The same text in another alternative is no match.
    EXPECT_FALSE(action_equals_any(a::SelectOutputDevice{"Amp"}, devices.actions));
}

TEST(FrameQueue, MergingAddsOnlyNewActionsInOrderAndOrsTheFlag) {
    FrameActions target;
    queue_action(target, a::Undo{});
    queue_action(target, a::ShowTuner{true});

    // Holds the same two actions as the target in reverse order, so the merge has nothing to add
    // and only the flag can change.
    FrameActions repeat;
    queue_action(repeat, a::ShowTuner{true});
    queue_action(repeat, a::Undo{});
    repeat.flag = true;
    merge_frame_actions(target, std::move(repeat));
    EXPECT_EQ(target.actions.size(), 2u);
    EXPECT_TRUE(target.flag);

    merge_frame_actions(target, FrameActions{});  // an empty list leaves the flag raised
    EXPECT_EQ(target.actions.size(), 2u);
    EXPECT_TRUE(target.flag);

    // Of these three only Undo is already in the target, so the merge takes the list from 2 to 4.
    FrameActions later;
    queue_action(later, a::Redo{});
    queue_action(later, a::Undo{});
    queue_action(later, a::SetTempo{nan});
    merge_frame_actions(target, std::move(later));
    ASSERT_EQ(target.actions.size(), 4u);
    // New actions go behind the existing ones in their own order: Redo at 2, SetTempo at 3, with
    // the skipped Undo leaving no gap.
    EXPECT_TRUE(std::holds_alternative<a::Redo>(target.actions[2]));
    EXPECT_TRUE(std::holds_alternative<a::SetTempo>(target.actions[3]));
}

TEST(ActionVariant, AlternativesKeepTheirDeclarationOrder) {
    // Positions count from 0. An alternative inserted ahead of LoadRig would move it from 32 to 33
    // and shift the later ones too, so this test fails when the order changes.
    EXPECT_EQ(Action{a::SelectModule{}}.index(), 0u);
    EXPECT_EQ(Action{a::SetControl{}}.index(), 8u);
    EXPECT_EQ(Action{a::SetMasterLevel{}}.index(), 11u);
    EXPECT_EQ(Action{a::LoadRig{}}.index(), 32u);
    EXPECT_EQ(Action{a::SelectInputDevice{}}.index(), 44u);
    EXPECT_EQ(Action{a::Undo{}}.index(), 49u);
    EXPECT_EQ(Action{a::SetAppearance{}}.index(), 51u);
    EXPECT_EQ(ControlRef{control_ref::Tempo{}}.index(), 5u);
}

}  // namespace
}  // namespace tv::app
