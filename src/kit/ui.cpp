#include "kit/ui.hpp"

#include "kit/theme/visuals.hpp"

namespace tv::kit {

Ui::Ui(Context& context) : context_(&context), style_(std::make_shared<const Visuals>(read_visuals(context))) {}

Ui::Ui(const Ui& parent, TagMap tags)
    : context_(parent.context_), parent_(&parent), tags_(std::move(tags)), style_(parent.style_),
      enabled_(parent.enabled_) {}

}  // namespace tv::kit
