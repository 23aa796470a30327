/*
 * Keeps the host's reported appearance and language in the context's temporary memory under fixed
 * root ids, so each context holds one value of each.
 */
#include "ui/memory/host_flags.hpp"

#include "ui/memory/ui_memory.hpp"

namespace tv::ui {

namespace {

constexpr kit::Id host_dark_id = kit::root_id("zenvik-host-dark");
constexpr kit::Id host_language_id = kit::root_id("zenvik-host-language");

}  // namespace

// One typed entry for writer and reader alike: a reader of another type would find nothing.
void store_host_dark(kit::Context& context, bool dark) { context.write_temp<bool>(host_dark_id, dark); }
std::optional<bool> read_host_dark(const kit::Context& context) { return context.read_temp<bool>(host_dark_id); }

void store_host_language(kit::Context& context, std::uint32_t language) {
    context.write_temp<std::uint32_t>(host_language_id, language);
}
std::uint32_t read_host_language(const kit::Context& context) {
    const std::uint32_t stored = context.read_temp<std::uint32_t>(host_language_id).value_or(no_host_language);
    // Any number from 10 up is folded into "none": a stored 37 reads back as 10, so callers have a
    // single value to test for.
    return stored < no_host_language ? stored : no_host_language;
}

void mark_host_language_locked(kit::Context& context) { set_host_language_locked(context, true); }

}  // namespace tv::ui
