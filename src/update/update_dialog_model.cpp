/*
 * Turns an update phase into plain data for the dialog: header look, body block and footer
 * buttons, with no drawing. Everything is selected by the variant index of UpdatePhase, so the
 * order of its alternatives is a contract with the tables and switches here. Buttons and the
 * reveal action carry ready-made events holding the release or path from the phase, which the
 * controller later applies without looking them up again.
 */
#include "update/update_dialog_model.hpp"

#include <algorithm>

namespace tv::update {

namespace {

// Indexed by phase tag, with values from UpdateTone. Tag 8, Error, gives 4 for Danger, while tag
// 9, Incomplete, gives 3 for Warning. A new or moved phase needs both tables changed.
constexpr std::uint8_t kTones[10] = {1, 1, 2, 1, 1, 1, 1, 2, 4, 3};
constexpr UpdateGlyph kIcons[10] = {
    UpdateGlyph::CloudDownload, UpdateGlyph::CloudDownload, UpdateGlyph::Success, UpdateGlyph::Download,
    UpdateGlyph::Download,      UpdateGlyph::Download,      UpdateGlyph::Download, UpdateGlyph::Success,
    UpdateGlyph::Failure,       UpdateGlyph::Failure};

// For a busy bar the value carries no meaning, and callers pass 0.
PhaseBlock progress(std::string id, std::string_view label, std::string detail, float value, float height, bool busy) {
    PhaseBlock block;
    block.kind = PhaseBlock::Kind::ProgressBar;
    block.id = std::move(id);
    block.label = std::string(label);
    block.detail = std::move(detail);
    block.value = value;
    block.height = height;
    block.busy = busy;
    return block;
}

PhaseBlock callout(std::string id, UpdateTone tone, std::string_view title, std::string body) {
    PhaseBlock block;
    block.kind = PhaseBlock::Kind::Callout;
    block.id = std::move(id);
    block.tone = tone;
    block.title = std::string(title);
    block.body = std::move(body);
    return block;
}

}  // namespace

PhaseLook phase_look(const UpdatePhase& phase) {
    const std::size_t tag = phase.index();
    return PhaseLook{static_cast<UpdateTone>(kTones[tag]), kIcons[tag]};
}

// For example, 950000 bytes become 1000000 / 100000 = 10 tenths, shown as "1.0", while 49999 bytes
// give 0 tenths, "0.0".
std::string megabytes_text(std::uint64_t bytes) {
    // Tenths of a megabyte, rounded half up, in integers so no locale or float rounding enters.
    const std::uint64_t tenths = (bytes + 50000) / 100000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

float update_modal_width(float safe_width) {
    // A safe width of 600 gives 420, 300 gives 300, and 100 gives 100, so the modal never grows
    // wider than the safe area.
    return std::max(std::min(420.0f, safe_width), std::min(safe_width, 180.0f));
}

// Idle falls to the default and yields a block of kind None. The texts are copied into the block,
// so it does not depend on the phase after returning.
PhaseBlock phase_block(const UpdatePhase& phase, const UpdateTexts& texts, std::string_view current_version) {
    const std::string running = "v" + std::string(current_version);
    switch (phase.index()) {
        case 1: return progress("uk-checking-bar", texts.checking(), "", 0.0f, 6.0f, true);
        case 2: {
            PhaseBlock block;
            block.kind = PhaseBlock::Kind::UpToDateCard;
            block.label = std::string(texts.up_to_date());
            block.detail = running;
            block.tone = UpdateTone::Success;
            return block;
        }
        case 3: {
            const auto& available = std::get<phase::Available>(phase);
            PhaseBlock block;
            block.kind = PhaseBlock::Kind::AvailableCard;
            block.label = std::string(texts.new_version());
            block.detail = megabytes_text(available.release.size) + " MB";
            block.from_version = running;
            block.to_version = "v" + available.release.version;
            return block;
        }
        case 4: {
            const auto& downloading = std::get<phase::Downloading>(phase);
            // A total of 0 shows an empty bar instead of dividing by zero, and the cap at 1 holds
            // when more arrives than announced. With 30000000 of 120000000 bytes the value is 0.25
            // and the detail reads "30.0 / 120.0 MB".
            const float value = downloading.total == 0
                                    ? 0.0f
                                    : std::min(1.0f, static_cast<float>(static_cast<double>(downloading.received) /
                                                                        static_cast<double>(downloading.total)));
            return progress("uk-download-bar", texts.downloading(),
                            megabytes_text(downloading.received) + " / " + megabytes_text(downloading.total) + " MB",
                            value, 7.0f, false);
        }
        case 5: {
            const auto& ready = std::get<phase::Ready>(phase);
            PhaseBlock block;
            block.kind = PhaseBlock::Kind::ReadyCard;
            block.label = std::string(texts.new_version());
            block.detail = megabytes_text(ready.release.size) + " MB";
            block.tone = UpdateTone::Success;
            block.reveal = event::Reveal{ready.path};
            // A failed installation or reveal leaves the phase at Ready, so its message goes above
            // the card instead of replacing it, and the file stays reachable.
            if (ready.ready_error) {
                block.before.push_back(callout("uk-ready-err", UpdateTone::Danger, texts.failed(), *ready.ready_error));
            }
            return block;
        }
        case 6: return progress("uk-installing-bar", texts.preparing(), "", 0.0f, 6.0f, true);
        case 7: return callout("uk-done-callout", UpdateTone::Success, texts.done(), "");
        case 8:
            return callout("uk-error-callout", UpdateTone::Danger, texts.failed(),
                           std::get<phase::Error>(phase).message);
        // Shares its title with the error callout but has no body, since the Incomplete phase
        // carries no message.
        case 9: return callout("uk-incomplete-callout", UpdateTone::Warning, texts.failed(), "");
        default: return PhaseBlock{};
    }
}

// Checking, Downloading, Installing and Done get no action button, which keeps the user from
// starting a second worker while one runs.
std::vector<FooterButton> footer_buttons(const UpdatePhase& phase, const UpdateTexts& texts, std::string close_label) {
    std::vector<FooterButton> buttons;
    switch (phase.index()) {
        case 0:
        case 2:
        case 8:
        // A new check is offered from Error and Incomplete too, so the user can get out of either
        // without restarting.
        case 9: buttons.push_back({std::string(texts.check_button()), UpdateGlyph::Refresh, event::CheckNow{}}); break;
        case 3:
            buttons.push_back({std::string(texts.download_button()), UpdateGlyph::Download,
                               event::StartDownload{std::get<phase::Available>(phase).release}});
            break;
        case 5: {
            const auto& ready = std::get<phase::Ready>(phase);
            // Offered even when ready_error is set, which makes this button the retry after a
            // failed installation.
            buttons.push_back({std::string(texts.install_button()), UpdateGlyph::Download, event::Install{ready.release, ready.path}});
            break;
        }
        default: break;
    }
    // Added after the switch, so every phase can be closed and this button comes last.
    buttons.push_back({std::move(close_label), UpdateGlyph::None, std::nullopt});
    return buttons;
}

}  // namespace tv::update
