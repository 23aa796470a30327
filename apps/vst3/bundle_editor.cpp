// The editor the VST3 bundle ships. Linked into the bundle only: the plug-in library
// itself never depends on the editor, and binaries that link it alone show no editor.

#include "editor/editor_loop.hpp"
#include "editor/render_workers.hpp"
#include "plugin/editor_session.hpp"

#include <optional>

namespace tv::plugin {

std::optional<EditorWindowHook> bundle_editor_window_hook() { return editor::make_editor_window_hook(); }

bool bundle_module_exit() { return editor::finish_render_workers(); }

}  // namespace tv::plugin
