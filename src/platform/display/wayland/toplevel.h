// A top-level window shown as a layer surface covering one output.
#pragma once

#include "platform/display/backend.h"
#include "platform/toolkit/signals.h"

namespace platform::display::wayland {

class LayerToplevel final : public Toplevel {
public:
  // Makes `window` a layer surface: before it is realised.
  explicit LayerToplevel(GtkWindow* window);
  ~LayerToplevel() override;

  void Place(const Bounds& rect) override;
  bool Displaced() const override { return false; }
  void SetKeepAbove(bool above) override;
  void SetFramed(bool) override {}

private:
  gboolean OnFocusIn(GdkEventFocus* event);

  GtkWindow* window_;
  Signals signals_;
  bool above_ = false;
  // The output asked for, held: a removed one is not mistaken for a new
  // one at its address.
  GdkMonitor* monitor_ = nullptr;
};

// A dialog over a layer surface: shown on the same output, centred, above
// it and with the keyboard. A toplevel of its own would open on whichever
// output the compositor has in focus, which a layer surface never is.
void AdoptOver(GtkWindow* dialog, GtkWindow* parent);

} // namespace platform::display::wayland
