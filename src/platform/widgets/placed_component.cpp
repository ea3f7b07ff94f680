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
  if (bounds == bounds_ && !Displaced()) return;
  const bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
  bounds_ = bounds;
  ApplyBounds(resized);
}

} // namespace platform
