#include "platform/widgets/application.h"

#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "orvalen_resources.h"
#include "platform/core/runtime.h"
#include "platform/display/backend.h"
#include "platform/toolkit/toolkit.h"

namespace platform {

namespace {

TApplication application_instance;

void ShowErrorDialog(std::exception_ptr error) noexcept {
  try {
    Application->ShowException(ExceptionMessage(error));
  } catch (...) {
    std::fputs("orvalen: failure while reporting a failure\n", stderr);
  }
}

} // namespace

TApplication* const Application = &application_instance;

TApplication::TApplication() : TComponent(nullptr) { SetExceptionHandler(&ShowErrorDialog); }

// The pointer is emptied before the form goes: nothing reaches a form half
// gone.
TApplication::~TApplication() { main_form_.reset(); }

void TApplication::Initialize() {
  // The display is chosen before the toolkit opens one.
  display::Backend& backend = display::Chosen();
  if (!backend.Start()) {
    // One line, for a start from a terminal or a session without a display.
    std::fprintf(stderr, "orvalen: %s\n", backend.NoDisplayText().c_str());
    std::exit(EXIT_FAILURE);
  }
  if (GList* icons = LoadMainIconPixbufs()) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }
}

void TApplication::AdoptMainForm(std::unique_ptr<TForm> form) {
  main_form_ = std::move(form);
  terminated_ = false; // a new main form runs until it is closed
  main_form_->SetOnMainFormClosed([this] { Terminate(); });
}

void TApplication::Run() {
  if (main_form_ && !terminated_) {
    main_form_->Show();
    in_main_loop_ = true;
    gtk_main();
    in_main_loop_ = false;
  }
  // The form, its timers and its widgets go before the program ends.
  main_form_.reset();
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  if (in_main_loop_) gtk_main_quit();
}

std::string TApplication::Title() const {
  const std::string path = ParamStr0();
  // Shown as the toolkit shows file names: bytes that are not UTF-8 replaced.
  gchar* shown = g_filename_display_name(path.substr(path.find_last_of('/') + 1).c_str());
  std::string name = shown;
  g_free(shown);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string TApplication::ErrorText(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message +
         "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.";
}

void TApplication::ShowException(const std::string& message) {
  if (showing_error_ || !gdk_display_get_default()) {
    // One dialog at a time, and none without a display: the failure is only
    // written down. That a failure while the dialog is shown leaves the
    // program running, rather than ending it at once, is a decision of ours:
    // the open dialog's answer decides.
    std::fprintf(stderr, "%s: %s\n", Title().c_str(), message.c_str());
    return;
  }
  showing_error_ = true;
  if (main_form_) main_form_->SetStayOnTopLifted(true);
  GtkWindow* parent = main_form_ && main_form_->Visible() ? main_form_->Window() : nullptr;
  GtkWidget* dialog = toolkit::NewErrorDialog(parent, ErrorText(message));
  gtk_window_set_title(GTK_WINDOW(dialog), Title().c_str());
  display::Chosen().AdoptDialog(GTK_WINDOW(dialog), parent);
  // OK is the default answer: Return carries on, as it does in a message box.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))
    gtk_widget_grab_focus(ok);
  const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (main_form_) main_form_->SetStayOnTopLifted(false);
  showing_error_ = false;
  if (answer != GTK_RESPONSE_OK) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

} // namespace platform
