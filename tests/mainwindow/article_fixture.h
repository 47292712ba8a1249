/*
 * ArticleTest gives each test a fresh environment and the tools to fill, disturb and inspect it;
 * the code under test reaches the same database through the global Database. SeedAd writes an ad
 * and AddRow shows it in the list, and the two are linked only by the id text in the row. Dump
 * taken before and after a command proves that nothing changed. FailOn and LockHeldElsewhere
 * provoke the two kinds of trouble, a failing statement and a busy lock, while AnswerEraser must
 * be queued ahead of the command that opens the form.
 */
#pragma once
// The article commands' tests: real databases in a temp folder, a checkable list view laid
// out as the main list, scripted dialogs, the options dialog, and ads with a row in every
// per-ad table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/lookups.h"
#include "core/schema.h"
#include "mainwindow/form_eraser.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"
#include "portals/api/api.h"
#include "portals/classifieds/classifieds.h"
#include "portals/facebook/facebook.h"
#include "portals/subito/subito.h"
#include "portals/vehicles/vehicles.h"
#include "publishing/connector_table.h"

class ArticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder comes first because the databases are built from it; TearDown goes the opposite
    // way.
    folder = std::make_unique<TempDataFolder>();
    databases = std::make_unique<TestDatabases>(*folder);
    dialogs = std::make_unique<ScriptedDialogs>();
    options = std::make_unique<TForm_Opzioni>();
    // The connector rooms' entries, as the start-up installs them.
    InstallSubito();
    InstallFacebook();
    InstallVehicles();
    InstallApi();
    InstallClassifieds();
    // The portals' automatic deletions start off; tests switch on what they need.
    for (QCheckBox* box : {options->Multipubblicatore_autosync, options->Tessivarno_AutoSync,
                           options->AutoScout24_AutoDelete, options->Sitoweb_autosync, options->Ebay_AutoSync,
                           options->Marketplace_AutoSync})
      box->setChecked(false);
    lista = std::make_unique<QTreeWidget>();
    lista->setColumnCount(12);
  }
  void TearDown() override {
    // The connectors were installed during SetUp, so they are removed here to keep them from
    // carrying over into the next test.
    UnregisterPortalConnectors();
    lista.reset();
    options.reset();
    dialogs.reset();
    databases.reset();
    folder.reset();
  }

  // Returns the image as Base64 text, the form the photo tables store. JPEG is lossy, so tests
  // tell pictures apart by width and height rather than by colour.
  static std::string Jpeg(QColor colour = Qt::red, int w = 64, int h = 48) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return Base64EncodeString(EncodeJpegImage(image, 90));
  }

  // Every table that holds rows of an ad, with the column naming the ad.
  static std::vector<std::pair<std::string, std::string>> AdTables() {
    std::vector<std::pair<std::string, std::string>> tables;
    for (const std::string& t : PerAdTables()) tables.emplace_back(t, t == "table_annunci" ? "id" : "idannuncio");
    // These four add to what PerAdTables returns. A name present in both lists would make SeedAd
    // write two rows for it and upset the expected totals.
    for (const char* t : {"table_ricambiauto", "table_magazzino", "table_multititolo", "table_statistiche"})
      tables.emplace_back(t, "idannuncio");
    return tables;
  }

  // An ad with one row in every per-ad table (two photos); returns its id.
  std::string SeedAd(const std::string& title, const std::string& type = "2 - Auto", const std::string& price = "100") {
    // The portal ids and dates are deliberately not empty, so a test can see whether a copy clears
    // them.
    Database->Execute(
        "INSERT INTO table_annunci (titolo, testo, type, prezzo, status, datavendita, autoup, preferito, locked, "
        "webid, datawebid, idsubito, adid) VALUES (?, 'testo', ?, ?, 'Pronto per la pubblicazione', '', '-1', "
        "'-1', '-1', 'w1', '2024-01-01', 'sub1', 'a1;')",
        {title, type, price});
    // Has to be read before the loop, whose inserts replace the last row id.
    const std::string id = std::to_string(Database->LastInsertRowId());
    for (const auto& [table, column] : AdTables()) {
      if (table == "table_annunci") continue;
      if (table == "dbfoto.table_foto" || table == "table_fotosmall2") {
        // Red values of 80 and 160 make the two photos different pictures.
        for (int indice : {1, 2})
          Database->Execute("INSERT INTO " + table + " (idannuncio, data, indice) VALUES (?, ?, ?)",
                            {id, Jpeg(QColor(indice * 80, 10, 10)), indice});
        continue;
      }
      // Just the ad's id is given; the other columns take their defaults, and tests update those
      // they care about.
      Database->Execute("INSERT INTO " + table + " (idannuncio) VALUES (?)", {id});
    }
    return id;
  }

  QTreeWidgetItem* AddRow(const std::string& id, const std::string& title, bool checked,
                          const std::string& status = "Pronto per la pubblicazione", const std::string& price = "") {
    // Constructing the item with the list as parent appends it and hands it over, so the returned
    // pointer must not be deleted by the caller and dies with the row.
    auto* row = new QTreeWidgetItem(lista.get());
    row->setText(0, QString::fromStdString(title));
    row->setText(2, QString::fromStdString(price));
    row->setText(kListStatusColumn, QString::fromStdString(status));
    row->setText(kListAdIdColumn, QString::fromStdString(id));
    row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    return row;
  }

  std::vector<std::string> ShownIds() const {
    std::vector<std::string> ids;
    for (int i = 0; i < lista->topLevelItemCount(); ++i)
      ids.push_back(lista->topLevelItem(i)->text(kListAdIdColumn).toStdString());
    return ids;
  }

  // Table and column names are joined into the SQL because identifiers cannot be bound; the id is
  // a bound parameter.
  static long long Count(const std::string& table, const std::string& column, const std::string& id) {
    return QueryInt64("SELECT count(*) FROM " + table + " WHERE " + column + " = ?", {id});
  }
  static long long Count(const std::string& table) { return QueryInt64("SELECT count(*) FROM " + table); }
  static std::string Field(const std::string& sql, const SqlParams& params = {}) {
    return Database->Query(sql, params).Scalar();
  }

  // Every object and row of both files.
  static std::string Dump() {
    std::string out;
    for (const std::string schema : {"main", "dbfoto"}) {
      // Only tables are selected, so a trigger made by FailOn does not appear and may be created
      // before or after the first snapshot. Of each table, the name and rows are written out.
      ResultTable objects = Database->Query("SELECT type, name, sql FROM " + schema +
                                            ".sqlite_master WHERE type = 'table' ORDER BY name");
      for (int i = 0; i < objects.RowCount(); ++i) {
        const std::string& name = objects.Field(i, 1);
        out += schema + "|" + name + "\n";
        // A fixed row order makes two dumps of the same content compare equal as strings.
        ResultTable rows = Database->Query("SELECT * FROM " + schema + "." + name + " ORDER BY rowid");
        for (int r = 0; r < rows.RowCount(); ++r) {
          // NULL is written as "<n>|" and an empty text as "|", so a change from one to the other
          // is noticed.
          for (int c = 0; c < rows.ColumnCount(); ++c) out += rows.Field(r, c) + (rows.IsNull(r, c) ? "<n>|" : "|");
          out += "\n";
        }
      }
    }
    return out;
  }

  // A trigger that fails the statement touching the ad's rows in table.
  static void FailOn(const std::string& event, const std::string& table, const std::string& column,
                     const std::string& id) {
    // SQLite offers only NEW in an insert trigger and only OLD in a delete trigger.
    const std::string row = event == "INSERT" ? "NEW" : "OLD";
    // The values are spliced in because a trigger body cannot hold bound parameters, giving for
    // instance WHEN OLD.idannuncio = '5'. ABORT undoes the failing statement but leaves the
    // transaction open, so undoing earlier statements is up to the tested code. The trigger name
    // is fixed, so a second call in the same database would fail.
    Database->Execute("CREATE TRIGGER fail_here BEFORE " + event + " ON " + table + " WHEN " + row + "." + column +
                      " = '" + id + "' BEGIN SELECT RAISE(ABORT, 'guasto di prova'); END");
  }

  // The next TForm_Eraser shown is confirmed (ticked, "Continua") or cancelled.
  static void AnswerEraser(bool confirm) {
    // A zero timer waits for the next event loop, which is the one the open form runs, so the
    // blocking call can be answered from the same thread.
    QTimer::singleShot(0, [confirm] {
      TForm_Eraser* eraser = Form_Eraser();
      // If the command was refused before showing the form, the queued answer does nothing.
      if (!eraser->isVisible()) return;
      if (confirm) {
        // The tick must come first: without it Bt_SiClick just warns and the form stays open,
        // leaving the test waiting.
        eraser->Conferma->setChecked(true);
        eraser->Bt_SiClick();
      } else {
        eraser->BtAnnullaClick();
      }
    });
  }

  bool Asked(const std::string& text) const { return dialogs->WasAsked(text); }

  std::unique_ptr<TempDataFolder> folder;
  std::unique_ptr<TestDatabases> databases;
  std::unique_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<TForm_Opzioni> options;
  std::unique_ptr<QTreeWidget> lista;
};

// Holds DatabaseLock from another thread for its lifetime.
class LockHeldElsewhere {
 public:
  LockHeldElsewhere() {
    thread_ = std::thread([this] {
      // Enter and Leave both run on this thread, so the lock is given back by the thread that took
      // it.
      DatabaseLock.Enter();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        cv_.notify_all();
        // Waiting gives up mutex_, which lets the constructor see held_ and the destructor set
        // release_.
        cv_.wait(lock, [this] { return release_; });
      }
      DatabaseLock.Leave();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition covers a thread that was quicker: if held_ is already true the wait ends at
    // once, although the notification came earlier.
    cv_.wait(lock, [this] { return held_; });
  }
  ~LockHeldElsewhere() {
    {
      // Setting the flag under the mutex keeps the wake-up from falling between the thread's check
      // of release_ and its going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      release_ = true;
    }
    cv_.notify_all();
    // After the join the thread has left DatabaseLock, so code following the object's scope can
    // take it.
    thread_.join();
  }

 private:
  // Started in the constructor's body, when the mutex, the condition variable and the flags below
  // are already initialised. Starting it in an initialiser list would let it use them too early.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Both flags are guarded by mutex_ and go from false to true once, so an object serves for a
  // single hold.
  bool held_ = false;
  bool release_ = false;
};
