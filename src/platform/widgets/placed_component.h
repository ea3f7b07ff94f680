// The base class of the form and its controls: a component with bounds.
#pragma once

#include "platform/core/component.h"
#include "platform/core/geometry.h"

namespace platform {

// A form or a control: the bounds set are the bounds read back, at once,
// with the width and height never below 0. How they reach the screen is the
// component's own.
class TPlacedComponent : public TComponent {
public:
  int Left() const { return bounds_.left; }
  int Top() const { return bounds_.top; }
  int Width() const { return bounds_.width; }
  int Height() const { return bounds_.height; }
  void SetLeft(int value) { SetBounds({value, Top(), Width(), Height()}); }
  void SetTop(int value) { SetBounds({Left(), value, Width(), Height()}); }
  void SetWidth(int value) { SetBounds({Left(), Top(), value, Height()}); }
  void SetHeight(int value) { SetBounds({Left(), Top(), Width(), value}); }
  Bounds BoundsRect() const { return bounds_; }
  void SetBounds(Bounds bounds);

protected:
  // The bounds are in screen pixels, what the monitors are in (X pixels on
  // X11); this is them in the toolkit's pixels (GTK 3 with a window scale).
  Bounds ToolkitBounds() const;

  TPlacedComponent(TComponent* owner, Bounds initial) : TComponent(owner), bounds_(initial) {}

  // Puts the bounds into effect, which were `old` (the same, when set
  // again): whether that repeats what is on the screen is the component's.
  virtual void ApplyBounds(const Bounds& old) = 0;

private:
  Bounds bounds_;
};

} // namespace platform
