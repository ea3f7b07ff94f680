/*
 * Tears owned components down by popping, since a vector's own destructor promises no order.
 */
#include "platform/core/component.h"

namespace platform {

TComponent::TComponent(TComponent*) {}

TComponent::~TComponent() { DestroyComponents(); }

void TComponent::DestroyComponents() {
  while (!owned_.empty()) owned_.pop_back();
}

} // namespace platform
