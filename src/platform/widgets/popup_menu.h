// A context menu and its items.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/toolkit/signals.h"
#include "platform/widgets/keys.h"

namespace platform {

class TPopupMenu;

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void SetShortCut(TShortCut short_cut);

  void Click();
  TNotifyEvent OnClick;

  GtkWidget* Widget() const { return item_; }

private:
  friend class TPopupMenu;
  void InstallShortCut();
  void RemoveShortCut();
  void OnActivate();

  GtkWidget* item_;
  std::string caption_;
  bool visible_ = true;
  TShortCut short_cut_ = 0;
  TPopupMenu* menu_ = nullptr;
  GtkAccelGroup* installed_in_ = nullptr;
  Signals signals_;
};

class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  void Add(TMenuItem* item);

  // Shortcuts of the items act through the accelerators of the window the
  // menu belongs to, whichever of its controls holds the focus.
  void AttachTo(GtkWidget* window, GtkAccelGroup* accelerators);
  GtkAccelGroup* Accelerators() const { return accelerators_; }

  // Opens the menu at the pointer; `trigger` is the event that asks for it,
  // or null.
  void Popup(const GdkEvent* trigger);
  GtkWidget* Widget() const { return menu_; }

private:
  friend class TMenuItem;
  GtkWidget* menu_;
  GtkAccelGroup* accelerators_ = nullptr;
  std::vector<TMenuItem*> items_;
};

} // namespace platform
