/*
 * Defines the defaulted constructors and destructors of the two clipping components.
 */
#include "platform/engine/ui/Mask.h"

namespace engine {

RectMask2D::RectMask2D() = default;
RectMask2D::~RectMask2D() = default;

Mask::Mask() = default;
Mask::~Mask() = default;

}  // namespace engine
