#include "platform/display/backend.h"

#include <string>
#include <utility>

#include "platform/display/x11/x11.h"
#ifdef ORVALEN_LAYER_SHELL
#include "platform/display/wayland/probe.h"
#include "platform/display/wayland/wayland.h"
#endif

namespace platform::display {

namespace {

#ifdef ORVALEN_LAYER_SHELL
// Long enough for a loaded compositor, short enough for a start that must
// not hang on one that never answers.
constexpr int kProbeTimeoutMs = 1000;

// X11 in a session whose Wayland compositor was passed over: where no X
// display opens either, the line says what became of both.
class X11AfterWayland final : public Backend {
public:
  X11AfterWayland(std::string socket, wayland::LayerShell answer)
      : socket_(std::move(socket)), answer_(answer) {}

  bool Start() override { return x11().Start(); }
  std::string NoDisplayText() const override {
    return x11().NoDisplayText() + "; the Wayland compositor at \"" + socket_ + "\" " +
           (answer_ == wayland::LayerShell::kNoAnswer ? "does not answer"
                                                      : "offers no layer-shell");
  }
  std::vector<Bounds> Monitors() const override { return x11().Monitors(); }
  int Scale() const override { return x11().Scale(); }
  std::unique_ptr<Toplevel> Adopt(GtkWindow* window) override { return x11().Adopt(window); }
  void AdoptDialog(GtkWindow* dialog, GtkWindow* parent) override {
    x11().AdoptDialog(dialog, parent);
  }
  void PopupMenu(GtkMenu* menu, const GdkEvent* trigger) override {
    x11().PopupMenu(menu, trigger);
  }

private:
  static Backend& x11() { return x11::Instance(); }
  std::string socket_;
  wayland::LayerShell answer_;
};
#endif

// A Wayland window where the compositor offers layer-shell, which places it
// on an output and keeps it above; X11 otherwise (through XWayland under a
// compositor without it), and where GDK_BACKEND asks for X11.
Backend& Choose() {
#ifdef ORVALEN_LAYER_SHELL
  if (const auto socket = wayland::CompositorSocket(wayland::ProcessEnvironment())) {
    const wayland::LayerShell answer = wayland::ProbeLayerShell(*socket, kProbeTimeoutMs);
    if (answer == wayland::LayerShell::kOffered) return wayland::Instance();
    static X11AfterWayland fallback(*socket, answer);
    return fallback;
  }
#endif
  return x11::Instance();
}

} // namespace

bool NumberedBefore(const Bounds& a, const Bounds& b) {
  if (a.left != b.left) return a.left < b.left;
  if (a.top != b.top) return a.top < b.top;
  if (a.height != b.height) return a.height > b.height;
  return a.width > b.width;
}

Backend& Chosen() {
  static Backend& chosen = Choose();
  return chosen;
}

} // namespace platform::display
