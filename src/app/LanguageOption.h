#pragma once
// The language a run starts in (zorv run --language, zorv demo --language): a language code as
// the content's tables are named by ("de" for Data/Language_de), given to the resource manager's
// Language before the boot. Only letters, with an optional region of letters or digits after "_"
// or "-" ("pt_BR", "zh-Hant"), since the code becomes part of file and asset names.
#include <string>
#include <string_view>

bool IsLanguageCode(std::string_view code);
// The CLI check of --language: empty when the code is one, else why not.
std::string CheckLanguageCode(const std::string& code);
