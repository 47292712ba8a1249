/*
 * Provides the EditorTest fixture and the helpers its tests chain together. NewFilledEditor opens
 * an editor and fills it through Choose and Lookup, Save presses the button and lets pending
 * deletions run, and Rows or Snapshot read back what reached the database. A Row maps column names
 * to text, so two snapshots can be compared with ==.
 */
#pragma once
// Shared set-up of the editor tests: a fresh data folder with the real databases, scripted
// dialogs, and helpers that fill and save an editor as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <map>
#include <string>

#include "core/database.h"
#include "editor/editor.h"
#include "editor/form_nuovo_articolo.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

using Row = std::map<std::string, std::string>;

class EditorTest : public ::testing::Test {
 protected:
  // The databases are built from the folder, so it must be declared first; members are destroyed
  // in reverse order, which ends the databases before their folder.
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;

  ~EditorTest() override {
    // Looping over a copy keeps the iteration valid even if a deleted editor takes itself out of
    // OpenEditors. This body runs before the members are destroyed, so the databases still exist
    // while the editors go.
    for (TForm_NuovoArticolo* editor : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete editor;
    OpenEditors.clear();
  }

  // With no event loop running, processEvents() alone may leave deleteLater() objects alive, so
  // their DeferredDelete events are sent explicitly first.
  static void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  // A failed ASSERT leaves only this helper, not the calling test, so the message names the box
  // and the text that was not found.
  static void Choose(QComboBox* box, const std::string& text) {
    int index = box->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << box->objectName().toStdString() << ": " << text;
    box->setCurrentIndex(index);
  }
  // Stands in for a real lookup: the list ends up with one entry, already chosen, whatever it held
  // before.
  static void Lookup(QComboBox* box, const std::string& text) {
    box->clear();
    box->addItem(QString::fromStdString(text));
    box->setCurrentIndex(0);
    box->setEnabled(true);
  }
  // setCurrentIndex() emits nothing when the entry is already current, so the handler is called by
  // hand and the form has reacted in either case.
  static void SetCategory(TForm_NuovoArticolo* e, const std::string& entry) {
    Choose(e->Categoria, entry);
    e->CategoriaChange();
  }

  // A new editor with the fields every save needs.
  TForm_NuovoArticolo* NewFilledEditor(const std::string& title = "Annuncio di prova") {
    TForm_NuovoArticolo* e = OpenNewAdEditor();
    e->Oggetto->setText(QString::fromStdString(title));
    e->Descrizione->setPlainText("Descrizione lunga abbastanza per il salvataggio.");
    e->Prezzo->setText("1500");
    Choose(e->Subito_Regione, "4 - Lombardia");
    Lookup(e->Subito_Citta, "015 - Milano");
    Lookup(e->Subito_Provincia, "015146 - Milano");
    e->Subito_extra_telefono->setText("3331234567");
    e->Rif->setText("R-1");
    return e;
  }

  static std::string LastAdId() { return Database->Query("SELECT MAX(id) FROM table_annunci").Scalar(); }

  static std::vector<Row> Rows(const std::string& table, const std::string& key, const std::string& value) {
    // Placeholders can stand only for values, so table and key are joined into the statement and
    // must be plain identifiers; the value is bound.
    ResultTable t = Database->Query("SELECT * FROM " + table + " WHERE " + key + " = ? ORDER BY id", {value});
    std::vector<Row> rows;
    for (int r = 0; r < t.RowCount(); ++r) {
      // The row's own id is left out, so rows deleted and inserted again with the same content
      // still compare equal.
      Row row;
      for (int c = 0; c < t.ColumnCount(); ++c)
        if (t.ColumnName(c) != "id") row[t.ColumnName(c)] = t.Field(r, c);
      rows.push_back(row);
    }
    return rows;
  }

  // Every per-ad row of the ad, table by table.
  static std::map<std::string, std::vector<Row>> Snapshot(const std::string& id) {
    std::map<std::string, std::vector<Row>> all;
    // The ad itself is found by id, its dependent rows by idannuncio. A table without rows still
    // gets an entry, an empty list, so the keys are the same for every ad.
    all["table_annunci"] = Rows("table_annunci", "id", id);
    for (const char* table :
         {"table_auto", "table_moto", "table_ricambiauto", "table_nautica", "table_generico", "table_appartamenti",
          "table_localicommerciali", "table_terrenigarage", "table_casevacanza", "table_postiletto",
          "table_abbigliamento", "table_bambini", "table_animali", "table_rent", "table_spedizione", "table_bordo",
          "table_magazzino", "table_ebay_annunci", "table_tessivarno_annunci", "table_sitoweb_annunci",
          "table_autoscout24_annunci", "table_idealista_annunci", "table_multigestionalemotori_annunci",
          "table_marketplace_annunci", "table_instagram_annunci", "table_aaannunci_annunci", "dbfoto.table_foto",
          "table_fotosmall2"})
      all[table] = Rows(table, "idannuncio", id);
    return all;
  }

  // Presses "Salva annuncio"; true when the editor closed afterwards.
  static bool Save(TForm_NuovoArticolo* e) {
    // The click may lead to the editor's deletion. QPointer turns null when that happens, so the
    // null test must come before isVisible(); an editor that is alive but hidden counts as closed
    // too.
    QPointer<TForm_NuovoArticolo> alive(e);
    e->BtSalvataggioClick();
    Flush();
    return alive.isNull() || !alive->isVisible();
  }
};

// Bytes of a small JPEG of the given colour.
std::string MakeJpeg(int width, int height, QColor colour);
