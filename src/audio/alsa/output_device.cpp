/*
 * Lists playback devices by name, opens one by name or by default, and picks the stream format for
 * it. Listing and opening go through a StreamHost and report failure as StreamStartError; the
 * listed names are the strings open_output_device looks for, the default's included.
 * default_output_config then works on an opened device. is_hw_pcm stands apart: it answers from
 * the ALSA configuration and opens no PCM.
 */
#include "audio/alsa/output_device.hpp"

#include "common/utf8.hpp"

#include <algorithm>

#include "audio/alsa/alsa_host.hpp"

namespace tv::audio {

namespace {

// Caps the names quoted in a "not found" message: with 12 other devices, the first 8 in host order
// appear.
constexpr std::size_t kListedInError = 8;

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True for the empty string as well. The loop relies on next_code_point moving i past the
// character it read.
bool is_blank(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (!is_unicode_space(next_code_point(s, i))) return false;
    }
    return true;
}

}  // namespace

std::string StreamStartError::text() const {
    if (auto* d = std::get_if<Device>(&kind_)) return "audio device error: " + d->text;
    if (auto* s = std::get_if<Stream>(&kind_)) return "audio stream error: " + s->text;
    return "audio stream start timed out after " + std::to_string(std::get<StartTimeout>(kind_).milliseconds) + " ms";
}

Result<std::vector<OutputDeviceEntry>, StreamStartError> enumerate_output_devices(StreamHost& host) {
    AlsaSilence silence;
    std::optional<std::string> default_name;
    if (auto d = host.default_output_device()) default_name = d->name();

    auto devices = host.output_devices();
    if (!devices) return unexpected(StreamStartError::device("could not enumerate output devices: " + devices.error()));

    std::vector<std::string> names;
    for (const auto& d : *devices) {
        if (auto n = d->name()) names.push_back(std::move(*n));
    }
    // The default may be missing from the host's list, so it is added here; if it was there
    // already, the unique step below removes the repeat. It is copied because the name is compared
    // again later.
    if (default_name) names.push_back(*default_name);
    std::erase_if(names, [](const std::string& n) { return is_blank(n); });
    // std::unique only drops neighbouring repeats, so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<OutputDeviceEntry> entries;
    entries.reserve(names.size());
    for (auto& n : names) {
        // Must be worked out before the move on the next line, which leaves n with unspecified
        // content.
        bool is_default = default_name && *default_name == n;
        entries.push_back({std::move(n), is_default});
    }
    // Puts the default first and the rest by name: "a", "b", "c" with default "b" becomes "b",
    // "a", "c".
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.is_default != b.is_default) return a.is_default;
        return a.name < b.name;
    });
    return entries;
}

Result<std::vector<OutputDeviceEntry>, StreamStartError> enumerate_output_devices() {
    return enumerate_output_devices(alsa_host());
}

Result<std::unique_ptr<Device>, StreamStartError> open_output_device(StreamHost& host,
                                                                     const std::optional<std::string>& name) {
    if (!name) {
        auto d = host.default_output_device();
        if (!d) return unexpected(StreamStartError::device("no default output device available"));
        return d;
    }
    AlsaSilence silence;
    // The named device straight from the list when it can play: probing every
    // other device first would cost a settings change tens of milliseconds.
    // Not found so, the full walk below gives the answer and its message.
    if (auto all = host.devices()) {
        for (auto& d : *all) {
            if (d->name() != *name) continue;
            if (auto ranges = d->supported_output_configs(); ranges && !ranges->empty()) return std::move(d);
        }
    }
    auto devices = host.output_devices();
    if (!devices) return unexpected(StreamStartError::device("could not enumerate output devices: " + devices.error()));
    std::vector<std::string> others;
    for (auto& d : *devices) {
        auto n = d->name();
        if (!n) continue;
        if (*n == *name) return std::move(d);
        // Past the cap the loop still runs on, since a later device may be the match.
        if (others.size() < kListedInError) others.push_back(std::move(*n));
    }
    // The list shows the default device's name, so choosing it must open it.
    if (auto d = host.default_output_device()) {
        if (d->name() == *name) return d;
    }
    std::string text = "output device not found: " + *name;
    if (!others.empty()) {
        text += "; available output devices: ";
        for (std::size_t i = 0; i < others.size(); ++i) {
            if (i > 0) text += ", ";
            text += others[i];
        }
    }
    return unexpected(StreamStartError::device(std::move(text)));
}

Result<std::unique_ptr<Device>, StreamStartError> open_output_device(const std::optional<std::string>& name) {
    return open_output_device(alsa_host(), name);
}

// The requested rate is a wish, not a guarantee. With a default of 2 channels at 48000 and a
// request for 44100, a range covering 44100 with the same channels and format wins; failing that,
// the first range covering 44100 is used with its own channels and format; failing that, the
// default comes back at 48000. Callers must therefore read the rate from the result.
Result<SupportedStreamConfig, StreamStartError> default_output_config(const Device& device,
                                                                      std::optional<std::uint32_t> sample_rate) {
    auto def = device.default_output_config();
    if (!def) return unexpected(StreamStartError::device("could not read the default output format: " + def.error()));
    if (!sample_rate || *sample_rate == def->sample_rate) return *def;
    auto ranges = device.supported_output_configs();
    if (!ranges) return *def;
    // Points into *ranges, so it is valid only while that result lives.
    const SupportedConfigRange* fallback = nullptr;
    for (const auto& r : *ranges) {
        // Both bounds are inclusive: a range of 44100 to 48000 accepts either rate.
        if (r.min_rate > *sample_rate || r.max_rate < *sample_rate) continue;
        if (r.channels == def->channels && r.format == def->format) {
            return SupportedStreamConfig{def->channels, *sample_rate, r.buffer_size, def->format};
        }
        if (fallback == nullptr) fallback = &r;
    }
    if (fallback != nullptr) {
        return SupportedStreamConfig{fallback->channels, *sample_rate, fallback->buffer_size, fallback->format};
    }
    return *def;
}

namespace {

// A missing key and a value that is not a string both count as no match. The string belongs to the
// node, so it is compared here and not kept.
bool string_at_is(snd_config_t* node, const char* key, std::string_view expected) {
    snd_config_t* found = nullptr;
    if (snd_config_search(node, key, &found) < 0) return false;
    const char* value = nullptr;
    if (snd_config_get_string(found, &value) < 0 || value == nullptr) return false;
    return std::string_view(value) == expected;
}

}  // namespace

// True for a PCM of type hw, or a plug whose slave is written out in place with type hw. A plug
// that gives its slave only as a name has no slave.pcm.type to find and yields false, as does any
// lookup failure.
bool is_hw_pcm(std::string_view pcm_name) {
    // c_str() would end at an embedded null, and a shortened name would be looked up instead.
    if (pcm_name.find('\0') != std::string_view::npos) return false;
    const std::string name(pcm_name);
    AlsaSilence silence;
    snd_config_t* top = nullptr;
    // Takes a reference that keeps the configuration tree alive during the search; it is given
    // back at the end.
    if (snd_config_update_ref(&top) < 0) return false;
    snd_config_t* definition = nullptr;
    bool answer = false;
    if (snd_config_search_definition(top, "pcm", name.c_str(), &definition) >= 0) {
        if (string_at_is(definition, "type", "hw")) {
            answer = true;
        } else if (string_at_is(definition, "type", "plug")) {
            answer = string_at_is(definition, "slave.pcm.type", "hw");
        }
        // The search hands over an expanded copy that the caller owns, so it is freed separately
        // from the tree.
        snd_config_delete(definition);
    }
    snd_config_unref(top);
    return answer;
}

}  // namespace tv::audio
