#pragma once
// The language components in the component registry. UILayoutLanguage's layouts travel as a list
// of records with LayoutData's members.
namespace ui {

// Registers UITextLanguage, UIImageLanguage and UILayoutLanguage (once).
void RegisterLanguageComponents();

}  // namespace ui
