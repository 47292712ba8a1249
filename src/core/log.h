#pragma once
// The program's log: lines in memory, each "<date time> : <text>", saved whole to log.txt.
#include <string>
#include <vector>

// Appends a line (only when shorter than 10000 characters) and saves log.txt in the data folder.
void AddLog(const std::string& text);
// A copy of the lines logged so far.
std::vector<std::string> LogLines();
void ClearLog();
