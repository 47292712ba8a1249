/*
 * Keeps one database row per portal and ad while a new publication runs, so that a program end in
 * the middle leaves a trace. The publish thread writes and drops the mark, the start-up turns
 * leftover marks into status rows, and the queue checks the mark before it starts the ad again.
 * They share only table_pubblicazioni_in_corso; database errors go to the log, not to the caller.
 */
#include "publishing/publication_marks.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "core/database.h"
#include "core/log.h"
#include "platform/ui_thread.h"
#include "publishing/ad_status.h"
#include "publishing/connector_table.h"

bool MarkPublicationUnderWay(const std::string& tag, const std::string& ad_id) {
  try {
    // The delete comes first so that a repeated mark replaces the old row and renews its start
    // time instead of adding a second one.
    RunInTransaction(*Database, [&] {
      Database->Execute("DELETE FROM table_pubblicazioni_in_corso WHERE portale = ? AND idannuncio = ?", {tag, ad_id});
      Database->Execute(
          "INSERT INTO table_pubblicazioni_in_corso (portale, idannuncio, inizio) VALUES (?, ?, datetime('now'))",
          {tag, ad_id});
    });
    return true;
  } catch (const std::exception& e) {
    AddLog("Pubblicazione su " + tag + " dell'annuncio " + ad_id + " : stato non salvato : " + e.what());
    return false;
  }
}

void ClearPublicationMark(const std::string& tag, const std::string& ad_id) {
  try {
    RunInTransaction(*Database, [&] {
      Database->Execute("DELETE FROM table_pubblicazioni_in_corso WHERE portale = ? AND idannuncio = ?", {tag, ad_id});
    });
  } catch (const std::exception& e) {
    AddLog("Pubblicazione su " + tag + " dell'annuncio " + ad_id + " : stato non aggiornato : " + e.what());
  }
}

bool PublicationMarked(const std::string& tag, const std::string& ad_id) {
  if (!Database) return false;
  try {
    return Database
               ->Query("SELECT 1 FROM table_pubblicazioni_in_corso WHERE portale = ? AND idannuncio = ? LIMIT 1",
                       {tag, ad_id})
               .RowCount() > 0;
  } catch (const std::exception& e) {
    AddLog("Lettura dello stato della pubblicazione su " + tag + " dell'annuncio " + ad_id + " : " + e.what());
    return false;
  }
}

void ShowInterruptedPublications() {
  if (!Database) return;
  try {
    const ResultTable marks = Database->Query("SELECT portale, idannuncio FROM table_pubblicazioni_in_corso");
    for (int i = 0; i < marks.RowCount(); ++i) {
      const std::string tag = marks.Field(i, 0), ad_id = marks.Field(i, 1);
      // rfind from position 0 can match only at the start, so this tests for a prefix.
      if (ReadPortalStatus(tag, ad_id).rfind(AdStatus::ActiveStem, 0) == 0)
        ClearPublicationMark(tag, ad_id);
      else
        WritePortalStatus(tag, ad_id, AdStatus::PublishInterrupted);
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Lettura delle pubblicazioni interrotte : ") + e.what());
  }
}

InterruptedListing AskPortalListing(const std::function<InterruptedListing(const std::string&)>& check,
                                    const std::string& tag, const std::string& ad_id) {
  // -1 means no answer yet, so each InterruptedListing value must be zero or more or the wait
  // below would not end.
  auto answer = std::make_shared<std::atomic<int>>(-1);
  std::thread worker([check, tag, ad_id, answer] {
    InterruptedListing found = InterruptedListing::Unknown;
    try {
      found = check(ad_id);
    } catch (const std::exception& e) {
      AddLog("Ricerca su " + tag + " dell'annuncio " + ad_id + " : " + e.what());
    } catch (...) {
    }
    // Reached after either catch too; otherwise the waiting loop would run on.
    answer->store(static_cast<int>(found));
  });
  while (answer->load() < 0) platform::SleepPumping(10);
  worker.join();
  return static_cast<InterruptedListing>(answer->load());
}
