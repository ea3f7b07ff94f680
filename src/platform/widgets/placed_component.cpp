#include "platform/widgets/placed_component.h"

#include <algorithm>

#include "platform/display/backend.h"

namespace platform {

Bounds TPlacedComponent::ToolkitBounds() const {
  return ToToolkitPixels(bounds_, display::Chosen().Scale());
}

void TPlacedComponent::SetBounds(Bounds bounds) {
  bounds.width = std::max(bounds.width, 0);
  bounds.height = std::max(bounds.height, 0);
  const Bounds old = bounds_;
  bounds_ = bounds;
  ApplyBounds(old);
}

} // namespace platform
