/*
 * Gives the editor tests a fixture with its own data folder, databases and scripted dialogs, plus
 * helpers that insert ads and photos and count rows. The helpers go through the global Database,
 * so they work only while the fixture's databases exist.
 */
#pragma once
// Shared set-up of the photo-tool and title-window tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <string>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "support/scripted_dialogs.h"
#include "support/temp_data_folder.h"

class ToolsTest : public ::testing::Test {
 protected:
  // Must stay declared before databases, which is built from it and destroyed before it.
  TempDataFolder folder;
  TestDatabases databases{folder};
  ScriptedDialogs dialogs;

  static void Flush() {
    // processEvents() alone does not run deleteLater() requests made outside an event loop, so
    // they are sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  static std::string Jpeg(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return EncodeJpegImage(image, 90);
  }

  static std::string AddAd(const std::string& title, const std::string& sold = "") {
    Database->Execute("INSERT INTO table_annunci (titolo, datavendita) VALUES (?, ?)", {title, sold});
    return std::to_string(Database->LastInsertRowId());
  }

  // One ad photo with its thumbnail row; returns the photo row id.
  static std::string AddPhoto(const std::string& ad_id, int index, const std::string& jpeg) {
    Database->Execute("INSERT INTO dbfoto.table_foto (idannuncio, data, indice, datasmall) VALUES (?, ?, ?, '')",
                      {ad_id, Base64EncodeString(jpeg), index});
    // Read before the thumbnail insert, which would replace the last row id.
    const std::string id = std::to_string(Database->LastInsertRowId());
    Database->Execute("INSERT INTO table_fotosmall2 (idannuncio, data, indice) VALUES (?, ?, ?)",
                      {ad_id, MakeThumbnailBase64(jpeg), index});
    return id;
  }

  static int Count(const std::string& sql, const SqlParams& params = {}) {
    return std::atoi(Database->Query(sql, params).Scalar().c_str());
  }
};
