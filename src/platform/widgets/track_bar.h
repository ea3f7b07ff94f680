// A horizontal slider with its position drawn above the thumb.
#pragma once

#include "platform/widgets/control.h"

namespace platform {

class TTrackBar : public TControl {
public:
  explicit TTrackBar(TComponent* owner);

  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetMin(int value) { SetRange(value, max_); }
  void SetMax(int value) { SetRange(min_, value); }
  // Reads what the slider shows, whatever moved it last.
  int Position() const;
  void SetPosition(int value);

  GtkRange* Range() const { return GTK_RANGE(scale_); }
  GtkWidget* FocusWidget() const override { return scale_; }

  TNotifyEvent OnChange;
  // Runs on every pointer motion over the slider, before the slider reacts.
  TMouseMoveEvent OnMouseMove;
  TKeyEvent OnKeyUp;

private:
  void SetRange(int min, int max);
  void OnValueChanged();
  void PointerMoved(const GdkEventMotion* event);
  gboolean OnKeyRelease(GdkEventKey* event);

  GtkWidget* scale_;
  GtkAdjustment* adjustment_;
  int min_ = 0, max_ = 10;
};

} // namespace platform
