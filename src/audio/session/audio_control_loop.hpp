#pragma once

// What the output worker runs while its stream plays: it waits for the stop
// message in 10 ms steps, takes the playback-clock verdict, asks for real-time
// scheduling of the callback thread on a hardware PCM and gives it back when
// the stream stops. Returns when the stream is to be dropped.

#include <memory>
#include <optional>
#include <string_view>

#include "common/channel.hpp"
#include "audio/session/output_stream_state.hpp"
#include "audio/session/playback_clock.hpp"
#include "audio/alsa/realtime_promotion.hpp"
#include "audio/session/stream_worker.hpp"

namespace tv::audio {

void audio_control_loop(Receiver<StopMessage>& stop, std::optional<RealtimeRequest> request,
                        const std::shared_ptr<OutputStreamState>& state,
                        RealtimePromoter& promoter = realtimekit_promoter());

// Writes "audio-core: " and the text as one line to standard error.
void print_audio_core_line(std::string_view text);

}  // namespace tv::audio
