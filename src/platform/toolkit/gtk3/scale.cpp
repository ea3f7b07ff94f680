#include "platform/toolkit/gtk3/signals.h"
#include "platform/toolkit/toolkit.h"

#include <cmath>

namespace platform::toolkit {

namespace {

// The motion ahead of the scale, and its wheel.
class ScaleHandlers : public TComponent {
public:
  ScaleHandlers(TComponent* owner, Signals& signals, GtkWidget* scale,
                std::function<void(const GdkEventMotion*)> moved)
      : TComponent(owner), scale_(scale), moved_(std::move(moved)) {
    // The scale's own gestures see a motion before any handler of its
    // motion-notify-event; a controller in the capture phase sees it first.
    GtkEventController* motion = gtk_event_controller_motion_new(scale);
    gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
    signals.Connect<sig::Motion, &ScaleHandlers::OnMotionCaptured>(motion, this);
    g_object_unref(motion); // kept alive by the connection until it is undone
    signals.Connect<sig::ScrollEvent, &ScaleHandlers::OnScroll>(scale, this);
  }

private:
  void OnMotionCaptured(double x, double y);
  gboolean OnScroll(GdkEventScroll* event);

  GtkWidget* scale_;
  std::function<void(const GdkEventMotion*)> moved_;
};

void ScaleHandlers::OnMotionCaptured(double, double) {
  // The event as GTK 2 hands it over: coordinates in the event's window,
  // with the modifier and button state.
  GdkEvent* event = gtk_get_current_event();
  if (!event) return;
  if (event->type == GDK_MOTION_NOTIFY) moved_(&event->motion);
  gdk_event_free(event);
}

gboolean ScaleHandlers::OnScroll(GdkEventScroll* event) {
  // GTK 3 turned the wheel round on a horizontal scale; GTK 2 moves the
  // thumb left on wheel up, by the page size to the power 2/3.
  double direction = 0;
  switch (event->direction) {
  case GDK_SCROLL_UP:
  case GDK_SCROLL_LEFT:
    direction = -1;
    break;
  case GDK_SCROLL_DOWN:
  case GDK_SCROLL_RIGHT:
    direction = 1;
    break;
  case GDK_SCROLL_SMOOTH:
    direction = event->delta_y != 0 ? event->delta_y : event->delta_x;
    break;
  }
  if (direction == 0) return TRUE;
  GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(scale_));
  const double step = std::pow(gtk_adjustment_get_page_increment(adjustment), 2.0 / 3.0);
  gboolean handled = FALSE;
  g_signal_emit_by_name(scale_, "change-value", GTK_SCROLL_JUMP,
                        gtk_adjustment_get_value(adjustment) + direction * step, &handled);
  return TRUE;
}
} // namespace

GtkWidget* NewHorizontalScale(GtkAdjustment* adjustment) {
  GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
  // Adwaita pads a scale to 45 pixels with its number; the strip is 38 high,
  // as on GTK 2, and a request below the minimum would not be honoured.
  static GtkCssProvider* const fit = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "scale { padding-top: 4px; padding-bottom: 4px; }",
                                    -1, nullptr);
    return provider;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(scale), GTK_STYLE_PROVIDER(fit),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // A click on the track moves the thumb by a page towards the pointer, as
  // on GTK 2, rather than putting the thumb under the pointer.
  g_object_set(gtk_widget_get_settings(scale), "gtk-primary-button-warps-slider", FALSE, nullptr);
  return scale;
}

// GTK 3's event box paints no background of its own unless its style has
// one, and what lies beneath would show through it: the window's class
// gives it the theme's, as GTK 2's strip has.
GtkWidget* NewStrip(GtkWidget* scale) {
  GtkWidget* box = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(box), GTK_STYLE_CLASS_BACKGROUND);
  gtk_container_add(GTK_CONTAINER(box), scale);
  return box;
}

void SetValueFontPixels(GtkWidget* scale, double pixels) {
  GtkCssProvider* provider = gtk_css_provider_new();
  char size[G_ASCII_DTOSTR_BUF_SIZE]; // a CSS number, whatever the locale's
  g_ascii_formatd(size, sizeof size, "%.3f", pixels);
  gchar* css = g_strconcat("scale { font-size: ", size, "px; }", nullptr);
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  g_free(css);
  gtk_style_context_add_provider(gtk_widget_get_style_context(scale), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider); // held by the scale's style
}

void ConnectScale(TComponent& owner, Signals& signals, GtkWidget* scale,
                  std::function<void(const GdkEventMotion*)> moved) {
  owner.Make<ScaleHandlers>(signals, scale, std::move(moved));
}

} // namespace platform::toolkit
