#pragma once
// Alternative titles of an ad: the variant generator and the checks of a typed title.
#include <string>
#include <string_view>
#include <vector>

// Variants of the base title that keep its first `fixed_words` words and shuffle the others:
// up to `wanted` distinct candidates from at most 1000 attempts. Empty when the title has
// `fixed_words` words or fewer.
std::vector<std::string> GeneraNuoviTitoli(int fixed_words, int wanted, const std::string& base_title);
// Drops the candidates already used (the title of an unsold ad or any alternative title,
// any letter case). Takes DatabaseLock.
void RemoveUsedTitles(std::vector<std::string>& candidates);
// True when the title is an unsold ad's title or another alternative title (any letter case);
// editing_row_id is the table_multititolo row being edited ("??" or "" for a new title).
bool IsAlternativeTitleUsed(const std::string& title, const std::string& editing_row_id);
// Double blanks become one (one pass), then one leading and one trailing blank go.
std::string CleanAlternativeTitle(const std::string& title);
// The characters allowed in an alternative title (UTF-8 text).
bool IsAlternativeTitleCharAllowed(char32_t c);
bool AlternativeTitleTextAllowed(std::string_view utf8);
