#include "platform/display/wayland/toplevel.h"

#include <gtk-layer-shell.h>

namespace platform::display::wayland {

namespace {

// On-demand keyboard interactivity came with version 4 of the protocol.
bool OnDemandKeyboard() { return gtk_layer_get_protocol_version() >= 4; }

} // namespace

LayerToplevel::LayerToplevel(GtkWindow* window) : window_(window) {
  gtk_layer_init_for_window(window_);
  gtk_layer_set_namespace(window_, "orvalen");
  // Anchored to every edge, the surface is the output's size; an exclusive
  // zone of -1 puts it over the panels too, as the X window covers the
  // whole monitor.
  for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                                 GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
    gtk_layer_set_anchor(window_, edge, TRUE);
  gtk_layer_set_exclusive_zone(window_, -1);
  // Layer surfaces have no frame: GTK would draw its own shadow otherwise.
  gtk_window_set_decorated(window_, FALSE);
  signals_.Connect<sig::FocusInEvent, &LayerToplevel::OnFocusIn>(GTK_WIDGET(window_), this);
  SetKeepAbove(true);
}

LayerToplevel::~LayerToplevel() {
  if (monitor_) g_object_unref(monitor_);
}

// The output that holds most of the rectangle: the form is put on a
// monitor edge by edge, and each step is on its way there.
void LayerToplevel::Place(const Bounds& rect) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkMonitor* best = nullptr;
  long best_area = 0;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const Bounds shared = Intersection(rect, {g.x, g.y, g.width, g.height});
    const long area = shared.Empty() ? 0 : long(shared.width) * shared.height;
    if (area > best_area) {
      best = monitor;
      best_area = area;
    }
  }
  // Each change of output remaps a shown surface: only a change is sent.
  if (!best || best == monitor_) return;
  if (monitor_) g_object_unref(monitor_);
  monitor_ = GDK_MONITOR(g_object_ref(best));
  gtk_layer_set_monitor(window_, best);
}

// While lifted (the error dialog is up), below the windows and without the
// keyboard, so that the dialog shows above it and takes the keys. Above,
// the keyboard is the surface's alone until it has it: a compositor gives
// an exclusive surface the keyboard as it maps, as a window manager gives
// it to a new window.
void LayerToplevel::SetKeepAbove(bool above) {
  above_ = above;
  gtk_layer_set_layer(window_,
                      above ? GTK_LAYER_SHELL_LAYER_OVERLAY : GTK_LAYER_SHELL_LAYER_BOTTOM);
  gtk_layer_set_keyboard_mode(window_, above ? GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE
                                             : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

// Once it has the keyboard, the user may take it to a window elsewhere by
// a click, as on X11, where the compositor's protocol lets the surface say
// so; otherwise it stays exclusive.
gboolean LayerToplevel::OnFocusIn(GdkEventFocus*) {
  if (above_ && OnDemandKeyboard() &&
      gtk_layer_get_keyboard_mode(window_) == GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE)
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  return FALSE;
}

void AdoptOver(GtkWindow* dialog, GtkWindow* parent) {
  if (!parent || !gtk_layer_is_layer_window(parent)) return;
  gtk_layer_init_for_window(dialog);
  gtk_layer_set_namespace(dialog, "orvalen-dialog");
  // Anchored to no edge, the compositor centres it on the output.
  gtk_layer_set_monitor(dialog, gtk_layer_get_monitor(parent));
  gtk_layer_set_layer(dialog, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_keyboard_mode(dialog, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  // Nothing frames a layer surface, and GTK draws it no title bar: a thin
  // border shows its edges over the window, and the title heads its area.
  static GtkCssProvider* const border = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "* { border: 1px solid alpha(black, 0.35); }", -1,
                                    nullptr);
    return provider;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(dialog)),
                                 GTK_STYLE_PROVIDER(border),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  const gchar* title = gtk_window_get_title(dialog);
  if (!title || !*title || !GTK_IS_DIALOG(dialog)) return;
  GtkWidget* heading = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<b>%s</b>", title);
  gtk_label_set_markup(GTK_LABEL(heading), markup);
  g_free(markup);
  gtk_widget_set_margin_top(heading, 6);
  gtk_widget_show(heading);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(area), heading, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(area), heading, 0);
}

} // namespace platform::display::wayland
