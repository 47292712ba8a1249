/*
 * Gives main window tests a fresh window on top of temporary databases. SetUp builds the folder,
 * databases, dialogs, options and window in that order, and TearDown takes them down in reverse. A
 * test usually writes rows through the global Database with the Add helpers, calls Load so that
 * the form fills its list, then reads the list back with ShownIds or RowOf. Rows added after a
 * Load are not seen until the list is loaded again.
 */
#pragma once
// A main window over real databases in a temp data folder, with the options dialog and
// scripted dialogs, plus helpers that write ads.
#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/encoding.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "mainwindow/form1.h"
#include "publishing/publishing.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

using Fields = std::map<std::string, std::string>;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TempDataFolder>();
    databases = std::make_unique<TestDatabases>(*folder);
    dialogs = std::make_unique<ScriptedDialogs>();
    options = std::make_unique<TForm_Opzioni>();
    // The maximum is raised first, because setValue clamps to the range in force at that moment.
    options->AnnunciPerPagina->setMaximum(100000);
    options->AnnunciPerPagina->setValue(500);
    options->DataPubblicazione->setChecked(false);
    form = std::make_unique<TForm1>();
    CurrentPortal = "subito";
  }
  void TearDown() override {
    UnregisterPortalConnectors();
    form.reset();
    options.reset();
    dialogs.reset();
    databases.reset();
    folder.reset();
    // CurrentPortal is global, so a portal chosen by one test must not carry over into the next.
    CurrentPortal = "subito";
  }

  // Inserts an ad; unnamed columns are empty. Returns its id.
  std::string AddAd(Fields fields) {
    // emplace leaves an existing key alone, so these defaults never replace a value the test
    // passed in.
    fields.emplace("datavendita", "");
    fields.emplace("datainserimento", "2024-05-03 14.07.09");
    fields.emplace("testo", "Descrizione");
    std::string columns, marks;
    SqlParams values;
    // The map yields its keys in sorted order, and one pass builds all three parts, so the
    // columns, marks and values stay aligned. With titolo alone given, the columns are
    // datainserimento, datavendita, testo, titolo, with four marks.
    for (const auto& [column, value] : fields) {
      columns += (columns.empty() ? "" : ", ") + column;
      marks += marks.empty() ? "?" : ", ?";
      values.push_back(value);
    }
    Database->Execute("INSERT INTO table_annunci (" + columns + ") VALUES (" + marks + ")", values);
    return std::to_string(Database->LastInsertRowId());
  }

  void AddStatus(const std::string& table, const std::string& id, const std::string& status,
                 const std::string& pagina = "", const std::string& visite = "") {
    // A placeholder can stand for a value but not for a table name, so the table is joined into
    // the text.
    Database->Execute("INSERT INTO " + table + " (idannuncio, status, pagina, visite) VALUES (?, ?, ?, ?)",
                      {id, status, pagina, visite});
  }

  static std::string JpegBase64(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before encoding.
    image.fill(colour);
    return Base64EncodeString(EncodeJpegImage(image, 90));
  }

  // Writes the same ad id and indice to both photo tables: a 150 by 150 picture in the small one
  // and a 400 by 300 picture in the full one.
  void AddPhoto(const std::string& id, int indice, QColor colour = Qt::red) {
    Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                      {id, JpegBase64(150, 150, colour), indice});
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                      {id, JpegBase64(400, 300, colour), indice});
  }

  void Load(const std::string& search = "", const std::string& group = "", int per_page = 500) {
    form->CaricaLista(QString::fromStdString(search), false, false, per_page, QString(),
                      QString::fromStdString(group), false, false);
  }

  void SelectPortal(const char* tag) {
    QAction* item = form->PortalItem(tag);
    // A failed assertion here leaves this helper only; the calling test goes on.
    ASSERT_NE(item, nullptr) << tag;
    item->setChecked(true);
    form->RegolaPopupPortale();
  }

  // Ad ids shown, in row order.
  std::vector<std::string> ShownIds() const {
    std::vector<std::string> ids;
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i)
      ids.push_back(form->Lista->topLevelItem(i)->text(kListAdIdColumn).toStdString());
    return ids;
  }

  // Searches the top-level rows and returns the first match, or null when the ad is not listed.
  QTreeWidgetItem* RowOf(const std::string& id) const {
    for (int i = 0; i < form->Lista->topLevelItemCount(); ++i)
      if (form->Lista->topLevelItem(i)->text(kListAdIdColumn).toStdString() == id) return form->Lista->topLevelItem(i);
    return nullptr;
  }

  std::unique_ptr<TempDataFolder> folder;
  std::unique_ptr<TestDatabases> databases;
  std::unique_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<TForm_Opzioni> options;
  std::unique_ptr<TForm1> form;
};
