#include "fx/graph/node_dispatch.hpp"

#include <algorithm>
#include <cassert>
#include <memory>
#include <string>

namespace tv::fx {

namespace {

constexpr std::size_t stepped_parameter_slots = 16;

bool is_two_parameter_band(std::uint8_t band_type) { return band_type == 3 || band_type == 4; }

// Low-pass and high-pass bands carry only frequency and Q.
BandDesign band_design(std::uint8_t band_type, std::span<const double> v) {
    BandDesign d;
    d.band_type = static_cast<BandType>(band_type);
    d.frequency = v[0];
    if (is_two_parameter_band(band_type)) {
        d.gain_db = 0.0;
        d.q = v[1];
    } else {
        d.gain_db = v[1];
        d.q = v[2];
    }
    return d;
}

StereoFrame gain_balance(StereoFrame x, double level, double balance) {
    const double left = (1.0 - std::max(balance, 0.0)) * (static_cast<double>(x.left) * level);
    const double right = (1.0 + std::min(balance, 0.0)) * (static_cast<double>(x.right) * level);
    return {sanitize_sample(left), sanitize_sample(right)};
}

}  // namespace

Result<ProcessorLayout, GraphError> plan_processor(const NodeKind& kind, float sample_rate) {
    ProcessorLayout layout;
    layout.tag = processor_tag_for(kind.id);
    switch (kind.id) {
        case NodeKindId::StereoInput:
        case NodeKindId::GainBalance:
        case NodeKindId::Gain:
            return layout;
        case NodeKindId::Biquad:
            layout.storage = StorageSize{sizeof(EqBand), 1};
            return layout;
        case NodeKindId::Echo: {
            auto echo = echo_layout(kind.capacity_ms, sample_rate);
            if (!echo) return tv::unexpected(GraphError::storage(echo.error()));
            layout.storage = StorageSize{sizeof(EchoNode) + echo->bytes_total, 3};
            layout.data = *echo;
            return layout;
        }
        case NodeKindId::StereoBus:
            layout.storage = StorageSize{sizeof(StereoBus), 1};
            return layout;
        case NodeKindId::PlateReverb: {
            auto plate = DattorroLayout::create(sample_rate);
            if (!plate) return tv::unexpected(GraphError::storage(LayoutError::CapacityOverflow));
            auto total = StorageSize{sizeof(PlateNode), 1}.checked_add(
                StorageSize{plate->storage_bytes, plate->storage_allocations});
            if (!total) return tv::unexpected(GraphError::storage(total.error()));
            layout.storage = *total;
            return layout;
        }
        case NodeKindId::Dynamics:
            layout.storage = StorageSize{sizeof(DynamicsNode), 1};
            return layout;
        case NodeKindId::Compressor:
            layout.storage = StorageSize{sizeof(CompressorNode), 1};
            return layout;
        case NodeKindId::Drive:
            layout.storage = StorageSize{sizeof(DriveNode), 1};
            return layout;
        case NodeKindId::Modulation: {
            auto modulation = modulation_layout(sample_rate);
            if (!modulation) return tv::unexpected(GraphError::storage(modulation.error()));
            layout.storage = StorageSize{sizeof(ModulationNode) + 2 * modulation->bytes_per_channel, 3};
            layout.data = *modulation;
            return layout;
        }
        case NodeKindId::Phaser: {
            auto phaser = phaser_layout(kind.phaser_stages(), sample_rate);
            if (!phaser) return tv::unexpected(GraphError::storage(phaser.error()));
            const std::size_t arrays = phaser->bytes_per_stage_array > 0 ? 8 : 0;
            layout.storage = StorageSize{sizeof(PhaserNode) + 8 * phaser->bytes_per_stage_array, 1 + arrays};
            layout.data = *phaser;
            return layout;
        }
        default: {
            auto planned = plan_node_storage(kind, sample_rate);
            if (!planned) return tv::unexpected(GraphError::storage(planned.error()));
            auto storage = studio_effect_storage_size(*planned);
            if (!storage) return tv::unexpected(GraphError::storage(storage.error()));
            layout.storage = *storage;
            layout.data = *planned;
            return layout;
        }
    }
}

Result<std::size_t, GraphError> node_history_bytes(const NodeKind& kind, float sample_rate) {
    switch (kind.id) {
        case NodeKindId::Echo: {
            auto layout = echo_layout(kind.capacity_ms, sample_rate);
            if (!layout) return tv::unexpected(GraphError::storage(layout.error()));
            return layout->bytes_total;
        }
        case NodeKindId::Modulation: {
            auto layout = modulation_layout(sample_rate);
            if (!layout) return tv::unexpected(GraphError::storage(layout.error()));
            return 2 * layout->bytes_per_channel;
        }
        case NodeKindId::Phaser: {
            auto layout = phaser_layout(kind.phaser_stages(), sample_rate);
            if (!layout) return tv::unexpected(GraphError::storage(layout.error()));
            return 8 * layout->bytes_per_stage_array;
        }
        case NodeKindId::PlateReverb: {
            auto layout = plan_processor(kind, sample_rate);
            if (!layout) return tv::unexpected(layout.error());
            return layout->storage.bytes;
        }
        default:
            if (is_studio_kind(kind.id)) {
                auto layout = plan_processor(kind, sample_rate);
                if (!layout) return tv::unexpected(layout.error());
                return layout->storage.bytes;
            }
            return std::size_t{0};
    }
}

NodeState build_node_state(const NodeKind& kind, const ProcessorLayout& layout,
                           std::span<const double> values, float sample_rate) {
    switch (kind.id) {
        case NodeKindId::Biquad:
            assert(values.size() == (is_two_parameter_band(kind.band_type()) ? 2u : 3u));
            return std::make_unique<EqBand>(band_design(kind.band_type(), values), sample_rate);
        case NodeKindId::Echo: {
            const EchoLayout& echo = std::get<EchoLayout>(layout.data);
            return std::make_unique<EchoNode>(echo.history_length, echo.planning_sample_rate, values);
        }
        case NodeKindId::StereoBus:
            return std::make_unique<StereoBus>(values, sample_rate);
        case NodeKindId::PlateReverb: {
            auto plate = DattorroLayout::create(sample_rate);
            assert(plate.has_value());  // planned at this rate already
            return std::make_unique<PlateNode>(*plate, values);
        }
        case NodeKindId::Dynamics:
            return std::make_unique<DynamicsNode>(values, sample_rate);
        case NodeKindId::Compressor:
            return std::make_unique<CompressorNode>(values, sample_rate);
        case NodeKindId::Drive:
            return std::make_unique<DriveNode>(kind.drive_curve(), values);
        case NodeKindId::Phaser:
            return std::make_unique<PhaserNode>(std::get<PhaserLayout>(layout.data).stages, sample_rate, values);
        case NodeKindId::Modulation:
            return std::make_unique<ModulationNode>(std::get<ModulationLayout>(layout.data).history_length,
                                                    sample_rate, values);
        default:
            if (is_studio_kind(kind.id)) return build_studio_node(std::get<StudioLayout>(layout.data), values);
            return std::monostate{};
    }
}

void step_node_parameters(NodeRuntime& node) {
    if (node.tag == RuntimeTag::Studio) {
        if (node.params_settled) return;
        // Studio kernels step their whole parameter array themselves.
        StudioEffectRuntime& studio = std::get<StudioEffectRuntime>(node.state);
        studio.apply_params(node.params.span());
        if (studio.takes_settled_values_once()) {
            bool settled = true;
            for (const SmoothedParameter& p : node.params) settled = settled && p.smoother.settled();
            node.params_settled = settled;
        }
        return;
    }
    // The plate's apply changes nothing for the values it already has, so once they
    // have settled and been applied the steps can stop.
    if (node.tag == RuntimeTag::PlateReverb && node.params_settled) return;
    std::array<double, stepped_parameter_slots> p{};
    const std::size_t count = std::min(node.params.size(), stepped_parameter_slots);
    for (std::size_t k = 0; k < count; ++k) p[k] = node.params[k].smoother.next();

    switch (node.tag) {
        case RuntimeTag::Biquad: {
            EqBand& band = *std::get<std::unique_ptr<EqBand>>(node.state);
            const auto band_type = static_cast<std::uint8_t>(band.band_type);
            band.update(band_design(band_type, std::span<const double>(p.data(), count)));
            break;
        }
        case RuntimeTag::Echo:
            std::get<std::unique_ptr<EchoNode>>(node.state)->apply(std::span<const double, EchoNode::parameter_count>(p.data(), EchoNode::parameter_count));
            break;
        case RuntimeTag::StereoBus:
            std::get<std::unique_ptr<StereoBus>>(node.state)->apply_params(std::span<const double>(p.data(), count));
            break;
        case RuntimeTag::PlateReverb: {
            std::get<std::unique_ptr<PlateNode>>(node.state)->apply(
                std::span<const double, PlateNode::parameter_count>(p.data(), PlateNode::parameter_count));
            bool settled = true;
            for (const SmoothedParameter& q : node.params) settled = settled && q.smoother.settled();
            node.params_settled = settled;
            break;
        }
        case RuntimeTag::Dynamics:
            std::get<std::unique_ptr<DynamicsNode>>(node.state)->apply_params(p);
            break;
        case RuntimeTag::Compressor:
            std::get<std::unique_ptr<CompressorNode>>(node.state)->apply_params(p);
            break;
        case RuntimeTag::Drive:
            std::get<std::unique_ptr<DriveNode>>(node.state)->apply(p[0], p[1]);
            break;
        case RuntimeTag::Modulation:
            std::get<std::unique_ptr<ModulationNode>>(node.state)->apply_params(p);
            break;
        case RuntimeTag::Phaser:
            std::get<std::unique_ptr<PhaserNode>>(node.state)->apply_params(p);
            break;
        default:
            break;
    }
}

StereoFrame run_node_kernel(NodeRuntime& node, StereoFrame x, double tempo_bpm) {
    switch (node.tag) {
        case RuntimeTag::StereoInput:
            return x;
        case RuntimeTag::GainBalance:
            return gain_balance(x, node.params[0].smoother.current, node.params[1].smoother.current);
        case RuntimeTag::Gain: {
            const double level = node.params[0].smoother.current;
            return {sanitize_sample(static_cast<double>(x.left) * level),
                    sanitize_sample(static_cast<double>(x.right) * level)};
        }
        case RuntimeTag::Biquad: {
            const auto y = std::get<std::unique_ptr<EqBand>>(node.state)->process(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::Echo: {
            float left = x.left;
            float right = x.right;
            std::get<std::unique_ptr<EchoNode>>(node.state)->state.process({&left, 1}, {&right, 1});
            return {left, right};
        }
        case RuntimeTag::StereoBus: {
            const auto y = std::get<std::unique_ptr<StereoBus>>(node.state)->process_frame(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::PlateReverb: {
            const auto y = std::get<std::unique_ptr<PlateNode>>(node.state)->reverb.process_frame(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::Dynamics: {
            const auto y = std::get<std::unique_ptr<DynamicsNode>>(node.state)->process_frame(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::Compressor: {
            const auto y = std::get<std::unique_ptr<CompressorNode>>(node.state)->process_frame(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::Drive: {
            const auto y = std::get<std::unique_ptr<DriveNode>>(node.state)->process_frame(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::Modulation: {
            const auto y = std::get<std::unique_ptr<ModulationNode>>(node.state)->process_frame(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::Phaser: {
            const auto y = std::get<std::unique_ptr<PhaserNode>>(node.state)->process_frame(x.left, x.right);
            return {y[0], y[1]};
        }
        case RuntimeTag::Studio: {
            const auto y = std::get<StudioEffectRuntime>(node.state).process_frame(x.left, x.right, tempo_bpm);
            return {y[0], y[1]};
        }
        default:
            assert(false && "node without a kernel");
            return {};
    }
}

void reset_node_kernel(NodeRuntime& node) {
    switch (node.tag) {
        case RuntimeTag::Biquad:
            std::get<std::unique_ptr<EqBand>>(node.state)->states.fill(0.0);
            break;
        case RuntimeTag::Echo: {
            std::array<double, EchoNode::parameter_count> targets{};
            for (std::size_t k = 0; k < targets.size() && k < node.params.size(); ++k) {
                targets[k] = node.params[k].smoother.target;
            }
            std::get<std::unique_ptr<EchoNode>>(node.state)->reset(targets);
            break;
        }
        case RuntimeTag::StereoBus:
            std::get<std::unique_ptr<StereoBus>>(node.state)->reset();
            break;
        case RuntimeTag::Studio:
            std::get<StudioEffectRuntime>(node.state).reset();
            break;
        case RuntimeTag::PlateReverb:
            std::get<std::unique_ptr<PlateNode>>(node.state)->reverb.reset();
            break;
        case RuntimeTag::Dynamics:
            std::get<std::unique_ptr<DynamicsNode>>(node.state)->reset();
            break;
        case RuntimeTag::Compressor:
            std::get<std::unique_ptr<CompressorNode>>(node.state)->core.reset();
            break;
        case RuntimeTag::Modulation:
            std::get<std::unique_ptr<ModulationNode>>(node.state)->reset();
            break;
        case RuntimeTag::Phaser:
            std::get<std::unique_ptr<PhaserNode>>(node.state)->reset();
            break;
        default:
            break;
    }
}

}  // namespace tv::fx
