/*
 * Ties a widget's life, place and visibility to its component. SetWidget must come before
 * SetParent, which puts the widget into the form's layout; bounds set earlier take effect then,
 * since Place does nothing until both exist.
 */
#include "platform/widgets/control.h"

#include "platform/widgets/form.h"

namespace platform {

TControl::TControl(TComponent* owner) : TPlacedComponent(owner, {}) {}

TControl::~TControl() {
  // Handlers go first, so that destroying the widget below cannot call into a half-destroyed
  // control.
  signals_.DisconnectAll();
  if (parent_) parent_->Controls().Leave(this);
  if (widget_) {
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
  }
}

void TControl::SetWidget(GtkWidget* widget) {
  widget_ = GTK_WIDGET(g_object_ref_sink(widget));
  if (visible_) gtk_widget_show(widget_);
}

void TControl::SetParent(TForm* parent) {
  g_return_if_fail(parent_ == nullptr && parent != nullptr);
  parent_ = parent;
  gtk_layout_put(parent_->ClientArea(), widget_, Left(), Top());
  parent_->Controls().Join(this, signals_);
  Place();
}

void TControl::ApplyBounds(const Bounds& old) {
  if (BoundsRect() != old) Place();
}

void TControl::SetAlign(TAlign align) {
  align_ = align;
  // A change to alNone keeps the current bounds; only controls still at alTop are stacked again.
  if (parent_) parent_->Controls().Realign();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (!widget_) return;
  if (visible_)
    gtk_widget_show(widget_);
  else
    gtk_widget_hide(widget_);
}

void TControl::Place() {
  if (!parent_ || !widget_) return;
  // In the form's pixels, which are X pixels, whatever the toolkit's scale.
  const Bounds b = ToolkitBounds();
  gtk_widget_set_size_request(widget_, b.width, b.height);
  gtk_layout_move(parent_->ClientArea(), widget_, b.left, b.top);
}

} // namespace platform
