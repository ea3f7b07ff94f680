// Bytes held by whoever still looks at them.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

namespace platform {

// A view that keeps its bytes alive: a line handed from the phrase list to
// the label is neither copied nor lost when the list goes first. Used as a
// std::string_view everywhere else.
class SharedText : public std::string_view {
public:
  SharedText() = default;
  SharedText(std::shared_ptr<const void> owner, std::string_view text)
      : std::string_view(text), owner_(std::move(owner)) {}
  // Bytes of its own, for text that nobody else holds.
  static SharedText Copy(std::string_view text);

  // The very same bytes, not merely equal ones: costs nothing, however long.
  bool SameAs(const SharedText& other) const {
    return data() == other.data() && size() == other.size();
  }

private:
  std::shared_ptr<const void> owner_;
};

inline SharedText SharedText::Copy(std::string_view text) {
  if (text.empty()) return {};
  auto bytes = std::make_shared_for_overwrite<char[]>(text.size());
  text.copy(bytes.get(), text.size());
  const std::string_view view(bytes.get(), text.size());
  return {std::move(bytes), view};
}

} // namespace platform
