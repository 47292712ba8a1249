#pragma once
// What the connectors' enqueue, start and verify commands repeat (user-interface thread).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "publishing/connector_table.h"

class PublishThreadBase;
class QTreeWidget;
class TForm_Status;

// A portal's writer of one main-list row's status text.
using ListRowWriter = std::function<void(int row, const std::string& ad_id, const std::string& text)>;

// A new job of the portal for one row of the request: tag, ad, list row, delay, publish or
// update, and whether the photos go.
PublishJob NewPublishJob(const std::string& tag, const TMyItem& item, const EnqueueRequest& request);

// The end of a start routine: the thread takes the job's ad, row, remote id, kind and photos
// flag, and a publication panel
// (ShowPublishPanel with caption), joins RunningPublishers and starts.
void StartOnPublishPanel(const TPubblicaAnnuncioPortale& job, const std::shared_ptr<PublishThreadBase>& thread,
                         const std::string& tag, const std::string& caption);

// A whole start routine: the job out of the queue, the portal's thread from make (its own
// fields filled), then StartOnPublishPanel. A failure is logged as "<log_name>, avvio della
// pubblicazione dell'annuncio <id> : <reason>".
void StartPublishThread(const PublishJob& job, const std::string& tag, const std::string& caption,
                        const std::string& log_name, const std::function<std::shared_ptr<PublishThreadBase>()>& make);

// A verify-all command: every row of the main list that is not ready for publication shows
// "Verifica in corso..." through the portal's row writer.
void ShowListRowsVerifying(const ListRowWriter& write);

// The start of a verify-all command: the question ("Conferma", Sì/No) unless silent, then the
// portal's operation panel "Operazione : Verifica tutti gli annunci" shown among the status
// forms and, unless silent, the list rows marked (ShowListRowsVerifying). nullptr when the
// user answered No.
TForm_Status* OpenVerifyAllPanel(bool silent, const std::string& tag, const std::string& question,
                                 const ListRowWriter& write);

// A delete command's DeleteQueue, made anew: each checked ad whose status row in table (the
// program's own name) has an id and a remote id (adid) becomes an entry (Row, LocalId = the
// row's id, RemoteId, AdId). An ad excluded from publication is left out, with "Annuncio
// escluso dall'eliminazione." on its row when lista is the main list; with
// locked_only_on_main_list it is left out only from the main list. A row that cannot be read
// is logged as "<log_name>, annuncio <id> : <reason>".
void FillDeleteQueue(QTreeWidget* lista, const std::vector<TMyItem>& checked, const char* table,
                     bool locked_only_on_main_list, const std::string& log_name);
