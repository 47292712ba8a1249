#pragma once
// table_opzioni values kept through EncipherHex with the option key (eBay tokens, texts).
#include <string>

std::string ReadCipheredOption(const std::string& name);
void WriteCipheredOption(const std::string& name, const std::string& value);
