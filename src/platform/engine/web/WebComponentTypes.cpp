/*
 * Describes the web view to the component registry by handing the caller's `add` a type name and
 * an info record, which reaches three of the view's public fields through member pointers.
 */
#include "platform/engine/web/WebComponentTypes.h"

#include "platform/engine/web/WebView.h"

namespace engine {

void AddWebComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add) {
    using Field = ComponentRegistry::Field;
    add("WebView", ComponentRegistry::InfoOf<WebView>({
                       Field::Member("backgroundColor", &WebView::backgroundColor),
                       Field::Member("backButtonEnabled", &WebView::backButtonEnabled),
                       Field::Member("zoomEnabled", &WebView::zoomEnabled),
                   }));
}

}  // namespace engine
