/*
 * Starts the program: initializes the shared application object, creates its form, then runs it,
 * exiting with 0 once Run returns.
 */
#include "platform/widgets/application.h"
#include "unit1.h"

int main() {
  platform::Application->Initialize();
  platform::Application->CreateForm(Form1);
  platform::Application->Run();
  return 0;
}
