#pragma once
// Texts the classified connectors build alike.
#include <string>
#include <vector>

#include "platform/http_client.h"

// "name=value" lines as form fields (a line without "=" is a name with an empty value).
platform::HeaderList FormFieldsFromLines(const std::vector<std::string>& lines);
// prefix + "dd/mm hh.mm" of now: "Eliminato 03/04 10.15".
std::string StampedStatus(const std::string& prefix);
// Adds "<now> : <text>" to the log; a text over 9999 characters only with StoreLogOversize.
void LogPortalAnswer(const std::string& text);
