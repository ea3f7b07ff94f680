#include "platform/widgets/popup_menu.h"

#include <algorithm>

#include "platform/display/backend.h"
#include "platform/widgets/keys.h"

namespace platform {

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {
  item_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_item_new_with_label("")));
  gtk_widget_show(item_);
  signals_.Connect<sig::Activate, &TMenuItem::OnActivate>(GTK_MENU_ITEM(item_), this);
}

TMenuItem::~TMenuItem() {
  RemoveShortCut();
  signals_.DisconnectAll();
  if (menu_) {
    auto& items = menu_->items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
  gtk_widget_destroy(item_);
  g_object_unref(item_);
}

void TMenuItem::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  gtk_menu_item_set_label(GTK_MENU_ITEM(item_), caption_.c_str());
}

void TMenuItem::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  gtk_widget_set_visible(item_, visible_);
}

void TMenuItem::SetShortCut(TShortCut short_cut) {
  RemoveShortCut();
  short_cut_ = short_cut;
  InstallShortCut();
}

void TMenuItem::InstallShortCut() {
  GtkAccelGroup* group = menu_ ? menu_->Accelerators() : nullptr;
  const guint keyval = VKToKeyval(short_cut_);
  if (!group || keyval == 0) return;
  gtk_widget_add_accelerator(item_, "activate", group, keyval, GdkModifierType(0),
                             GTK_ACCEL_VISIBLE);
  installed_in_ = group;
}

void TMenuItem::RemoveShortCut() {
  if (!installed_in_) return;
  gtk_widget_remove_accelerator(item_, installed_in_, VKToKeyval(short_cut_), GdkModifierType(0));
  installed_in_ = nullptr;
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

void TMenuItem::OnActivate() { Click(); }

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {
  menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
}

TPopupMenu::~TPopupMenu() {
  for (TMenuItem* item : items_) {
    item->RemoveShortCut();
    item->menu_ = nullptr;
  }
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void TPopupMenu::Add(TMenuItem* item) {
  items_.push_back(item);
  item->menu_ = this;
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item->Widget());
  item->InstallShortCut();
}

void TPopupMenu::AttachTo(GtkWidget* window, GtkAccelGroup* accelerators) {
  for (TMenuItem* item : items_) item->RemoveShortCut();
  if (gtk_menu_get_attach_widget(GTK_MENU(menu_))) gtk_menu_detach(GTK_MENU(menu_));
  accelerators_ = accelerators;
  if (window) gtk_menu_attach_to_widget(GTK_MENU(menu_), window, nullptr);
  gtk_menu_set_accel_group(GTK_MENU(menu_), accelerators);
  for (TMenuItem* item : items_) item->InstallShortCut();
}

void TPopupMenu::Popup(const GdkEvent* trigger) {
  display::Chosen().PopupMenu(GTK_MENU(menu_), trigger);
}

} // namespace platform
