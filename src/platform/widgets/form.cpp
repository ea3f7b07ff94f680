#include "platform/widgets/form.h"

#include <algorithm>

#include <gdk/gdkkeysyms.h>

#include "platform/widgets/popup_menu.h"

namespace platform {

TForm::TForm(TComponent* owner) : TPlacedComponent(owner, {0, 0, 320, 240}) {
  window_ = GTK_WIDGET(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  toplevel_ = display::Chosen().Adopt(Window());
  // A layout, unlike a fixed container, never grows the window to fit a child.
  client_ = gtk_layout_new(nullptr, nullptr);
  gtk_widget_add_events(client_, GDK_BUTTON_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(window_), client_);
  gtk_widget_show(client_);
  accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(Window(), accelerators_);
  signals_.Connect<sig::DeleteEvent, &TForm::OnDeleteEvent>(window_, this);
  signals_.Connect<sig::KeyPressEvent, &TForm::OnEscape>(window_, this);
  signals_.Connect<sig::KeyReleaseEvent, &TForm::OnKeyRelease>(window_, this);
  signals_.Connect<sig::FocusInEvent, &TForm::OnFocusIn>(window_, this);
  signals_.Connect<sig::Show, &TForm::OnShow>(window_, this, true);
  signals_.Connect<sig::ButtonPressEvent, &TForm::OnButtonPress>(client_, this);
  Apply(false);
}

TForm::~TForm() {
  toplevel_.reset();
  signals_.DisconnectAll();
  DestroyComponents(); // the controls leave the client area before the window goes
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  g_object_unref(accelerators_);
}

void TForm::ApplyBounds(const Bounds& old) {
  const Bounds now = BoundsRect();
  if (now == old && !toplevel_->Displaced()) return;
  Apply(now.width != old.width || now.height != old.height);
}

void TForm::Apply(bool resized) {
  const Bounds b = ToolkitBounds();
  // The client area's request fixes the size of a window that is not resizable.
  gtk_widget_set_size_request(client_, b.width, b.height);
  toplevel_->Place(b);
  if (resized) Realign();
}

void TForm::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  gtk_window_set_title(Window(), caption_.c_str());
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == border_style_) return;
  border_style_ = style;
  toplevel_->SetFramed(style == bsSizeable);
}

void TForm::SetFormStyle(TFormStyle style) {
  if (style == form_style_) return;
  form_style_ = style;
  ApplyKeepAbove();
}

void TForm::SetStayOnTopLifted(bool lifted) {
  if (lifted == stay_on_top_lifted_) return;
  stay_on_top_lifted_ = lifted;
  ApplyKeepAbove();
}

void TForm::ApplyKeepAbove() {
  toplevel_->SetKeepAbove(form_style_ == fsStayOnTop && !stay_on_top_lifted_);
}

void TForm::SetPopupMenu(TPopupMenu* menu) {
  if (popup_menu_) popup_menu_->AttachTo(nullptr, nullptr);
  popup_menu_ = menu;
  if (popup_menu_) popup_menu_->AttachTo(window_, accelerators_);
}

bool TForm::Visible() const { return gtk_widget_get_visible(window_); }

void TForm::Show() { gtk_widget_show(window_); }

void TForm::Close() {
  if (closing_) return; // already ending: nothing is released twice
  TCloseAction action = caFree;
  if (OnClose) OnClose(this, action);
  closing_ = true;
  if (on_main_form_closed_) on_main_form_closed_();
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::InsertControl(TControl* control, Signals& signals) {
  controls_.push_back(control);
  // A control that holds a grab (the slider, while a button is held on it)
  // sees keys before its window; the connection goes with the control.
  if (GtkWidget* focus = control->FocusWidget())
    signals.Connect<sig::KeyPressEvent, &TForm::OnEscape>(focus, this);
}

void TForm::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TForm::Realign() {
  int top = 0;
  for (TControl* control : controls_) {
    if (control->Align() != alTop) continue;
    control->SetBounds({0, top, Width(), control->Height()});
    top += control->Height();
  }
}

TControl* TForm::FirstFocusable() const {
  TControl* first = nullptr;
  for (TControl* control : controls_) {
    if (!control->FocusWidget() || !control->Visible()) continue;
    if (!first || control->TabOrder() < first->TabOrder()) first = control;
  }
  return first;
}

gboolean TForm::OnDeleteEvent(GdkEvent*) {
  Close();
  return TRUE; // the window goes with the form, not before
}

gboolean TForm::OnEscape(GdkEventKey* event) {
  // As if pressed alone: Esc is Esc whichever of Shift, Ctrl and Alt are
  // held, as the key-up handler sees it, where the accelerators alone would
  // want none held. A control with a grab would take Esc to cancel a drag
  // or to throw the slider's thumb to its start; the form's Esc comes first.
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  return gtk_accel_groups_activate(G_OBJECT(window_), GDK_KEY_Escape, GdkModifierType(0));
}

gboolean TForm::OnKeyRelease(GdkEventKey* event) {
  // The form sees a key only while it holds the focus itself.
  if (!OnKeyUp || gtk_window_get_focus(Window())) return FALSE;
  std::uint16_t key = KeyvalToVK(event->keyval);
  OnKeyUp(this, key, ShiftStateOf(event->state));
  return FALSE;
}

gboolean TForm::OnButtonPress(GdkEventButton* event) {
  // Only the background and the windowless controls drawn on it: the slider
  // has a window of its own.
  if (event->button != 3 || event->type != GDK_BUTTON_PRESS || !popup_menu_ ||
      event->window != gtk_layout_get_bin_window(ClientArea()))
    return FALSE;
  popup_menu_->Popup(reinterpret_cast<const GdkEvent*>(event));
  return TRUE;
}

gboolean TForm::OnFocusIn(GdkEventFocus*) {
  if (!gtk_window_get_focus(Window()))
    if (TControl* control = FirstFocusable()) gtk_widget_grab_focus(control->FocusWidget());
  return FALSE;
}

void TForm::OnShow() {
  if (TControl* control = FirstFocusable()) gtk_widget_grab_focus(control->FocusWidget());
}

} // namespace platform
