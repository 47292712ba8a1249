#pragma once
// The multi-publisher's commands: settings check, publish (enqueue and start), verify and delete.
#include <memory>
#include <string>
#include <vector>

#include "publishing/connector_table.h"

class QTreeWidget;

extern const char* const kMultipubblicatoreMissingDataText;

// The company details and the account are complete; otherwise the warning and the options
// dialog on the page to fill in (the company page only when not silent).
bool MultipubblicatoreCheckSettings(bool silent);
void MultipubblicatoreEnqueueAds(const EnqueueRequest& request);
void MultipubblicatoreStartPublishJob(PublishJob job);
bool MultipubblicatoreVerifyAll(bool silent);
// Every ticked row's Status begins with "Attivo" (true without check boxes).
bool MultipubblicatoreAllCheckedActive(const QTreeWidget* list);
void MultipubblicatoreDeleteSelected(int checked_count, bool silent, QTreeWidget* list);
// The send dialog's rows and its call.
std::vector<SendTarget> MultipubblicatoreSendTargets();
void MultipubblicatoreSendFromDialog(const std::vector<TMyItem>& items, const std::vector<std::string>& keys);
