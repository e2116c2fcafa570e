/*
 * Rolls an integer on a text and pops the object's scale with it. SetNumber moves the target,
 * starts the pop through the tweener and replaces the running count; Count then advances mNumber
 * over time and Show writes it out. Because mNumber holds the value on display, a new count starts
 * from wherever the last one stood.
 */
#include "ui/widgets/UINumberEffect.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/engine/core/Time.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Text.h"
#include "ui/widgets/Tweener.h"

namespace ui {
namespace {

// std::from_chars takes neither leading spaces nor a plus sign, so both are stepped over first.
// Text after the digits is ignored, so " +12/30" gives 12; a value too large for int gives 0.
int ParseNumber(const std::string& text) {
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && *begin == ' ') ++begin;
    if (begin < end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() ? value : 0;
}

}  // namespace

// The sign is put back after the padding and is not counted as a digit: -7 with 3 digits becomes
// "007", then "-007".
std::string UINumberEffect::Format(int64_t number, int digits) {
    std::string text = std::to_string(number < 0 ? -number : number);
    if (digits > 0 && text.size() < static_cast<size_t>(digits)) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return number < 0 ? "-" + text : text;
}

void UINumberEffect::Awake() {
    const auto object = gameObject();
    if (const auto text = object ? object->GetComponent<engine::Text>() : nullptr) {
        mText = text;
        mNumberFrom = mNumberTo = mNumber = ParseNumber(text->text);
    }
    if (object) mNormalScale = object->transform()->localScale();
}

void UINumberEffect::SetNumber(int number) {
    // The comparison is with the target, not the shown value, so repeating a target during its
    // count does not restart it.
    if (number == mNumberTo) return;
    mNumberFrom = mNumber;
    mNumberTo = number;
    const auto object = gameObject();
    if (!object) return;
    if (_scale > 0) {
        const auto tweener = Tweener::Of(object);
        if (_specialEffect) {
            const engine::Vector3 rest = mNormalScale;
            const std::weak_ptr<Tweener> weak = tweener;
            tweener->ScaleTo(object->transform()->localScale() * _scale, kPopSeconds, [weak, rest] {
                if (const auto t = weak.lock()) t->ScaleTo(rest, kReturnSeconds);
            });
        } else {
            tweener->Kill();
            tweener->ScaleTo(mNormalScale * _scale, kPopSeconds);
        }
    }
    // Two counts running together would both write mNumber, so the old one ends first.
    StopRoutine(count_);
    count_ = {};
    counting_ = false;
    if (object->activeInHierarchy()) count_ = StartRoutine(Count());
}

void UINumberEffect::Stop(int number) {
    Tweener::KillAll(gameObject());
    StopRoutine(count_);
    count_ = {};
    counting_ = false;
    mNumberFrom = mNumberTo = mNumber = number;
    Show();
}

// From 100 to 200 in 0.5 s, the value at 0.25 s is 0.25 * 100 / 0.5 + 100 = 150. An _effectTime of
// 0 or less skips the loop, and the division with it, and goes straight to the target.
engine::Routine UINumberEffect::Count() {
    counting_ = true;
    const double t0 = engine::Time::time();
    for (double elapsed = 0; elapsed < _effectTime; elapsed = engine::Time::time() - t0) {
        const double value = elapsed * (static_cast<double>(mNumberTo) - mNumberFrom) / _effectTime + mNumberFrom;
        mNumber = static_cast<int>(std::trunc(value));
        Show();
        if (_stepTime < 0) co_await engine::NextFrame{};
        else co_await engine::WaitForSeconds{kStepSeconds};
    }
    mNumber = mNumberTo;
    Show();
    counting_ = false;
    if (_scale > 0 && !_specialEffect)
        if (const auto tweener = Tweener::Of(gameObject())) tweener->ScaleTo(mNormalScale, kReturnSeconds);
}

void UINumberEffect::Show() {
    if (const auto text = mText.lock(); !engine::IsNullOrDestroyed(text)) text->text = Format(mNumber, _nuberLength);
}

}  // namespace ui
