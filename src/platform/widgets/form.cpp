#include "platform/widgets/form.h"

#include <algorithm>

#include <gdk/gdkkeysyms.h>

#include "platform/toolkit/toolkit.h"
#include "platform/widgets/popup_menu.h"

namespace platform {

TForm::TForm(TComponent* owner) : TPlacedComponent(owner, {0, 0, 320, 240}) {
  window_ = GTK_WIDGET(g_object_ref(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  toolkit::FillBeforeFirstFrame(window_);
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
  signals_.Connect<sig::ConfigureEvent, &TForm::OnConfigure>(window_, this);
  signals_.Connect<sig::MapEvent, &TForm::OnMap>(window_, this);
  signals_.Connect<sig::ButtonPressEvent, &TForm::OnButtonPress>(client_, this);
  ApplyBounds(false);
}

TForm::~TForm() {
  if (placement_source_) g_source_remove(placement_source_);
  signals_.DisconnectAll();
  DestroyComponents(); // the controls leave the client area before the window goes
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  g_object_unref(accelerators_);
}

// The window manager may have put the shown window elsewhere than the form
// asked (openbox keeps a new window on a monitor).
bool TForm::Displaced() const {
  if (!gtk_widget_get_mapped(window_)) return false;
  int x = 0, y = 0;
  gtk_window_get_position(Window(), &x, &y);
  const Bounds asked = ToolkitBounds();
  return x != asked.left || y != asked.top;
}

void TForm::ApplyBounds(bool resized) {
  const Bounds b = ToolkitBounds();
  // The client area's request fixes the size of a window that is not resizable.
  gtk_widget_set_size_request(client_, b.width, b.height);
  gtk_window_resize(Window(), std::max(b.width, 1), std::max(b.height, 1));
  if (!gtk_widget_get_mapped(window_)) {
    // Kept until the window is mapped, and sent then with its size.
    gtk_window_move(Window(), b.left, b.top);
  } else if (!placement_source_) {
    // A shown window's move would reach the window manager at once and its
    // size only with GTK's layout pass; managers that keep windows inside the
    // screen clamp a move of the old size, and keep that place. The handler
    // sets the edges one by one, so the rectangle goes once all are set,
    // before GTK's own layout pass runs.
    placement_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &TForm::PlaceWhenSet, this, nullptr);
  }
  if (resized) Realign();
}

gboolean TForm::PlaceWhenSet(gpointer self) {
  auto* form = static_cast<TForm*>(self);
  form->placement_source_ = 0;
  form->Place();
  return G_SOURCE_REMOVE;
}

void TForm::Place() {
  GdkWindow* window = gtk_widget_get_window(window_);
  const Bounds b = ToolkitBounds();
  if (!window || !gtk_widget_get_mapped(window_)) { // hidden meanwhile
    gtk_window_move(Window(), b.left, b.top);
    return;
  }
  const int width = std::max(b.width, 1), height = std::max(b.height, 1);
  // The size hints first: the old ones would hold a fixed window at its old
  // size. GTK sets the same ones again in its layout pass.
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  hints.win_gravity = GDK_GRAVITY_NORTH_WEST;
  int flags = GDK_HINT_MIN_SIZE | GDK_HINT_WIN_GRAVITY;
  if (!gtk_window_get_resizable(Window())) flags |= GDK_HINT_MAX_SIZE;
  gdk_window_set_geometry_hints(window, &hints, GdkWindowHints(flags));
  gdk_window_move_resize(window, b.left, b.top, width, height);
  awaiting_answer_ = true;
  asked_again_ = false;
}

void TForm::CheckPlacement(int x, int y, int width, int height) {
  if (!awaiting_answer_) return;
  const Bounds b = ToolkitBounds();
  const int asked_width = std::max(b.width, 1), asked_height = std::max(b.height, 1);
  if (x == b.left && y == b.top && width == asked_width && height == asked_height) {
    awaiting_answer_ = false;
    return;
  }
  // Once only: a manager that insists keeps its place, with no tug of war.
  if (asked_again_) {
    awaiting_answer_ = false;
    return;
  }
  asked_again_ = true;
  GdkWindow* window = gtk_widget_get_window(window_);
  if (window) gdk_window_move_resize(window, b.left, b.top, asked_width, asked_height);
}

gboolean TForm::OnConfigure(GdkEventConfigure* event) {
  CheckPlacement(event->x, event->y, event->width, event->height);
  return FALSE;
}

// The manager has placed the new window before it maps it (i3 floats it
// 2 px up): the first placement is judged here.
gboolean TForm::OnMap(GdkEventAny*) {
  GdkWindow* window = gtk_widget_get_window(window_);
  if (!window) return FALSE;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  awaiting_answer_ = true;
  asked_again_ = false;
  CheckPlacement(x, y, gdk_window_get_width(window), gdk_window_get_height(window));
  return FALSE;
}

void TForm::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  gtk_window_set_title(Window(), caption_.c_str());
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == border_style_) return;
  border_style_ = style;
  gtk_window_set_decorated(Window(), style != bsNone);
  gtk_window_set_resizable(Window(), style == bsSizeable);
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
  gtk_window_set_keep_above(Window(), form_style_ == fsStayOnTop && !stay_on_top_lifted_);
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
