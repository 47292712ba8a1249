#pragma once
// table_opzioni values kept through EncipherHex with the option key (eBay tokens, texts).
#include <string>

std::string ReadCipheredOption(const std::string& name);
// False when the database refused the write (the old value is then kept).
bool WriteCipheredOption(const std::string& name, const std::string& value);
