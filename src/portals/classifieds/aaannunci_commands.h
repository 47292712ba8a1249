#pragma once
// AAAnnunci's commands: the account check, verify all, delete and the publishing start.
#include "publishing/connector_table.h"

class QTreeWidget;

// E-mail, password and name are set; otherwise, unless silent, the warning and the options
// dialog on the AAAnnunci account page.
bool AAAnnunciCheckAccount(bool silent);
// Every ticked row's Status begins with "Attivo" (true without check boxes).
bool AAAnnunciAllCheckedActive(const QTreeWidget* view);
// The verify command; true when the run was started.
bool AAAnnunciVerifyAll(bool silent);
// The delete command for the checked rows of the view.
void AAAnnunciDeleteSelected(int count, bool silent, QTreeWidget* view);
// Starts TPubblicaAnnuncioAAAnnunci for a job: the job's ExtraParams are the ad's form-field
// lines, its Body the ad text. No command queues AAAnnunci jobs.
void AAAnnunciStartPublishJob(PublishJob job);
