#pragma once
// The two tyre JSON feed profiles: the fixed-layout one and the one filled from the title and
// description templates.
#include <string>
#include <string_view>

#include "exchange/import_profiles.h"

// Items of each feed: objects with a "titolo" (fixed layout) or an "id" (template).
int CountTyresJsonItems(std::string_view text);
int CountTyresTemplateItems(std::string_view text);
// The placeholders (%MARCA% ...) of a template filled from one item, letter case ignored.
std::string FillTyreTemplate(std::string_view templ, const std::string& item_json);

ImportReport ImportTyresJson(const std::string& source, const ImportInputs& inputs, const ImportEnvironment& env);
ImportReport ImportTyresTemplateJson(const std::string& source, const ImportInputs& inputs,
                                     const ImportEnvironment& env);
