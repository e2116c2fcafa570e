/*
 * Shows a blurred version of a texture in place of the plain image, either at once or after a
 * fade. SetTexture drives it: DrawTexture makes the blurred texture, and ShowBlurred swaps the two
 * images, directly or when the fade ends. The blur material is one static object that all
 * instances use, created on demand and destroyed in OnDisable.
 */
#include "ui/widgets/BlurImage.h"

#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Image.h"
#include "ui/widgets/BlurPasses.h"
#include "ui/widgets/Tweener.h"

namespace ui {
namespace {

std::shared_ptr<engine::Material>& Shared() {
    static std::shared_ptr<engine::Material> material;
    return material;
}

void Show(const std::shared_ptr<engine::RawImage>& image, bool show) {
    if (engine::IsNullOrDestroyed(image)) return;
    if (const auto object = image->gameObject()) object->SetActive(show);
}

}  // namespace

const std::shared_ptr<engine::Material>& BlurImage::SharedMaterial() { return Shared(); }

// Null means there was nothing to blur, and SetTexture then falls back to the plain image. The
// material is made with the blurShader of whichever instance first finds the slot empty.
std::shared_ptr<engine::Texture2D> BlurImage::DrawTexture(const std::shared_ptr<engine::Texture2D>& texture) {
    if (engine::IsNullOrDestroyed(texture) || texture->empty()) return nullptr;
    auto& material = Shared();
    if (engine::IsNullOrDestroyed(material)) material = engine::Material::Create(blurShader);
    return BlurDown(*texture, rate, iterations, blurSpread, material.get());
}

void BlurImage::SetTexture(const std::shared_ptr<engine::Texture2D>& texture, bool doColor) {
    mTexture = texture;
    const auto blurred = DrawTexture(texture);
    if (!blurred) {
        if (const auto cd = rawimageCD.lock(); !engine::IsNullOrDestroyed(cd)) {
            // Drops the old blurred texture too, so the hidden image does not keep it alive.
            cd->texture = nullptr;
            Show(cd, false);
        }
        Show(rawimage.lock(), true);
        return;
    }
    const auto fadeTemplate = rimgForFade.lock();
    if (!doColor || engine::IsNullOrDestroyed(fadeTemplate) || !fadeTemplate->gameObject()) {
        ShowBlurred(blurred);
        return;
    }
    const auto templateObject = fadeTemplate->gameObject();
    // The fade runs on a copy under the same parent, leaving the template unchanged for the next
    // call.
    const auto copy = engine::Instantiate(templateObject, templateObject->transform()->parent());
    const auto image = copy ? copy->GetComponent<engine::RawImage>() : nullptr;
    if (!image) {
        ShowBlurred(blurred);
        return;
    }
    image->texture = blurred;
    // Alpha goes to zero before the copy is activated, so it cannot flash at full strength.
    image->color.a = 0;
    copy->SetActive(true);
    // Weak references let the component or the copy go away during the fade; the callback checks
    // both. The blurred texture is held strongly, so it lasts until then.
    const std::weak_ptr<BlurImage> self = std::static_pointer_cast<BlurImage>(shared_from_this());
    const std::weak_ptr<engine::SceneObject> weakCopy = copy;
    Tweener::Of(copy)->FadeTo(image, 1.0f, kFadeSeconds, [self, weakCopy, blurred] {
        // The final image appears before the copy is removed, so the blur does not drop out
        // between them.
        if (const auto blur = self.lock(); !engine::IsNullOrDestroyed(blur)) blur->ShowBlurred(blurred);
        if (const auto c = weakCopy.lock(); !engine::IsNullOrDestroyed(c)) {
            c->SetActive(false);
            engine::Object::Destroy(c);
        }
    });
}

void BlurImage::ShowBlurred(const std::shared_ptr<engine::Texture2D>& blurred) {
    if (const auto cd = rawimageCD.lock(); !engine::IsNullOrDestroyed(cd)) {
        cd->texture = blurred;
        Show(cd, true);
    }
    Show(rawimage.lock(), false);
}

// Disabling one instance empties the slot for all of them; the next DrawTexture creates a new
// material.
void BlurImage::OnDisable() {
    if (auto& material = Shared()) {
        engine::Object::Destroy(material);
        material.reset();
    }
}

}  // namespace ui
