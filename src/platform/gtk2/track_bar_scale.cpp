#include "platform/toolkit.h"
#include "platform/track_bar.h"

namespace platform {

GtkWidget* toolkit::NewHorizontalScale(GtkAdjustment* adjustment) {
  return gtk_hscale_new(adjustment);
}

// The event box's X window has the style's background.
GtkWidget* toolkit::NewStrip(GtkWidget* scale) {
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), scale);
  return box;
}

void toolkit::SetValueFontPixels(GtkWidget* scale, double pixels) {
  PangoFontDescription* font = pango_font_description_copy(gtk_widget_get_style(scale)->font_desc);
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  gtk_widget_modify_font(scale, font);
  pango_font_description_free(font);
}

// The motion ahead of the scale. Owned by the slider, so that it outlives
// the slider's connections to it.
class TTrackBar::ScaleHandlers : public TComponent {
public:
  ScaleHandlers(TComponent* owner, TTrackBar& bar) : TComponent(owner), bar_(bar) {
    // Handlers connected to the signal run before the scale's own.
    bar.signals_.Connect<sig::MotionNotifyEvent, &ScaleHandlers::OnMotion>(bar.scale_, this);
  }

private:
  gboolean OnMotion(GdkEventMotion* event) {
    bar_.PointerMoved(event);
    return FALSE; // the slider itself still handles the motion
  }

  TTrackBar& bar_;
};

void TTrackBar::ConnectScale() { Make<ScaleHandlers>(*this); }

} // namespace platform
