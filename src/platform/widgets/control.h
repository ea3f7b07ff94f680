// Controls: components with a widget placed in a form's client area.
#pragma once

#include <gtk/gtk.h>

#include "platform/core/events.h"
#include "platform/toolkit/signals.h"
#include "platform/widgets/keys.h"
#include "platform/widgets/placed_component.h"

namespace platform {

// The form that holds a control; the control joins it at SetParent.
class TForm;

enum TAlign { alNone, alTop };

class TControl : public TPlacedComponent {
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  // Puts the control into the form's client area, for the control's lifetime.
  void SetParent(TForm* parent);

  // alTop keeps the control along the top edge, as wide as its form.
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int value) { tab_order_ = value; }
  // The widget that takes the keyboard focus; none for controls that never do.
  virtual GtkWidget* FocusWidget() const { return nullptr; }

  GtkWidget* Widget() const { return widget_; }

protected:
  // Takes a reference on the control's outermost widget.
  void SetWidget(GtkWidget* widget);
  Signals signals_;

private:
  void ApplyBounds(const Bounds& old) override;
  void Place();

  GtkWidget* widget_ = nullptr;
  TForm* parent_ = nullptr;
  TAlign align_ = alNone;
  bool visible_ = true;
  int tab_order_ = -1;
};

} // namespace platform
