/*
 * Fills the component registry with the UI types by handing each one, under its name, to a
 * callback the caller supplies. Each description pairs field names with the members or accessors
 * of the C++ class, so code that works by name can read and write real components. Fields with a
 * setter go through it, while plain members are written directly, which is the choice to get right
 * when adding a field. Nothing is kept here: the function builds its descriptions, passes them on
 * and returns.
 */
#include "platform/engine/ui/UiComponentTypes.h"

#include <vector>

#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/LogViewer.h"
#include "platform/engine/ui/Mask.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/assets/Sprite.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/assets/TextAsset.h"
#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/ui/Toggle.h"

namespace engine {
namespace {

using Field = ComponentRegistry::Field;

}  // namespace

// The order of the calls matters: Graphic goes in before Image, RawImage and Text, which name it
// as their base. "Transform" and "Behaviour" are also named as bases but not added here, so they
// have to come from another registration. The name strings are what callers match on, so renaming
// one changes what they must ask for.
void AddUiComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    // Offsets come after the size and position they are made of, so that a template giving both
    // ends with its offsets; the pivot comes first, since offsets depend on it.
    add("RectTransform",
        ComponentRegistry::InfoOf<RectTransform>(
            {
                Field::Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot),
                Field::Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin),
                Field::Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax),
                Field::Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta),
                Field::Property("anchoredPosition", &RectTransform::anchoredPosition,
                                &RectTransform::SetAnchoredPosition),
                Field::Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin),
                Field::Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax),
            },
            "Transform"));
    // The two numbers after an enum member are the lowest and highest value it is registered with,
    // here 0 to 2 for three modes. A value added to the enum needs the upper number raised too.
    add("Canvas", ComponentRegistry::InfoOf<Canvas>({
                      Field::Enum("renderMode", &Canvas::renderMode, 0, 2),
                      Field::Member("sortingOrder", &Canvas::sortingOrder),
                      Field::Member("overrideSorting", &Canvas::overrideSorting),
                      Field::Property("scaleFactor", &Canvas::scaleFactor, &Canvas::SetScaleFactor),
                  }));
    add("CanvasGroup", ComponentRegistry::InfoOf<CanvasGroup>({
                           Field::Property("alpha", &CanvasGroup::alpha, &CanvasGroup::SetAlpha),
                           Field::Member("interactable", &CanvasGroup::interactable),
                           Field::Member("blocksRaycasts", &CanvasGroup::blocksRaycasts),
                           Field::Member("ignoreParentGroups", &CanvasGroup::ignoreParentGroups),
                       }));
    // Image, RawImage and Text name this type as their base and so leave color, material and
    // raycastTarget out of their own lists.
    add("Graphic", ComponentRegistry::InfoOf<Graphic>({
                       Field::Member("color", &Graphic::color),
                       Field::Member("material", &Graphic::material),
                       Field::Member("raycastTarget", &Graphic::raycastTarget),
                   }));
    // fillAmount is registered through SetFillAmount, so a write by name takes the same path as a
    // call from C++; sprite and preserveAspect are assigned with no setter run.
    add("Image", ComponentRegistry::InfoOf<Image>(
                     {
                         Field::Member("sprite", &Image::sprite),
                         Field::Enum("type", &Image::type, 0, 3),
                         Field::Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount),
                         Field::Member("preserveAspect", &Image::preserveAspect),
                     },
                     "Graphic"));
    add("LogViewer", ComponentRegistry::InfoOf<LogViewer>({Field::Member("maxLines", &LogViewer::maxLines),
                                                           Field::Member("fontPixels", &LogViewer::fontPixels)},
                                                          "Behaviour"));
    add("Mask", ComponentRegistry::InfoOf<Mask>({Field::Member("showMaskGraphic", &Mask::showMaskGraphic)}, "Behaviour"));
    // It has no fields of its own to set, yet it is added so that the type can be found by name.
    add("RectMask2D", ComponentRegistry::InfoOf<RectMask2D>({}, "Behaviour"));
    add("ScrollRect", ComponentRegistry::InfoOf<ScrollRect>({Field::Member("content", &ScrollRect::content)}, "Behaviour"));
    // Writing isOn by name runs SetIsOn, so listeners are told when the value changes. A new
    // Toggle starts on: writing true to it tells nobody, writing false tells those already added.
    add("Toggle", ComponentRegistry::InfoOf<Toggle>({Field::Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)}, "Behaviour"));
    add("InputField", ComponentRegistry::InfoOf<InputField>({Field::Member("text", &InputField::text)}, "Behaviour"));
    add("RawImage", ComponentRegistry::InfoOf<RawImage>({Field::Member("texture", &RawImage::texture)}, "Graphic"));
    // alignment runs from 0 to 8, nine values, and the two overflow settings have two values each.
    // Only fontSize has a setter to go through here.
    add("Text", ComponentRegistry::InfoOf<Text>(
                    {
                        Field::Member("text", &Text::text),
                        Field::Member("font", &Text::font),
                        Field::Property("fontSize", &Text::fontSize, &Text::SetFontSize),
                        Field::Enum("fontStyle", &Text::fontStyle, 0, 3),
                        Field::Enum("alignment", &Text::alignment, 0, 8),
                        Field::Member("lineSpacing", &Text::lineSpacing),
                        Field::Member("supportRichText", &Text::supportRichText),
                        Field::Member("resizeTextForBestFit", &Text::resizeTextForBestFit),
                        Field::Enum("horizontalOverflow", &Text::horizontalOverflow, 0, 1),
                        Field::Enum("verticalOverflow", &Text::verticalOverflow, 0, 1),
                    },
                    "Graphic"));
}

}  // namespace engine
