// A top-level window placed through the X window manager.
#pragma once

#include "platform/display/backend.h"
#include "platform/toolkit/signals.h"

namespace platform::display::x11 {

class X11Toplevel final : public Toplevel {
public:
  explicit X11Toplevel(GtkWindow* window);
  ~X11Toplevel() override;

  void Place(const Bounds& rect) override;
  bool Displaced() const override;
  void SetKeepAbove(bool above) override;
  void SetFramed(bool framed) override;

private:
  // Sends the whole rectangle to the window manager in one request.
  void Send();
  static gboolean SendWhenSet(gpointer self);
  // Whether the window manager's answer is where the window was put; if
  // not, asks once more.
  void CheckPlacement(int x, int y, int width, int height);
  gboolean OnConfigure(GdkEventConfigure* event);
  gboolean OnMap(GdkEventAny* event);

  GtkWindow* window_;
  Signals signals_;
  Bounds asked_;
  guint send_source_ = 0;
  // A placement sent whose answer is not yet seen; may be asked once more.
  bool awaiting_answer_ = false;
  bool asked_again_ = false;
};

} // namespace platform::display::x11
