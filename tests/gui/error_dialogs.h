// The error dialog seen from inside its own loop: what it showed, and an
// answer, so that a dialog never hangs a test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "unit1.h"

namespace gui {

// The error dialog that is open now; null when none is.
inline GtkMessageDialog* OpenDialog() {
  GtkMessageDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      found = GTK_MESSAGE_DIALOG(w->data);
  g_list_free(windows);
  return found;
}

// What one open dialog showed.
struct SeenDialog {
  std::string title, text;
  GtkMessageType type = GTK_MESSAGE_INFO;
  bool form_mapped = false;       // Form1's window was on the screen meanwhile
  GtkWindow* transient = nullptr; // the window it was attached to
};

// Answers every error dialog that opens while it lives with `response`,
// noting what each showed; `visit`, when given, sees each dialog first. It
// polls from a main-loop timeout, so it runs inside the dialog's own loop.
class DialogAnswerer {
public:
  using Visit = std::function<void(GtkMessageDialog*)>;
  explicit DialogAnswerer(int response = GTK_RESPONSE_OK, Visit visit = {})
      : response_(response), visit_(std::move(visit)) {
    source_ = g_timeout_add(20, &DialogAnswerer::Poll, this);
  }
  ~DialogAnswerer() { g_source_remove(source_); }
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  const std::vector<SeenDialog>& seen() const { return seen_; }

private:
  static constexpr const char* kAnswered = "test-answered";

  static gboolean Poll(gpointer self) {
    static_cast<DialogAnswerer*>(self)->AnswerOpenDialogs();
    return G_SOURCE_CONTINUE;
  }

  void AnswerOpenDialogs() {
    GList* windows = gtk_window_list_toplevels();
    std::vector<GtkMessageDialog*> open;
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)) &&
          !g_object_get_data(G_OBJECT(w->data), kAnswered))
        open.push_back(GTK_MESSAGE_DIALOG(w->data));
    g_list_free(windows);
    for (GtkMessageDialog* dialog : open) {
      SeenDialog seen;
      gchar* text = nullptr;
      g_object_get(dialog, "text", &text, "message-type", &seen.type, nullptr);
      seen.text = text ? text : "";
      g_free(text);
      const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
      seen.title = title ? title : "";
      seen.form_mapped = Form1 && gtk_widget_get_mapped(GTK_WIDGET(Form1->Window()));
      seen.transient = gtk_window_get_transient_for(GTK_WINDOW(dialog));
      seen_.push_back(seen);
      g_object_set_data(G_OBJECT(dialog), kAnswered, GINT_TO_POINTER(1));
      if (visit_) visit_(dialog);
      gtk_dialog_response(GTK_DIALOG(dialog), response_);
    }
  }

  int response_;
  Visit visit_;
  guint source_ = 0;
  std::vector<SeenDialog> seen_;
};

} // namespace gui
