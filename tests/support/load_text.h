// A string list filled from text in memory, through the load the program
// uses for its phrase file.
#pragma once

#include <string_view>

#include "platform/text/string_list.h"
#include "support/temp_dir.h"

namespace harness {

// Replaces the lines of `list` with those of `text`.
inline void LoadText(platform::TStringList& list, std::string_view text) {
  const TempDir dir("orvalen-lines");
  list.LoadFromFile(dir.Write("lines.txt", text).string());
}

} // namespace harness
