// The application object: start-up, the main form, the event loop, the error
// dialog.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "platform/core/failure.h"
#include "platform/widgets/form.h"

namespace platform {

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  // Initialises the toolkit (no command-line arguments are handed to it) and
  // sets the icon "MAINICON" as every window's icon.
  void Initialize();

  // Allocates a T, stores it in `reference` before its construction begins,
  // builds it, then runs its creation handler. The form is the main form,
  // the program's one: the application holds it until Run ends, closing it
  // ends the program, and the error dialog lifts it.
  template <class T> void CreateForm(T*& reference);

  // Shows the main form and runs the event loop until Terminate; then
  // releases the form.
  void Run();
  void Terminate();

  // The executable's file name without its extension.
  std::string Title() const;

  // The error dialog: OK runs on; Cancel, or any other answer, ends the
  // program at once with exit code 0. A failure while it is shown goes to
  // stderr only.
  void ShowException(const std::string& message);
  // The dialog's text for a failure's message.
  static std::string ErrorText(std::string message);

private:
  void AdoptMainForm(std::unique_ptr<TForm> form);

  std::unique_ptr<TForm> main_form_;
  bool terminated_ = false;
  bool in_main_loop_ = false;
  bool showing_error_ = false;
};

extern TApplication* const Application;

template <class T> void TApplication::CreateForm(T*& reference) {
  g_return_if_fail(main_form_ == nullptr);
  // Storage apart from construction: whatever runs while the form is built
  // reaches it through `reference` (Form1), which must be set before the
  // form's construction begins.
  void* storage = ::operator new(sizeof(T));
  reference = static_cast<T*>(storage);
  T* form = nullptr;
  try {
    form = ::new (storage) T(this);
  } catch (...) {
    reference = nullptr;
    ::operator delete(storage);
    ReportException(std::current_exception());
    return;
  }
  AdoptMainForm(std::unique_ptr<TForm>(form));
  try {
    form->DoCreate();
  } catch (...) {
    ReportException(std::current_exception()); // the form stays: after OK it is shown
  }
}

} // namespace platform
