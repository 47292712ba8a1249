#pragma once
// "Duplica annuncio" and "Estrai le foto di questo annuncio".
#include <filesystem>
#include <string>

#include "mainwindow/article_commands.h"

class QTreeWidget;

// TForm1.DuplicaAnnuncio: copies the ad with its category, warehouse, first shipping row,
// photos and thumbnails and fresh portal rows, in one transaction (DatabaseLock polled, or
// held by the caller). Returns the copy's id; "" when the source does not exist. Throws on
// failure, after the rollback.
std::string DuplicaAnnuncio(const std::string& ad_id);
// TForm1.Duplicaannuncio1Click: asks, copies the first selected row's ad, reports after the
// commit.
void Duplicaannuncio1Click(QTreeWidget* lista, const ListChanged& changed = {});

// The title made safe as a file name: the allowed characters kept, every other one "_".
std::string CleanPhotoFileTitle(const std::string& title);
// What a photo export did: photos skipped because they do not decode as JPEG, and photos
// whose file could not be written.
struct PhotoExport {
  int Total = 0;
  int Unreadable = 0;
  int Unwritten = 0;
};
// Writes the ad's photos as "<folder>/<clean title>_<n>.jpg".
PhotoExport ExportAdPhotos(const std::string& ad_id, const std::filesystem::path& folder);
// TForm1.EstraiLeFoto: asks for the folder, then ExportAdPhotos.
void EstraiLeFoto(const std::string& ad_id);
// TForm1.Estrailefotodiquestoannuncio1Click: EstraiLeFoto for the first selected row.
void Estrailefotodiquestoannuncio1Click(QTreeWidget* lista);
