/*
 * Feeds a mono signal through a freshly built chain in blocks, with the same samples on both
 * sides. When the chain delays its output, the buffers are made longer by that delay, so the
 * trailing zeros push the last input frames out.
 */
#include "engine/chain/offline_render.hpp"

#include "engine/chain/prepared_chain.hpp"

#include <algorithm>

namespace tv::engine {

RenderedAudio render_offline(const RackState& rack, std::uint32_t sample_rate, std::span<const float> input) {
    auto chain = PreparedChain::prepare(sample_rate, rack);
    const std::size_t n = input.size();
    const std::size_t lookahead = chain->latency_frames();
    const std::size_t work = n + lookahead;

    RenderedAudio out;
    out.left.assign(work, 0.0f);
    out.right.assign(work, 0.0f);
    std::copy(input.begin(), input.end(), out.left.begin());
    std::copy(input.begin(), input.end(), out.right.begin());

    for (std::size_t start = 0; start < work; start += PreparedChain::kMaxBlock) {
        const std::size_t len = std::min(PreparedChain::kMaxBlock, work - start);
        chain->process_block(std::span<float>(out.left).subspan(start, len),
                             std::span<float>(out.right).subspan(start, len), nullptr);
    }

    // With 1000 input frames and a lookahead of 384, blocks of 1024 and 360 have run; dropping the
    // first 384 frames leaves 1000.
    if (lookahead > 0) {
        out.left.erase(out.left.begin(), out.left.begin() + static_cast<std::ptrdiff_t>(lookahead));
        out.right.erase(out.right.begin(), out.right.begin() + static_cast<std::ptrdiff_t>(lookahead));
    }
    return out;
}

}  // namespace tv::engine
