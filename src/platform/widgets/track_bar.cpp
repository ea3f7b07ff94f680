#include "platform/widgets/track_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/display/screen.h"
#include "platform/toolkit/toolkit.h"

namespace platform {

namespace {

// What an arrow key and Page Up/Down move the thumb by.
constexpr int kLineSize = 1, kPageSize = 2;

// The number above the thumb is no larger than at 96 dpi, where the strip's
// height holds it with the trough: at a higher resolution it would push the
// trough out of the strip, or the strip down over the window. 0: the
// theme's font fits as it is. Read once: the resolution is the session's.
double BoundedValuePixels(GtkWidget* scale) {
  gchar* name = nullptr;
  g_object_get(gtk_widget_get_settings(scale), "gtk-font-name", &name, nullptr);
  PangoFontDescription* font = pango_font_description_from_string(name ? name : "");
  g_free(name);
  const bool absolute = pango_font_description_get_size_is_absolute(font);
  const double points = pango_font_description_get_size(font) / double(PANGO_SCALE);
  pango_font_description_free(font);
  if (absolute || points <= 0 || ToolkitPixelsPerInch() <= 96) return 0;
  return points * 96 / 72;
}

} // namespace

TTrackBar::TTrackBar(TComponent* owner) : TControl(owner) {
  adjustment_ = GTK_ADJUSTMENT(gtk_adjustment_new(min_, min_, max_, kLineSize, kPageSize, 0));
  scale_ = toolkit::NewHorizontalScale(adjustment_);
  gtk_scale_set_digits(GTK_SCALE(scale_), 0);
  gtk_scale_set_draw_value(GTK_SCALE(scale_), TRUE);
  gtk_scale_set_value_pos(GTK_SCALE(scale_), GTK_POS_TOP);
  if (const double pixels = BoundedValuePixels(scale_); pixels > 0)
    toolkit::SetValueFontPixels(scale_, pixels);
  gtk_widget_show(scale_);
  SetWidget(toolkit::NewStrip(scale_));
  signals_.Connect<sig::ValueChanged, &TTrackBar::OnValueChanged>(adjustment_, this);
  toolkit::ConnectScale(*this, signals_, scale_,
                        [this](const GdkEventMotion* event) { PointerMoved(event); });
  signals_.Connect<sig::KeyReleaseEvent, &TTrackBar::OnKeyRelease>(scale_, this);
}

int TTrackBar::Position() const {
  return static_cast<int>(std::lround(gtk_adjustment_get_value(adjustment_)));
}

void TTrackBar::SetPosition(int value) {
  gtk_adjustment_set_value(adjustment_, std::clamp(value, min_, max_));
}

void TTrackBar::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  const int position = std::clamp(Position(), min_, max_);
  gtk_adjustment_configure(adjustment_, position, min_, max_, kLineSize, kPageSize, 0);
}

void TTrackBar::OnValueChanged() {
  if (OnChange) OnChange(this);
}

void TTrackBar::PointerMoved(const GdkEventMotion* event) {
  if (OnMouseMove)
    OnMouseMove(this, ShiftStateOf(event->state), static_cast<int>(event->x),
                static_cast<int>(event->y));
}

gboolean TTrackBar::OnKeyRelease(GdkEventKey* event) {
  if (OnKeyUp) {
    std::uint16_t key = KeyvalToVK(event->keyval);
    OnKeyUp(this, key, ShiftStateOf(event->state));
  }
  return FALSE;
}

} // namespace platform
