// Bridges from GTK's C callbacks to member functions. Every bridge catches
// whatever its member throws and hands it to the application's error
// reporting: no exception ever unwinds through GTK.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

#include <glib-object.h>

namespace platform {

// Shows the error dialog for the exception in flight; defined by the application.
void ReportException(std::exception_ptr error) noexcept;

// Runs `fn`; a failure is reported and `fallback` returned instead.
template <class R, class F> R Guarded(R fallback, F&& fn) noexcept {
  try {
    return std::forward<F>(fn)();
  } catch (...) {
    ReportException(std::current_exception());
    return fallback;
  }
}

template <class F> void Guarded(F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (...) {
    ReportException(std::current_exception());
  }
}

template <auto Member> struct Bridge;

// One bridge per C signature: (instance, args..., user data) -> Member(args...).
template <class Self, class R, class... Args, R (Self::*Member)(Args...)> struct Bridge<Member> {
  static R Call(gpointer, Args... args, gpointer self) noexcept {
    auto call = [&] { return (static_cast<Self*>(self)->*Member)(args...); };
    if constexpr (std::is_void_v<R>)
      Guarded(call);
    else
      return Guarded(R{}, call); // a failed event handler lets GTK handle the event
  }
};

// The signal connections of one object, undone when it dies.
class Signals {
public:
  Signals() = default;
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
  ~Signals() { DisconnectAll(); }

  template <auto Member, class Self>
  void Connect(gpointer instance, const char* signal, Self* self, bool after = false) {
    const gulong id =
        g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(&Bridge<Member>::Call),
                              self, nullptr, after ? G_CONNECT_AFTER : GConnectFlags(0));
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
