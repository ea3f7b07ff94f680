#include "display/compositor_session.h"

#include "display/wayland_session.h"

namespace harness {

std::unique_ptr<CompositorSession> StartCompositor(const std::string& desktop,
                                                   const std::vector<Rect>& outputs) {
  return std::make_unique<WaylandSession>(
      WaylandSessionOptions{.desktop = desktop, .outputs = outputs});
}

} // namespace harness
