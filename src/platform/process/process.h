// Process launcher: starts a program from a command line and forgets it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/failure.h"

namespace platform {

class EProcess : public Exception {
public:
  using Exception::Exception;
};

class TProcess : public TComponent {
public:
  explicit TProcess(TComponent* owner);

  void SetCommandLine(std::string value) { command_line_ = std::move(value); }

  // Splits the command line, locates the program through PATH and starts it
  // without waiting. Throws EProcess when the program is not found or no
  // process could be created; a located file that cannot be run is not
  // reported (the child ends with status 127). The child gets the signal
  // mask and the ignored signals the program was started with, every other
  // signal at its default, and no descriptor but the standard three.
  // Finished children are reaped by the GLib main loop, however many run:
  // the program holds no descriptor per child. The first call installs a
  // process-wide SIGCHLD handler, which passes the signal on to the handler
  // it replaced; EProcess when it cannot.
  void Execute();

private:
  std::string command_line_;
};

// Words of a command line: blanks (space, tab) separate, quoted stretches
// keep blanks, a word wrapped in one kind of quote loses that pair, empty
// words drop.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// The first candidate "entry/name" that exists, trying the colon-separated
// entries of `path_list` in order; empty entries are skipped, and so is every
// entry for an empty name.
std::optional<std::string> FindInPath(std::string_view name, std::string_view path_list);

} // namespace platform
