/*
 * Holds the steps that the portals' publish, verify-all and delete commands share. A publication
 * goes from NewPublishJob to StartPublishThread, which takes the job off the queue, has its thread
 * made and hands both to StartOnPublishPanel. The remaining functions open a verification panel
 * and mark the list rows, or refill the global DeleteQueue.
 */
#include "publishing/job_commands.h"

#include <QTreeWidget>

#include <exception>

#include "core/database.h"
#include "core/log.h"
#include "core/lookups.h"
#include "publishing/ad_status.h"
#include "platform/dialogs.h"
#include "publishing/connector_commands.h"
#include "publishing/form_status.h"
#include "publishing/form_upload.h"
#include "publishing/publish_queue.h"
#include "publishing/publish_thread.h"
#include "publishing/services.h"

PublishJob NewPublishJob(const std::string& tag, const TMyItem& item, const EnqueueRequest& request) {
  auto job = std::make_shared<TPubblicaAnnuncioPortale>();
  job->PortalTag = tag;
  job->AdId = item.AdId;
  job->ListRow = item.Row;
  job->DelaySeconds = request.DelaySeconds;
  job->IsUpdate = request.IsUpdate;
  job->WithPhotos = request.WithPhotos;
  return job;
}

void StartOnPublishPanel(const TPubblicaAnnuncioPortale& job, const std::shared_ptr<PublishThreadBase>& thread,
                         const std::string& tag, const std::string& caption) {
  thread->PortalTag = tag;
  thread->ListRow = job.ListRow;
  thread->AdId = job.AdId;
  thread->RemoteId = job.RemoteId;
  thread->IsUpdate = job.IsUpdate;
  thread->WithPhotos = job.WithPhotos;
  TForm_Upload* panel = ShowPublishPanel(job, tag, caption);
  thread->Panel = panel;
  // The thread gets its own share of the flags, so a cancel stays readable after the panel is
  // deleted. All these fields are set before Start, because the thread may read them at once.
  thread->PanelFlags = panel->Flags;
  AddRunningPublisher(thread);
  thread->Start();
}

void StartPublishThread(const PublishJob& job, const std::string& tag, const std::string& caption,
                        const std::string& log_name, const std::function<std::shared_ptr<PublishThreadBase>()>& make) {
  if (job == nullptr) return;
  try {
    // The job leaves the queue first, and a failure below does not put it back. job is still read
    // afterwards, so the caller's pointer must not be the queue's own element.
    RemoveFromPublishQueue(job.get());
    StartOnPublishPanel(*job, make(), tag, caption);
  } catch (const std::exception& e) {
    AddLog(log_name + ", avvio della pubblicazione dell'annuncio " + job->AdId + " : " + e.what());
  }
}

void ShowListRowsVerifying(const ListRowWriter& write) {
  if (!MainWindowService().Lista) return;
  QTreeWidget* lista = MainWindowService().Lista();
  if (lista == nullptr) return;
  for (int row = 0; row < lista->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = lista->topLevelItem(row);
    // Rows are told apart by the displayed text, so this test depends on AdStatus::Ready being
    // written unchanged to the column.
    if (item->text(kListStatusColumn) != QString::fromUtf8(AdStatus::Ready))
      write(row, item->text(kListAdIdColumn).toStdString(), AdStatus::Verifying);
  }
}

TForm_Status* OpenVerifyAllPanel(bool silent, const std::string& tag, const std::string& question,
                                 const ListRowWriter& write) {
  // The question comes before anything else, so a No leaves no panel and no changed row.
  if (!silent && platform::Message("Conferma", question, platform::Icon::Question, platform::Buttons::YesNo) !=
                     platform::Answer::Yes)
    return nullptr;
  TForm_Status* panel = NewPortalStatusPanel(tag, "Operazione : Verifica tutti gli annunci");
  panel->show();
  AddStatusForm(panel);
  if (!silent) ShowListRowsVerifying(write);
  return panel;
}

void FillDeleteQueue(QTreeWidget* lista, const std::vector<TMyItem>& checked, const char* table,
                     bool locked_only_on_main_list, const std::string& log_name) {
  const bool main_list = lista != nullptr && lista->objectName() == "Lista";
  DeleteQueue.clear();
  for (const TMyItem& item : checked) {
    // The try is inside the loop: an ad that fails is logged and the next ones can still enter the
    // queue.
    try {
      // A locked ad is left out on the main list in any case, on another list only when
      // locked_only_on_main_list is false, and there without a text on the row.
      if ((main_list || !locked_only_on_main_list) && IsAdLocked(item.AdId)) {
        if (main_list)
          if (QTreeWidgetItem* row = lista->topLevelItem(item.Row))
            row->setText(kListStatusColumn, QString::fromUtf8("Annuncio escluso dall'eliminazione."));
        continue;
      }
      ResultTable row =
          Database->Query(std::string("SELECT id, adid FROM ") + table + " WHERE idannuncio = ? LIMIT 1", {item.AdId});
      if (row.RowCount() == 0 || row.Field(0, "id").empty() || row.Field(0, "adid").empty()) continue;
      TMyItem entry;
      entry.Row = item.Row;
      entry.LocalId = row.Field(0, "id");
      entry.RemoteId = row.Field(0, "adid");
      entry.AdId = item.AdId;
      DeleteQueue.push_back(entry);
    } catch (const std::exception& e) {
      AddLog(log_name + ", annuncio " + item.AdId + " : " + e.what());
    }
  }
}
