#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "fx/graph/node_dispatch.hpp"
#include "fx/graph/runtime.hpp"

namespace tv::fx {

StereoFrame process_graph_frame(GraphRuntime& runtime, float left, float right) {
    const StereoFrame input{sanitize_sample(left), sanitize_sample(right)};
    for (const std::uint64_t i : runtime.order) {
        NodeRuntime& node = runtime.nodes[i];
        StereoFrame x;
        if (node.tag == RuntimeTag::StereoInput) {
            x = input;
        } else {
            double sum_left = 0.0;
            double sum_right = 0.0;
            const FixedArray<InputConnection>& inputs = runtime.inputs[i];
            for (std::size_t j = 0; j < inputs.size(); ++j) {
                StereoFrame frame = runtime.outputs[inputs[j].source];
                if (j < node.rings.size() && !node.rings[j].frames.empty()) {
                    frame = node.rings[j].exchange(frame);
                }
                sum_left += static_cast<double>(frame.left) * inputs[j].gain;
                sum_right += static_cast<double>(frame.right) * inputs[j].gain;
            }
            x = {sanitize_sample(sum_left), sanitize_sample(sum_right)};
        }
        step_node_parameters(node);
        const StereoFrame y = run_node_kernel(node, x, runtime.tempo_bpm);
        runtime.outputs[i] = {sanitize_sample(y.left), sanitize_sample(y.right)};
    }
    return runtime.outputs[runtime.output];
}

namespace {

// A graph whose input node feeds one node, the output, through one connection without
// a compensation ring (the shape of a one-effect graph), where that node is a plate or
// a studio kind that stops stepping settled parameters.
struct LoneEffect {
    std::size_t input = 0;
    std::size_t effect = 0;
    double gain = 1.0;
    NodeRuntime* node = nullptr;
};

LoneEffect lone_studio_effect(GraphRuntime& runtime) {
    if (runtime.order.size() != 2) return {};
    const std::size_t in = runtime.order[0];
    const std::size_t e = runtime.order[1];
    NodeRuntime& node = runtime.nodes[e];
    if (runtime.nodes[in].tag != RuntimeTag::StereoInput || runtime.output != e) return {};
    const FixedArray<InputConnection>& inputs = runtime.inputs[e];
    if (inputs.size() != 1 || inputs[0].source != in) return {};
    if (!node.rings.empty() && !node.rings[0].frames.empty()) return {};
    if (node.tag == RuntimeTag::Studio) {
        if (!std::get<StudioEffectRuntime>(node.state).takes_settled_values_once()) return {};
    } else if (node.tag != RuntimeTag::PlateReverb) {
        return {};
    }
    return {in, e, inputs[0].gain, &node};
}

// sanitize_sample of a float, branch-free so the passes below vectorise: the clamp
// bounds are floats, so clamping in float gives the same value.
inline float sanitize_float(float x) {
    return std::fabs(x) <= std::numeric_limits<float>::max() ? std::clamp(x, -1000000.0f, 1000000.0f) : 0.0f;
}

// The frame path of a lone effect whose parameters are settled, regrouped: every
// frame's input sanitising, then the kernel over the run, then the outputs'.
void run_settled_effect(GraphRuntime& runtime, const LoneEffect& e, float* left, float* right, std::size_t n) {
    const StereoFrame last_input{sanitize_float(left[n - 1]), sanitize_float(right[n - 1])};
    if (e.gain == 1.0) {
        // 0 + x * 1 in double is x with -0 made +0, already inside the clamp.
        for (std::size_t k = 0; k < n; ++k) {
            left[k] = sanitize_float(left[k]) + 0.0f;
            right[k] = sanitize_float(right[k]) + 0.0f;
        }
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            left[k] = sanitize_sample(0.0 + static_cast<double>(sanitize_float(left[k])) * e.gain);
            right[k] = sanitize_sample(0.0 + static_cast<double>(sanitize_float(right[k])) * e.gain);
        }
    }
    if (e.node->tag == RuntimeTag::PlateReverb) {
        DattorroReverb& reverb = std::get<std::unique_ptr<PlateNode>>(e.node->state)->reverb;
        for (std::size_t k = 0; k < n; ++k) {
            const auto y = reverb.process_frame(left[k], right[k]);
            left[k] = y[0];
            right[k] = y[1];
        }
    } else {
        std::get<StudioEffectRuntime>(e.node->state).process_block(left, right, n, runtime.tempo_bpm);
    }
    for (std::size_t k = 0; k < n; ++k) {
        left[k] = sanitize_float(left[k]);
        right[k] = sanitize_float(right[k]);
    }
    runtime.outputs[e.input] = last_input;
    runtime.outputs[e.effect] = {left[n - 1], right[n - 1]};
}

}  // namespace

void process_graph_block(GraphRuntime& runtime, std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    std::size_t k = 0;
    const LoneEffect effect = lone_studio_effect(runtime);
    // Gliding frames take the frame path; settled parameters stay settled to the block's end.
    for (; k < n && (effect.node == nullptr || !effect.node->params_settled); ++k) {
        const StereoFrame y = process_graph_frame(runtime, left[k], right[k]);
        left[k] = y.left;
        right[k] = y.right;
    }
    if (k < n) run_settled_effect(runtime, effect, left.data() + k, right.data() + k, n - k);
}

double node_param_next(std::span<SmoothedParameter> params, std::size_t i) {
    if (i >= params.size()) std::abort();  // studio dispatchers always pass full arrays
    return params[i].smoother.next();
}

}  // namespace tv::fx
