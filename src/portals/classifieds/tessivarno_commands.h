#pragma once
// Tessivarno's commands: the account check, verify all and delete.
#include <string>
#include <vector>

#include "publishing/connector_table.h"

class QTreeWidget;

// E-mail and password are set and the shop is registered; otherwise, unless silent, the
// warning and the options dialog on the Tessivarno account page.
bool TessivarnoCheckAccount(bool silent);
// Every ticked row's Status begins with "Attivo" (true without check boxes).
bool TessivarnoAllCheckedActive(const QTreeWidget* list);
void TessivarnoEnqueueAds(const EnqueueRequest& request);
void TessivarnoStartPublishJob(PublishJob job);
bool TessivarnoVerifyAll(const VerifyRequest& request);
void TessivarnoDeleteSelected(const DeleteRequest& request);
