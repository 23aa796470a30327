/*
 * Puts the pending question about a rig or about quitting on screen and turns the answer into a
 * queued action. confirm_texts and confirm_dialog_id each visit the pending variant, for its
 * wording and its identity, and confirm_dialog feeds both into one of two kit dialogs: a three-way
 * one for quitting, a two-way one for the rest. The pending value is only read, so the question is
 * shown again on each call until the owner of that state clears it.
 */
#include "ui/dialogs/confirm_dialog.hpp"

#include "kit/context.hpp"
#include "kit/dialogs/confirm_dialog.hpp"
#include "ui/access/descriptions.hpp"

#include <type_traits>

namespace tv::ui {

namespace {

namespace a = app::actions;

// Callers put the quotation marks into before and after, which lets each language place the name
// at its own point in the sentence.
std::string quoted(std::string_view before, std::string_view name, std::string_view after) {
    std::string out(before);
    out += name;
    out += after;
    return out;
}

}  // namespace

ConfirmTexts confirm_texts(const app::PendingDialog::value_type& pending, bool zh) {
    return std::visit(
        [&](const auto& d) -> ConfirmTexts {
            using D = std::decay_t<decltype(d)>;
            // The three rig questions leave the secondary text empty, as their dialog has no third
            // button.
            if constexpr (std::is_same_v<D, app::pending::ReplaceRig>) {
                return {zh ? "覆盖已有音色？" : "Replace this rig?",
                        zh ? quoted("音色库中已存在“", d.name, "”。继续保存将覆盖它。")
                           : quoted("“", d.name, "” is already in your bank. Saving replaces it."),
                        zh ? "覆盖" : "Replace", "", zh ? "取消" : "Keep it"};
            } else if constexpr (std::is_same_v<D, app::pending::DeleteRig>) {
                return {zh ? "删除音色？" : "Delete this rig?",
                        zh ? quoted("将从音色库永久删除“", d.name, "”，此操作无法撤销。")
                           : quoted("“", d.name, "” will be removed from your bank. This cannot be undone."),
                        zh ? "删除" : "Delete", "", zh ? "取消" : "Keep it"};
            } else if constexpr (std::is_same_v<D, app::pending::LoadRig>) {
                return {zh ? "放弃修改并切换音色？" : "Discard these edits?",
                        zh ? quoted("加载“", d.rig.name, "”将替换当前未保存的修改，且无法撤销。")
                           : quoted("“", d.rig.name,
                                    "” replaces the rack you are editing. Those edits are not saved, and loading is not "
                                    "undoable."),
                        zh ? "继续加载" : "Load it", "", zh ? "取消" : "Keep it"};
            } else {
                // This branch takes whatever is not named above and reads can_save, so a new kind
                // of question without that member fails to compile here until it gets its own
                // branch.
                std::string message;
                if (d.can_save)
                    message = zh ? "当前音色有未保存的修改，直接退出将丢失这些更改。"
                                 : "This voice has edits that are not saved yet. Quitting now loses them.";
                else
                    message = zh ? "原厂音色无法直接覆盖保存。请先另存为自定义音色，或直接退出放弃修改。"
                                 : "This voice cannot be saved under its own name. Save it in your bank first, or "
                                   "quit and lose the edits.";
                // The primary button follows can_save, as the message does: a rig that cannot be
                // saved under its own name is offered "Save it first" instead of "Save and quit".
                std::string primary = d.can_save ? (zh ? "保存并退出" : "Save and quit") : (zh ? "先另存为" : "Save it first");
                return {zh ? "保存更改并退出？" : "Quit with unsaved changes?", std::move(message), std::move(primary),
                        zh ? "不保存直接退出" : "Quit without saving", zh ? "继续编辑" : "Keep editing"};
            }
        },
        pending);
}

kit::Id confirm_dialog_id(const app::PendingDialog::value_type& pending) {
    return std::visit(
        [](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            // The name is part of the id, so deleting “A” and then “B” are two separate dialogs.
            // Loading mixes in the bank as well, which tells apart rigs of the same name in
            // different banks. Quitting concerns no named rig and has one fixed id.
            if constexpr (std::is_same_v<D, app::pending::ReplaceRig>) return confirm_dialog_base_id.with("replace").with(d.name);
            else if constexpr (std::is_same_v<D, app::pending::DeleteRig>) return confirm_dialog_base_id.with("delete").with(d.name);
            else if constexpr (std::is_same_v<D, app::pending::LoadRig>)
                return kit::id_with_text(confirm_dialog_base_id.with("load"), d.rig.name, d.rig.bank, 0);
            else return confirm_dialog_base_id.with("quit");
        },
        pending);
}

void confirm_dialog(kit::Context& context, const app::PendingDialog& pending, app::FrameActions& actions) {
    if (!pending) return;
    const bool zh = uses_chinese_text(context);
    const ConfirmTexts texts = confirm_texts(*pending, zh);
    const kit::Id id = confirm_dialog_id(*pending);

    // Handled apart and left by an early return, because this question has three answers and the
    // dialog below offers two.
    if (const auto* quit = std::get_if<app::pending::QuitUnsaved>(&*pending)) {
        kit::UnsavedChangesDialog dialog;
        dialog.subject = kit::UnsavedSubject::custom(texts.title, texts.message);
        dialog.id = id;
        dialog.primary_label = texts.confirm;
        dialog.discard_label = texts.secondary;
        dialog.keep_label = texts.cancel;
        dialog.save_offered = true;  // Ctrl+S and Enter choose the primary button
        // Keeps the dialog's save mode in step with the "Save it first" label, which is chosen
        // from the same flag.
        dialog.save_as = !quit->can_save;
        // Save queues the same Confirm as the two-way dialog, and that action carries no data, so
        // its handler must look at the pending question to know what was confirmed. None means no
        // answer yet and queues nothing.
        switch (dialog.show(context)) {
            case kit::UnsavedDecision::Save: app::queue_action(actions, a::Confirm{}); break;
            case kit::UnsavedDecision::Discard: app::queue_action(actions, a::QuitDiscarding{}); break;
            case kit::UnsavedDecision::KeepEditing: app::queue_action(actions, a::Cancel{}); break;
            case kit::UnsavedDecision::None: break;
        }
        return;
    }

    kit::ConfirmDialog dialog;
    dialog.title = texts.title;
    dialog.body = texts.message;
    dialog.confirm_label = texts.confirm;
    dialog.cancel_label = texts.cancel;
    dialog.id = id;
    // Body already holds the full sentence; message gets the bare rig name, and kind marks the
    // sort of question. The quit question has returned by now, so it needs no branch.
    std::visit(
        [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, app::pending::ReplaceRig>) {
                dialog.message = d.name;
                dialog.kind = kit::ConfirmKind::Replace;
            } else if constexpr (std::is_same_v<D, app::pending::DeleteRig>) {
                dialog.message = d.name;
                dialog.kind = kit::ConfirmKind::Delete;
            } else if constexpr (std::is_same_v<D, app::pending::LoadRig>) {
                dialog.message = d.rig.name;
                dialog.kind = kit::ConfirmKind::Warning;
            }
        },
        *pending);
    // With no decision this frame nothing is queued, and the question simply stays pending.
    switch (dialog.show(context)) {
        case kit::ConfirmDecision::Confirm: app::queue_action(actions, a::Confirm{}); break;
        case kit::ConfirmDecision::Cancel: app::queue_action(actions, a::Cancel{}); break;
        case kit::ConfirmDecision::None: break;
    }
}

}  // namespace tv::ui
