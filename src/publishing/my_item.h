#pragma once
// TMyItem, the checked row handed to a command, lives with the core's list helpers.
#include "core/lookups.h"
