#include <algorithm>
#include <cmath>
#include <cstdlib>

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

void process_graph_block(GraphRuntime& runtime, std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t k = 0; k < n; ++k) {
        const StereoFrame y = process_graph_frame(runtime, left[k], right[k]);
        left[k] = y.left;
        right[k] = y.right;
    }
}

double node_param_next(std::span<SmoothedParameter> params, std::size_t i) {
    if (i >= params.size()) std::abort();  // studio dispatchers always pass full arrays
    return params[i].smoother.next();
}

}  // namespace tv::fx
