#pragma once
// The waiting jobs of PublishQueue as rows of the queue tab: portal, ad and start time. The
// queue refreshes it whenever a job is added, taken or counted down.
class QTreeWidget;

// The main window's list of waiting jobs (columns "Portale", "Annuncio", "Partenza"); null
// detaches it.
void SetQueueView(QTreeWidget* view);
QTreeWidget* QueueView();
// Rebuilds the rows from PublishQueue; hidden while no job waits. User-interface thread.
void RefreshQueueView();
