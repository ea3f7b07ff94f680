// Declarative window definitions: what differs from each component's
// defaults, in the definition's order, with the handlers bound by member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/geometry.h"
#include "platform/widgets/form.h"
#include "platform/widgets/label.h"
#include "platform/widgets/popup_menu.h"
#include "platform/widgets/timer.h"
#include "platform/widgets/track_bar.h"

namespace platform {

template <class F> using NotifyHandler = void (F::*)(TObject*);
template <class F> using CloseHandler = void (F::*)(TObject*, TCloseAction&);
template <class F> using KeyHandler = void (F::*)(TObject*, std::uint16_t&, TShiftState);
template <class F> using MouseMoveHandler = void (F::*)(TObject*, TShiftState, int, int);

// The form's member that holds a component. Spelled through this alias so
// that every clang-format version lays a declaration of one out alike.
template <class F, class T> using FieldOf = T* F::*;

template <class F> struct LabelDefinition {
  FieldOf<F, TLabel> field;
  const char* name;
  Bounds bounds;
  TAlignment alignment = taLeftJustify;
  const char* caption = "";
  const char* font_name = nullptr;
  std::optional<int> font_height;
};

template <class F> struct TrackBarDefinition {
  FieldOf<F, TTrackBar> field;
  const char* name;
  Bounds bounds;
  TAlign align = alNone;
  int min = 0, max = 10, position = 0;
  int tab_order = -1;
  NotifyHandler<F> on_change = nullptr;
  MouseMoveHandler<F> on_mouse_move = nullptr;
  KeyHandler<F> on_key_up = nullptr;
};

template <class F> struct MenuItemDefinition {
  FieldOf<F, TMenuItem> field;
  const char* name;
  const char* caption = "";
  bool visible = true;
  TShortCut short_cut = 0;
  NotifyHandler<F> on_click = nullptr;
};

template <class F> struct PopupMenuDefinition {
  FieldOf<F, TPopupMenu> field;
  const char* name;
  std::vector<MenuItemDefinition<F>> items;
};

template <class F> struct TimerDefinition {
  FieldOf<F, TTimer> field;
  const char* name;
  std::uint32_t interval = 1000;
  bool enabled = true;
  NotifyHandler<F> on_timer = nullptr;
};

template <class F>
using ComponentDefinition = std::variant<LabelDefinition<F>, TrackBarDefinition<F>,
                                         PopupMenuDefinition<F>, TimerDefinition<F>>;

template <class F> struct FormDefinition {
  const char* name;
  Bounds bounds;
  const char* caption = "";
  FieldOf<F, TPopupMenu> popup_menu = nullptr;
  NotifyHandler<F> on_create = nullptr;
  CloseHandler<F> on_close = nullptr;
  KeyHandler<F> on_key_up = nullptr;
  std::vector<ComponentDefinition<F>> components;
};

namespace detail {

// A handler slot bound to a member of the form; empty for no member.
template <class F, class R, class... A> std::function<R(A...)> Bind(F& form, R (F::*member)(A...)) {
  if (!member) return {};
  return [&form, member](A... args) { return (form.*member)(args...); };
}

// Creates a component owned by the form, stores it in its field and names
// it: every kind is made here.
template <class F, class T> T* Make(F& form, FieldOf<F, T> field, const char* name) {
  T* component = form.template Make<T>();
  form.*field = component;
  component->SetName(name);
  return component;
}

// A control is made, then put in its place on the form.
template <class F, class D> auto* MakeControl(F& form, const D& d) {
  auto* control = Make(form, d.field, d.name);
  control->SetParent(&form);
  control->SetBounds(d.bounds);
  return control;
}

template <class F> void Build(F& form, const LabelDefinition<F>& d) {
  TLabel* label = MakeControl(form, d);
  label->SetAlignment(d.alignment);
  label->SetCaption(d.caption);
  if (d.font_name) label->Font().SetName(d.font_name);
  if (d.font_height) label->Font().SetHeight(*d.font_height);
}

template <class F> void Build(F& form, const TrackBarDefinition<F>& d) {
  TTrackBar* bar = MakeControl(form, d);
  bar->SetMin(d.min);
  bar->SetMax(d.max);
  bar->SetPosition(d.position);
  bar->SetTabOrder(d.tab_order);
  bar->SetAlign(d.align);
  bar->OnChange = Bind(form, d.on_change);
  bar->OnMouseMove = Bind(form, d.on_mouse_move);
  bar->OnKeyUp = Bind(form, d.on_key_up);
}

template <class F> void Build(F& form, const PopupMenuDefinition<F>& d) {
  TPopupMenu* menu = Make(form, d.field, d.name);
  for (const MenuItemDefinition<F>& item_definition : d.items) {
    TMenuItem* item = Make(form, item_definition.field, item_definition.name);
    item->SetCaption(item_definition.caption);
    item->SetVisible(item_definition.visible);
    item->OnClick = Bind(form, item_definition.on_click);
    menu->Add(item);
    item->SetShortCut(item_definition.short_cut);
  }
}

template <class F> void Build(F& form, const TimerDefinition<F>& d) {
  TTimer* timer = Make(form, d.field, d.name);
  timer->OnTimer = Bind(form, d.on_timer);
  timer->SetInterval(d.interval);
  timer->SetEnabled(d.enabled);
}

} // namespace detail

// Builds `form` from its definition: the form's own properties, then each
// component in order, then the references between them.
template <class F> void ApplyDefinition(F& form, const FormDefinition<F>& d) {
  form.SetName(d.name);
  form.SetBounds(d.bounds);
  form.SetCaption(d.caption);
  form.OnCreate = detail::Bind(form, d.on_create);
  form.OnClose = detail::Bind(form, d.on_close);
  form.OnKeyUp = detail::Bind(form, d.on_key_up);
  for (const ComponentDefinition<F>& component : d.components)
    std::visit([&form](const auto& definition) { detail::Build(form, definition); }, component);
  if (d.popup_menu) form.SetPopupMenu(form.*d.popup_menu);
}

} // namespace platform
