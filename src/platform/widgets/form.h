// A top-level window whose client area holds controls at fixed positions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/display/backend.h"
#include "platform/widgets/control.h"

namespace platform {

class TPopupMenu;

enum TFormBorderStyle { bsNone, bsSizeable };
enum TFormStyle { fsNormal, fsStayOnTop };

class TForm : public TPlacedComponent {
public:
  // What a control reaches of its form: it joins at SetParent and leaves
  // when it dies, and has the form align its controls again when its own
  // alignment changes.
  class TControls {
  public:
    explicit TControls(TForm& form) : form_(form) {}
    // `signals` are the control's own: they hold the form's Esc on its focus
    // widget, so that the connection goes with the control.
    void Join(TControl* control, Signals& signals) { form_.InsertControl(control, signals); }
    void Leave(TControl* control) { form_.RemoveControl(control); }
    void Realign() { form_.Realign(); }

  private:
    TForm& form_;
  };

  explicit TForm(TComponent* owner);
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  TFormStyle FormStyle() const { return form_style_; }
  void SetFormStyle(TFormStyle style);
  void SetPopupMenu(TPopupMenu* menu);

  bool Visible() const;
  void Show();
  // Runs the close handler, then ends the application; a further request
  // while it ends does nothing.
  void Close();
  // Makes this the main form: closing it runs `end`. The application calls
  // this when it adopts the form, so that the form need not know it.
  void SetOnMainFormClosed(std::function<void()> end) { on_main_form_closed_ = std::move(end); }

  // Lifted while the error dialog is shown, so that the dialog can be seen.
  void SetStayOnTopLifted(bool lifted);

  TNotifyEvent OnCreate;
  TCloseEvent OnClose;
  TKeyEvent OnKeyUp;

  GtkWindow* Window() const { return GTK_WINDOW(window_); }
  GtkLayout* ClientArea() const { return GTK_LAYOUT(client_); }
  TControls Controls() { return TControls(*this); }

  // Runs the creation handler; a failure reaches the caller.
  void DoCreate();

private:
  void InsertControl(TControl* control, Signals& signals);
  void RemoveControl(TControl* control);
  void Realign();
  // Setting the same bounds again places the window again where the display
  // shows it elsewhere.
  void ApplyBounds(const Bounds& old) override;
  // The display places the window; its answer is not waited for.
  void Apply(bool resized);
  void ApplyKeepAbove();
  TControl* FirstFocusable() const;

  gboolean OnDeleteEvent(GdkEvent* event);
  // Esc runs the form's Esc shortcut, whatever else would take the key:
  // connected to the window and to the focus widget of each of its controls.
  gboolean OnEscape(GdkEventKey* event);
  gboolean OnKeyRelease(GdkEventKey* event);
  gboolean OnButtonPress(GdkEventButton* event);
  gboolean OnFocusIn(GdkEventFocus* event);
  void OnShow();

  GtkWidget* window_;
  std::unique_ptr<display::Toplevel> toplevel_;
  GtkWidget* client_;
  GtkAccelGroup* accelerators_;
  Signals signals_;
  std::vector<TControl*> controls_;
  std::string caption_;
  TFormBorderStyle border_style_ = bsSizeable;
  TFormStyle form_style_ = fsNormal;
  bool stay_on_top_lifted_ = false;
  bool closing_ = false;
  TPopupMenu* popup_menu_ = nullptr;
  std::function<void()> on_main_form_closed_;
};

} // namespace platform
