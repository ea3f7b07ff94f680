// The replacement of invalid UTF-8: the output is always valid UTF-8 and
// holds no NUL (the toolkit would end the text there); valid text without
// NUL comes out unchanged; what is valid at the start is kept as it was.
#include <glib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/widgets/label.h"

namespace {

// Valid UTF-8 with no NUL, by GLib's rules.
bool Valid(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string output = platform::ValidUtf8(input);

  FUZZ_CHECK(Valid(output));
  FUZZ_CHECK(output.find('\0') == std::string::npos);
  if (Valid(input)) FUZZ_CHECK(output == input);

  const gchar* valid_end = nullptr;
  g_utf8_validate(input.data(), static_cast<gssize>(input.size()), &valid_end);
  const std::string_view prefix =
      input.substr(0, static_cast<std::size_t>(valid_end - input.data()));
  FUZZ_CHECK(std::string_view(output).substr(0, prefix.size()) == prefix);
  // Each bad byte becomes one three-byte U+FFFD, so nothing shrinks.
  FUZZ_CHECK(output.size() >= input.size());
  FUZZ_CHECK(platform::ValidUtf8(output) == output);
  return 0;
}
