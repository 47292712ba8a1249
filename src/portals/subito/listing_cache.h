#pragma once
// SubitoListingCache (publishing/listing_cache.h): the last Subito listing text read by a
// Subito verify or matching run, shared with the MultigestionaleMotori verify, which takes
// page, views and messages from it. An ad's entry runs from "label":"Ref.","values":[{"key":"<id>
// to "edit_url" and holds "views":, "position":, "messages":, list:, ad: and "display":".
// The verify-all command, before it starts a MultigestionaleMotori verify with Subito
// details, empties it (Reset).
#include "publishing/listing_cache.h"

using TSubitoListingCache = TListingCache;
