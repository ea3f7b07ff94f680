#include "platform/toolkit/gtk2/signals.h"
#include "platform/toolkit/toolkit.h"

namespace platform::toolkit {

namespace {

// The motion ahead of the scale.
class ScaleHandlers : public TComponent {
public:
  ScaleHandlers(TComponent* owner, Signals& signals, GtkWidget* scale,
                std::function<void(const GdkEventMotion*)> moved)
      : TComponent(owner), moved_(std::move(moved)) {
    // Handlers connected to the signal run before the scale's own.
    signals.Connect<sig::MotionNotifyEvent, &ScaleHandlers::OnMotion>(scale, this);
  }

private:
  gboolean OnMotion(GdkEventMotion* event) {
    moved_(event);
    return FALSE; // the slider itself still handles the motion
  }

  std::function<void(const GdkEventMotion*)> moved_;
};

} // namespace

GtkWidget* NewHorizontalScale(GtkAdjustment* adjustment) { return gtk_hscale_new(adjustment); }

// The event box's X window has the style's background.
GtkWidget* NewStrip(GtkWidget* scale) {
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), scale);
  return box;
}

void SetValueFontPixels(GtkWidget* scale, double pixels) {
  PangoFontDescription* font = pango_font_description_copy(gtk_widget_get_style(scale)->font_desc);
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  gtk_widget_modify_font(scale, font);
  pango_font_description_free(font);
}

void ConnectScale(TComponent& owner, Signals& signals, GtkWidget* scale,
                  std::function<void(const GdkEventMotion*)> moved) {
  owner.Make<ScaleHandlers>(signals, scale, std::move(moved));
}

} // namespace platform::toolkit
