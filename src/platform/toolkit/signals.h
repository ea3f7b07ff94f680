// Bridges from GTK's C callbacks to member functions. Every bridge catches
// whatever its member throws and hands it to the failure hook (failure.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "platform/core/failure.h"

namespace platform {

// A signal's name and the exact C signature of its handlers (the trailing
// user data left out), as one type to connect by.
template <std::size_t N> struct SignalName {
  consteval SignalName(const char (&name)[N]) { std::copy_n(name, N, text); }
  char text[N];
};
template <SignalName Name, class H> struct Signal {
  static constexpr const char* kName = Name.text;
  using Handler = H;
};

// The GTK signals the layer connects to on both toolkits; those of one
// toolkit only are listed in its folder (gtk2/signals.h, gtk3/signals.h).
namespace sig {
using Activate = Signal<"activate", void(GtkMenuItem*)>;
using ButtonPressEvent = Signal<"button-press-event", gboolean(GtkWidget*, GdkEventButton*)>;
using ConfigureEvent = Signal<"configure-event", gboolean(GtkWidget*, GdkEventConfigure*)>;
using DeleteEvent = Signal<"delete-event", gboolean(GtkWidget*, GdkEvent*)>;
using FocusInEvent = Signal<"focus-in-event", gboolean(GtkWidget*, GdkEventFocus*)>;
using KeyPressEvent = Signal<"key-press-event", gboolean(GtkWidget*, GdkEventKey*)>;
using KeyReleaseEvent = Signal<"key-release-event", gboolean(GtkWidget*, GdkEventKey*)>;
using MapEvent = Signal<"map-event", gboolean(GtkWidget*, GdkEventAny*)>;
using Show = Signal<"show", void(GtkWidget*)>;
using ValueChanged = Signal<"value-changed", void(GtkAdjustment*)>;
} // namespace sig

namespace detail {

template <class Handler> struct InstanceOf;
template <class R, class I, class... A> struct InstanceOf<R(I*, A...)> : std::type_identity<I> {};

// A member handles a signal when it takes the signal's arguments after the
// instance, exactly, and gives its return type.
template <class Handler, class MemberType> struct Handles : std::false_type {};
template <class R, class I, class... A, class C>
struct Handles<R(I*, A...), R (C::*)(A...)> : std::true_type {};

template <class MemberType> struct ClassOf;
template <class R, class C, class... A> struct ClassOf<R (C::*)(A...)> : std::type_identity<C> {};

template <class Handler, auto Member> struct Bridge;

// The C handler: (instance, args..., user data) -> Member(args...).
template <class R, class I, class... A, class C, R (C::*Member)(A...)>
struct Bridge<R(I*, A...), Member> {
  static R Call(I*, A... args, gpointer self) noexcept {
    auto call = [&] { return (static_cast<C*>(self)->*Member)(args...); };
    if constexpr (std::is_void_v<R>)
      Guarded(call);
    else
      return Guarded(R{}, call); // a failed event handler lets GTK handle the event
  }
};

} // namespace detail

// Whether `Member` can be connected to `Signal`.
template <class Signal, auto Member>
inline constexpr bool kHandles = detail::Handles<typename Signal::Handler, decltype(Member)>::value;

// The signal connections of one object, undone when it dies.
class Signals {
public:
  Signals() = default;
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
  ~Signals() { DisconnectAll(); }

  template <class Signal, auto Member, class Self>
  void Connect(typename detail::InstanceOf<typename Signal::Handler>::type* instance, Self* self,
               bool after = false) {
    static_assert(kHandles<Signal, Member>,
                  "the handler's parameters or result differ from the signal's");
    using Handler = typename Signal::Handler;
    using Class = typename detail::ClassOf<decltype(Member)>::type;
    const gulong id = g_signal_connect_data(
        instance, Signal::kName,
        reinterpret_cast<GCallback>(&detail::Bridge<Handler, Member>::Call),
        static_cast<Class*>(self), nullptr, after ? G_CONNECT_AFTER : GConnectFlags(0));
    connections_.push_back({G_OBJECT(instance), id});
    g_object_ref(instance);
  }

  void DisconnectAll() {
    for (auto& [object, id] : connections_) {
      if (g_signal_handler_is_connected(object, id)) g_signal_handler_disconnect(object, id);
      g_object_unref(object);
    }
    connections_.clear();
  }

private:
  std::vector<std::pair<GObject*, gulong>> connections_;
};

} // namespace platform
