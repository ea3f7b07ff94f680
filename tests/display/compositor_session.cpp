/*
 * Chooses the session class by the program a desktop's row starts, and hands it the row's name and
 * outputs.
 */
#include "display/compositor_session.h"

#include "display/kwin_session.h"
#include "display/wayland_session.h"

namespace harness {

std::unique_ptr<CompositorSession> StartCompositor(const std::string& desktop,
                                                   const std::vector<Rect>& outputs) {
  const Desktop& row = DesktopNamed(desktop);
  // Matches kwin-wayland and kwin-wayland-xwayland alike; an unknown name has already thrown.
  if (row.command.front() == "kwin_wayland")
    return std::make_unique<KWinSession>(
        KWinSessionOptions{.desktop = desktop, .outputs = outputs});
  return std::make_unique<WaylandSession>(
      WaylandSessionOptions{.desktop = desktop, .outputs = outputs});
}

} // namespace harness
