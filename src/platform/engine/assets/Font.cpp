/*
 * Reads a font's face from its bytes on the first request and remembers the outcome, so a failed
 * read is logged once and not tried again.
 */
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/text/FontFace.h"

namespace engine {

std::shared_ptr<text::FontFace> Font::face() const {
    if (faceRead_) return face_;
    faceRead_ = true;
    auto read = text::FontFace::FromBytes(data_);
    if (read) {
        face_ = *read;
    } else {
        Console::LogWarning("font " + name() + ": " + read.error().message);
    }
    return face_;
}

void Font::OnDestroyObject() {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(data_);
    face_.reset();
}

}  // namespace engine
