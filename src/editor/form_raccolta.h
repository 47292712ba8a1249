#pragma once
// TForm_RaccoltaImmagini: the image collection, a paged grid of pictures with albums; from an
// ad editor it copies the checked pictures into the ad's free photo slots.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

class TForm_NuovoArticolo;

inline constexpr int kCollectionPageSize = 50;

class TForm_RaccoltaImmagini : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_RaccoltaImmagini(QWidget* owner = nullptr);

  int Page = 1;
  int Pages = 0;
  QPointer<TForm_NuovoArticolo> Editor;

  QComboBox* GruppoImmagini = nullptr;
  QListWidget* ListaImmagini = nullptr;
  QLabel* ContaPagine = nullptr;
  QLabel* PanelAvviso = nullptr;
  QPushButton *BtNewImage = nullptr, *BtImporta = nullptr, *BtModificaImage = nullptr,
              *BtAggiungiFotoDaPc = nullptr, *BtElimina = nullptr, *BtSelezionaTutti = nullptr,
              *BtDeselezionaTutti = nullptr, *BtPrima = nullptr, *BtIndietro = nullptr, *BtAvanti = nullptr,
              *BtUltima = nullptr;

  // Binds the window to an editor and shows "Aggiungi all'annuncio".
  void BindEditor(TForm_NuovoArticolo* editor);
  void CaricaGruppi();
  void CaricaImmagini(const std::string& album);
  // Files added to the collection; returns how many were stored.
  int ElaboraListaImmagini(const std::vector<std::string>& files, const std::string& album);
  void GoToPage(int page);
  void SelectAll(bool checked);
  // The entries of the page that are checked.
  int CheckedCount() const;
  void BtEliminaClick();
  void BtAggiungiFotoDaPcClick();
  void BtModificaImageClick();
  void BtNewImageClick();
  // Returns how many pictures went into the ad.
  int BtImportaClick();
  void DropFiles(const std::vector<std::string>& files);
  // Row id of a list entry.
  static std::string EntryId(const QListWidgetItem* item);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::string CurrentAlbum() const;
  void ShowNotice(const std::string& text);
};

// A new collection window, albums and first page loaded; with an editor, bound to it.
TForm_RaccoltaImmagini* OpenImageCollection(TForm_NuovoArticolo* editor);
