#include "platform/display/x11/toplevel.h"

#include <algorithm>

namespace platform::display::x11 {

X11Toplevel::X11Toplevel(GtkWindow* window) : window_(window) {
  signals_.Connect<sig::ConfigureEvent, &X11Toplevel::OnConfigure>(GTK_WIDGET(window_), this);
  signals_.Connect<sig::MapEvent, &X11Toplevel::OnMap>(GTK_WIDGET(window_), this);
}

X11Toplevel::~X11Toplevel() {
  if (send_source_) g_source_remove(send_source_);
}

// The window manager may have put the shown window elsewhere than it was
// asked (openbox keeps a new window on a monitor).
bool X11Toplevel::Displaced() const {
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return false;
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return x != asked_.left || y != asked_.top;
}

void X11Toplevel::Place(const Bounds& rect) {
  asked_ = rect;
  gtk_window_resize(window_, std::max(rect.width, 1), std::max(rect.height, 1));
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    // Kept until the window is mapped, and sent then with its size.
    gtk_window_move(window_, rect.left, rect.top);
  } else if (!send_source_) {
    // A shown window's move would reach the window manager at once and its
    // size only with GTK's layout pass; managers that keep windows inside the
    // screen clamp a move of the old size, and keep that place. So the
    // rectangle goes whole, once a turn of the main loop, with what its
    // edges are by then, before GTK's own layout pass runs.
    send_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &X11Toplevel::SendWhenSet, this, nullptr);
  }
}

gboolean X11Toplevel::SendWhenSet(gpointer self) {
  auto* toplevel = static_cast<X11Toplevel*>(self);
  toplevel->send_source_ = 0;
  toplevel->Send();
  return G_SOURCE_REMOVE;
}

void X11Toplevel::Send() {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  const Bounds& b = asked_;
  if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window_))) { // hidden meanwhile
    gtk_window_move(window_, b.left, b.top);
    return;
  }
  const int width = std::max(b.width, 1), height = std::max(b.height, 1);
  // The size hints first: the old ones would hold a fixed window at its old
  // size. GTK sets the same ones again in its layout pass.
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  hints.win_gravity = GDK_GRAVITY_NORTH_WEST;
  int flags = GDK_HINT_MIN_SIZE | GDK_HINT_WIN_GRAVITY;
  if (!gtk_window_get_resizable(window_)) flags |= GDK_HINT_MAX_SIZE;
  gdk_window_set_geometry_hints(window, &hints, GdkWindowHints(flags));
  gdk_window_move_resize(window, b.left, b.top, width, height);
  awaiting_answer_ = true;
  asked_again_ = false;
}

void X11Toplevel::CheckPlacement(int x, int y, int width, int height) {
  if (!awaiting_answer_) return;
  const Bounds& b = asked_;
  const int asked_width = std::max(b.width, 1), asked_height = std::max(b.height, 1);
  if (x == b.left && y == b.top && width == asked_width && height == asked_height) {
    awaiting_answer_ = false;
    return;
  }
  // Once only: a manager that insists keeps its place, with no tug of war.
  if (asked_again_) {
    awaiting_answer_ = false;
    return;
  }
  asked_again_ = true;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (window) gdk_window_move_resize(window, b.left, b.top, asked_width, asked_height);
}

gboolean X11Toplevel::OnConfigure(GdkEventConfigure* event) {
  CheckPlacement(event->x, event->y, event->width, event->height);
  return FALSE;
}

// The manager has placed the new window before it maps it (i3 floats it
// 2 px up): the first placement is judged here.
gboolean X11Toplevel::OnMap(GdkEventAny*) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!window) return FALSE;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  awaiting_answer_ = true;
  asked_again_ = false;
  CheckPlacement(x, y, gdk_window_get_width(window), gdk_window_get_height(window));
  return FALSE;
}

void X11Toplevel::SetKeepAbove(bool above) { gtk_window_set_keep_above(window_, above); }

void X11Toplevel::SetFramed(bool framed) {
  gtk_window_set_decorated(window_, framed);
  gtk_window_set_resizable(window_, framed);
}

} // namespace platform::display::x11
