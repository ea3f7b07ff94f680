// A top-level window whose client area holds controls at fixed positions.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/control.h"

namespace platform {

class TPopupMenu;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop, fsSplash, fsSystemStayOnTop };

class TForm : public TComponent {
public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  // The geometry set is the geometry read back, at once: the window manager's
  // answer is not waited for.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
  void SetBounds(int left, int top, int width, int height);

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  TFormStyle FormStyle() const { return form_style_; }
  void SetFormStyle(TFormStyle style);
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool value) { key_preview_ = value; }
  TPopupMenu* PopupMenu() const { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* menu);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align) { align_ = align; } // a top-level window has no parent to fill
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

  bool Visible() const;
  void Show();
  void Hide();
  // Asks the close handler what to do, then does it; for the main form that
  // ends the application.
  void Close();

  // Runs the Esc shortcut of the window that holds `widget`, as if Esc had
  // been pressed alone; false when it has none.
  static bool ActivateEscape(GtkWidget* widget);

  // Lifted while the error dialog is shown, so that the dialog can be seen.
  void SetStayOnTopLifted(bool lifted);
  // Every form that exists, oldest first.
  static const std::vector<TForm*>& Forms();

  TNotifyEvent OnCreate;
  TCloseEvent OnClose;
  TKeyEvent OnKeyUp;

  GtkWindow* Window() const { return GTK_WINDOW(window_); }
  GtkLayout* ClientArea() const { return GTK_LAYOUT(client_); }

  // Runs the creation handler; a failure reaches the caller.
  void DoCreate();

private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void Realign();
  void ApplyBounds();
  void ApplyKeepAbove();
  TControl* FirstFocusable() const;

  gboolean OnDeleteEvent(GdkEvent* event);
  gboolean OnKeyPress(GdkEventKey* event);
  gboolean OnKeyRelease(GdkEventKey* event);
  gboolean OnButtonPress(GdkEventButton* event);
  gboolean OnFocusIn(GdkEventFocus* event);
  void OnShow();

  GtkWidget* window_;
  GtkWidget* client_;
  GtkAccelGroup* accelerators_;
  Signals signals_;
  std::vector<TControl*> controls_;
  int left_ = 0, top_ = 0, width_ = 320, height_ = 240;
  std::string caption_;
  TFormBorderStyle border_style_ = bsSizeable;
  TFormStyle form_style_ = fsNormal;
  bool key_preview_ = false;
  bool stay_on_top_lifted_ = false;
  bool closing_ = false;
  TPopupMenu* popup_menu_ = nullptr;
  TAlign align_ = alNone;
  TAnchors anchors_ = akLeft | akTop;
};

} // namespace platform
