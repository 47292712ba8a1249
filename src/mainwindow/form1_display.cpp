// The loaded list: sorting, checking, find-next, keys, photos and the controls around it.
#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QScrollBar>
#include <QUrl>

#include "core/encoding.h"
#include "core/ad_helpers.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/photo_overlays.h"
#include "startup/self_update.h"
#include "core/settings_values.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "editor/form_colore_nome.h"
#include "mainwindow/article_commands.h"
#include "mainwindow/form1.h"
#include "mainwindow/list_compare.h"
#include "platform/dialogs.h"
#include "platform/not_available.h"
#include "publishing/publishing.h"

// Handles what the user does with an already loaded list: sorting, checking rows, finding titles,
// function keys and opening an ad's photos. Mouse and key handlers mostly translate a position or
// key into a menu action or a free list function, so the menu and its shortcuts share one road.
// Sorting state lives in SortColumn and ListaSortDirection, search state in ListaFindIndex. Photo
// opening goes from a row to its ad id, then through PrepareViewerPhotos to the viewer kept in
// OpenPhotoViewers. The database look-ups at the end serve these steps and answer false, or leave
// their outputs alone, when the ad has no row.
int SortColumn = 0;
PhotoViewerFactory FotoViewerFactory;
std::vector<QPointer<QWidget>> OpenPhotoViewers;

namespace {
// A box that was never created counts as unticked, so callers need no null test of their own.
bool Checked(const QCheckBox* box) { return box != nullptr && box->isChecked(); }
}  // namespace

// ---------------------------------------------------------------------------------------
// Sorting

void TForm1::ListaColumnClick(int column) {
  try {
    // Clicking the current column again flips the direction, while a new column starts ascending
    // at 1: two clicks on a new column 3 give 1, then -1. The comparison has to come before
    // SortColumn is overwritten, or every click would look like a repeat.
    if (column == SortColumn) ListaSortDirection = -ListaSortDirection;
    else ListaSortDirection = 1;
    SortColumn = column;
    SortListRows(Lista, SortColumn, ListaSortDirection, options_.DataPubblicazione);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------
// Checking rows

void TForm1::Selezionatutti1Click() {
  CheckAllRows(Lista, true);
  // The tab icon doubles as the check-all state that PageMouseDown reads, so it has to follow the
  // rows here and in Deselezionatutti1Click.
  SetFirstTabIcon(1);
}

void TForm1::Deselezionatutti1Click() {
  CheckAllRows(Lista, false);
  SetFirstTabIcon(0);
}

void TForm1::Selezionadalbassofinoaquelloselezionato1Click() {
  // SelectedRowOrSay yields null when it finds no row, and then nothing is checked.
  if (QTreeWidgetItem* row = SelectedRowOrSay(Lista)) SelezionaItem(0, Lista->indexOfTopLevelItem(row));
}

void TForm1::Deselezionadaquestofinoallultimo1Click() {
  if (QTreeWidgetItem* row = SelectedRowOrSay(Lista)) UncheckFrom(Lista, Lista->indexOfTopLevelItem(row));
}

void TForm1::SelezionasologliannuncisceltiCTRLoSHIFT1Click() { CheckSelectedRows(Lista); }

// The leading :: reaches the free function of the same name, which this member would otherwise
// hide.
void TForm1::SelezionaItem(int n, int start) { ::SelezionaItem(Lista, n, start); }

// Rewrites the popup caption for the present selection, so it has to run before the menu is shown.
void TForm1::ListaContextPopup() {
  QTreeWidgetItem* row = SelectedRow();
  if (row == nullptr) {
    Selezionadalbassofinoaquelloselezionato1->setText("Seleziona da questo fino all'ultimo");
    return;
  }
  // Counts the selected row itself: row index 7 in a list of 10 gives 3 "annunci", and the last
  // row gives 1 "annuncio".
  const int k = Lista->topLevelItemCount() - Lista->indexOfTopLevelItem(row);
  Selezionadalbassofinoaquelloselezionato1->setText(QString("Seleziona da questo fino all'ultimo (%1 %2)")
                                                        .arg(k)
                                                        .arg(k < 2 ? "annuncio" : "annunci"));
}

// Both ends are included, so the icon's active area is 12 by 12 pixels.
bool TForm1::PageIconHit(int x, int y) const { return x >= 10 && x <= 21 && y >= 4 && y <= 15; }

// Works as a toggle: first_tab_icon_ at 1 means the next click unchecks, anything else means it
// checks. With several rows selected, checking is limited to those rows, but unchecking clears the
// whole list.
void TForm1::PageMouseDown(int x, int y) {
  if (!PageIconHit(x, y)) return;
  if (first_tab_icon_ == 1) {
    SetFirstTabIcon(0);
    if (Lista->selectedItems().size() <= 1) RunItem(Deselezionatutti1);
    else CheckAllRows(Lista, false);
    return;
  }
  // Set here because SelezionasologliannuncisceltiCTRLoSHIFT1Click leaves the icon alone, unlike
  // Selezionatutti1Click.
  SetFirstTabIcon(1);
  if (Lista->selectedItems().size() > 1) RunItem(SelezionasologliannuncisceltiCTRLoSHIFT1);
  else RunItem(Selezionatutti1);
}

// ---------------------------------------------------------------------------------------
// Search box and title search

void TForm1::Filtra_TitoloKeyPress() {
  BtFiltraClick();
  // Leaves the text selected so that typing again replaces the old filter.
  Filtra_Titolo->selectAll();
}

// New text makes the last hit meaningless, so the search position goes back to none.
void TForm1::Filtra_TitoloChange() { ListaFindIndex = -1; }

void TForm1::ListaClick(int row) {
  // A clicked row becomes the position handed to the next title search; a click outside the rows
  // (negative) keeps the old one.
  if (row >= 0) ListaFindIndex = row;
}

void TForm1::CercaTitolo(const std::string& text) {
  try {
    if (FindNextTitle(Lista, text, ListaFindIndex) < 0)
      platform::Message("Fine della lista", "Non ci sono annunci con questo testo.", platform::Icon::Warning);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------
// Keys

bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  const bool shift = modifiers & Qt::ShiftModifier;
  switch (key) {
    case Qt::Key_F1: RunItem(Verificatuttigliannunci1); return true;
    case Qt::Key_F2: RunItem(Eliminaannuncio1); return true;
    case Qt::Key_F3:
      if (!Filtra_Titolo->text().isEmpty() && Page->currentIndex() <= 1) CercaTitolo(Filtra_Titolo->text().toStdString());
      return true;
    case Qt::Key_F4: RunItem(Importatuttigliannunci1); return true;
    case Qt::Key_F5: RunItem(Sincronizzasololannuncioselezionato1); return true;
    case Qt::Key_F6:
      RunItem(shift ? ImpostaunprezzoperlaspedizioneSHIFTF61 : Impostaunnuovoprezzoperlannuncioselezionato1);
      return true;
    case Qt::Key_F7: RunItem(Vedionline1); return true;
    case Qt::Key_F8:
      if (CurrentPortal == "marketplace") RunItem(Dovehopubblicatoquestoannuncio1);
      return true;
    case Qt::Key_F9: RunItem(Cercatramiteiltitolo1); return true;
    case Qt::Key_F11:
      RunItem(shift ? Abbinaautomaticamenteinbasealtitoloeprez1 : Sceglidallalistaannunci1);
      return true;
    case Qt::Key_F12: RunItem(Segnacomevenduto1); return true;
    default: return false;
  }
}

void TForm1::ListaKeyDown(int key) {
  if (key == Qt::Key_Delete) ::BtEliminaClick(Lista, ChangedCallback());
}

// ---------------------------------------------------------------------------------------
// Controls around the list

void TForm1::ListaSelectItem() {
  try {
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) return;
    const std::string id = row->text(kListAdIdColumn).toStdString();
    bool matched = false;
    if (CurrentPortal == "subito") {
      std::string subito_id, category, remote;
      GetIdAnnuncioDaDatabase(id, subito_id, category, remote);
      // The id starts empty and the look-up leaves it so when the ad is not found, which then
      // reads as not matched.
      matched = !subito_id.empty();
    } else if (CurrentPortal == "autoscout24" && Database) {
      ResultTable r = Database->Query("SELECT adid FROM table_autoscout24_annunci WHERE idannuncio = ? LIMIT 1", {id});
      matched = r.RowCount() > 0 && !r.Field(0, 0).empty();
    }
    Abbinaannuncio1->setEnabled(!matched);
  } catch (...) {
  }
}

void TForm1::PageChange(int index) { BtAnnullaTutto->setVisible(index == 1); }

void TForm1::Image2Click() {
  bool open = false;
  // The entries turn null once their window is destroyed, so one live entry is enough to ask the
  // question.
  for (const auto& panel : OpenStatusForms) open = open || !panel.isNull();
  if (open && platform::Message("Conferma", "Sembrano esserci operazioni ancora in corso, chiudere ugualmente?",
                                platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
    return;
  ShowListaOperazioni(false);
}

// "Info tasti rapidi" (the third panel), and the first 208 pixels of the notice in the fourth
// (x 711-794 and 821-1029 at the design width).
bool TForm1::InKeysPanel(int x) const {
  // The position is read from the live layout, so x must be in the coordinates of the panels'
  // parent. The left edge is excluded: a panel starting at 710 reacts from 711 to 794.
  const QRect keys = StatusPanels[2]->geometry();
  return x > keys.left() && x <= keys.left() + 84;
}

bool TForm1::InUpdateNotice(int x) const {
  const int start = StatusPanels[3]->geometry().left() + 6;
  // An empty notice does not react, though its panel still takes up the space.
  return x >= start && x <= start + 208 && !StatusPanels[3]->text().isEmpty();
}

// Uses the same two tests as StatusBar1Click, so both cover the same pixels.
bool TForm1::StatusBar1HandAt(int x) const { return InKeysPanel(x) || InUpdateNotice(x); }

void TForm1::StatusBar1Click(int x) {
  try {
    if (InKeysPanel(x)) {
      ToggleKeysPanel();
      return;
    }
    if (InUpdateNotice(x)) ::ImageUpdateBottomClick();
  } catch (...) {
  }
}

void TForm1::ToggleKeysPanel() {
  // Over the window, just above the status bar's panel.
  PanelTastiRapidi->adjustSize();
  const QPoint at = StatusPanels[2]->mapTo(this, QPoint(0, 0));
  // Needs the size set by adjustSize above. The clamp keeps the panel inside the window: at 1000
  // wide, a 400 wide panel wanted at x 710 moves to 600. If it is wider than the window it starts
  // at 0.
  PanelTastiRapidi->move(std::max(0, std::min(at.x(), width() - PanelTastiRapidi->width())),
                         std::max(0, StatusBar1->y() - PanelTastiRapidi->height()));
  PanelTastiRapidi->setVisible(!PanelTastiRapidi->isVisible());
  PanelTastiRapidi->raise();
}

void TForm1::Label4Click() { OpenUrl("mailto:" + Label4->text().toStdString()); }

void TForm1::Label6Click() { OpenUrl("https://" + Label6->text().toStdString()); }

// ---------------------------------------------------------------------------------------
// Photos

bool TForm1::InThumbnailZone(int x) const {
  if (ListaSmallIcons) return x >= 24 && x <= 32;
  return x >= 30 && x <= 70;
}

void TForm1::ListaMouseDown(int x, int y) {
  try {
    QTreeWidgetItem* row = Lista->itemAt(x, y);
    // Some row has to be selected, yet the photos opened are those of the row under the pointer.
    if (row == nullptr || SelectedRow() == nullptr || !InThumbnailZone(x)) return;
    SetPanelAvviso("Apertura immagini in corso...");
    MostraImmaginiAnnuncio(row->text(kListAdIdColumn).toStdString(),
                           (row->text(0) + " - " + row->text(2)).toStdString());
    PanelAvviso->hide();
  } catch (...) {
    // The notice has to go away on failure too, or it would stay on screen.
    PanelAvviso->hide();
  }
}

void TForm1::Visualizzafotodellannuncio1Click() {
  QTreeWidgetItem* row = SelectedRowOrSay(Lista);
  if (row == nullptr) return;
  SetPanelAvviso("Apertura immagini in corso...");
  MostraImmaginiAnnuncio(row->text(kListAdIdColumn).toStdString(),
                         (row->text(0) + " - " + row->text(2)).toStdString());
  PanelAvviso->hide();
}

// Each photo passes through base64 edits first, then decoding, portal shaping and scaling. The
// result is empty without a database or when the query fails, and can be shorter than the number
// of stored photos.
std::vector<QImage> TForm1::PrepareViewerPhotos(const std::string& ad_id) {
  std::vector<QImage> pictures;
  if (!Database) return pictures;
  ResultTable photos;
  try {
    // Adding 0 makes SQLite sort the index as a number, so 10 comes after 2 even when it is stored
    // as text.
    photos = Database->Query("SELECT * FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice+0 ASC", {ad_id});
  } catch (...) {
    return pictures;
  }
  const TForm_Opzioni* d = Form_Opzioni;
  const std::string& portal = CurrentPortal;
  std::string thickness;
  QColor colour;
  const bool border = AnnuncioConBordo(ad_id, thickness, colour);
  for (int i = 0; i < photos.RowCount(); ++i) {
    try {
      std::string data = photos.Field(i, "data");
      if (d != nullptr && ((portal == "marketplace" && Checked(d->MarketPlace_Crypta)) ||
                           (portal == "aaannunci" && Checked(d->AAAnnunci_Crypta)) ||
                           (portal == "tessivarno" && Checked(d->Tessivarno_CryptaLogo)) ||
                           (portal == "multipubblicatore" && Checked(d->Multipubblicatore_Crypta))))
        data = VaryPhotoBase64(data);
      // With LogoOnlyMain ticked only the first row gets the text; otherwise all do. The index
      // counts stored rows, so if the first photo fails the second does not take over its role.
      if (d != nullptr && Checked(d->Fotoname) && (i == 0 || !Checked(d->LogoOnlyMain))) {
        PhotoOverlaySettings overlay;
        FillOverlaySettings(overlay);
        overlay.Text = GetSellerName(d->NomePersonalizzato->text().toStdString(), d->Subito_Nome->text().toStdString());
        overlay.Mode = d->NamePosition->currentIndex();
        overlay.RandomPlacement = Checked(d->PosizioneTesto_Random);
        overlay.Repetitions = d->PosizioneTesto_Random_Number->value();
        data = ComposeAdImage(data, overlay);
      }
      // Drawn after the text overlay, so the border lies on top of it.
      if (i == 0 && border) data = DrawBorderOnJpegBase64(data, thickness, colour);
      std::string bytes = Base64Decode(data);
      if (portal == "instagram") {
        // VaryPhotoBase64 works on base64 text, hence the encoding and decoding around it.
        if (d != nullptr && Checked(d->Instagram_Crypta)) bytes = Base64Decode(VaryPhotoBase64(Base64EncodeString(bytes)));
        if (i == 0) {
          const std::string square = MakeSquareJpeg1080(bytes);
          // An empty result keeps the unsquared bytes, so the photo is still shown.
          if (!square.empty()) bytes = square;
        }
      }
      QImage picture;
      if (!DecodeJpegImage(bytes, picture)) continue;
      // Both tests mean more than 830 pixels: 830 by 830 stays as it is, 831 on either side is
      // scaled.
      if (picture.width() > 830 || picture.height() >= 831) {
        const QSize fitted = FitInBox(picture.width(), picture.height(), 830, 830);
        StretchBitmap(picture, fitted.width(), fitted.height());
      }
      pictures.push_back(picture);
    } catch (...) {
      // a failing photo is left out
    }
  }
  return pictures;
}

QWidget* TForm1::MostraImmaginiAnnuncio(const std::string& ad_id, const std::string& title) {
  try {
    for (const auto& viewer : OpenPhotoViewers) {
      // A closed viewer is only waiting to be deleted.
      if (!viewer.isNull() && !viewer->isHidden() && viewer->property("ID_ADS").toString().toStdString() == ad_id) {
        viewer->show();
        viewer->raise();
        viewer->activateWindow();
        return viewer.data();
      }
    }
    const std::vector<QImage> photos = PrepareViewerPhotos(ad_id);
    // Tested before the factory, so an ad without photos gets this message even when no viewer
    // could be made.
    if (photos.empty()) {
      platform::Message("Attenzione", kNoPhotosToShow, platform::Icon::Warning);
      return nullptr;
    }
    if (!FotoViewerFactory) {
      platform::NotAvailable("TForm_FotoViewer");
      return nullptr;
    }
    QWidget* viewer = FotoViewerFactory(ad_id, title, photos);
    if (viewer == nullptr) return nullptr;
    // This property is what the loop above compares, so without it a second request would open
    // another viewer for the same ad.
    viewer->setProperty("ID_ADS", QString::fromStdString(ad_id));
    viewer->show();
    // Drops the entries of destroyed viewers so the list does not grow with each opening. Hidden
    // ones not yet deleted stay until a later call.
    OpenPhotoViewers.erase(std::remove_if(OpenPhotoViewers.begin(), OpenPhotoViewers.end(),
                                          [](const QPointer<QWidget>& w) { return w.isNull(); }),
                           OpenPhotoViewers.end());
    OpenPhotoViewers.emplace_back(viewer);
    return viewer;
  } catch (...) {
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// Look-ups of one ad

bool TForm1::AbilitatoPreferito(const std::string& ad_id) {
  try {
    ResultTable r = Database->Query("SELECT preferito FROM table_annunci WHERE id = ?", {ad_id});
    // A missing ad or a value that cannot be read as a boolean counts as not favourite.
    return r.RowCount() > 0 && BooleanFromText(r.Field(0, 0)).value_or(false);
  } catch (...) {
    return false;
  }
}

// Fills thickness and colour only when the ad has a border row, so callers should use them only
// after true. An unreadable colour becomes black.
bool TForm1::AnnuncioConBordo(const std::string& ad_id, std::string& thickness, QColor& colour) {
  try {
    ResultTable r = Database->Query("SELECT * FROM table_bordo WHERE idannuncio = ?", {ad_id});
    if (r.RowCount() == 0) return false;
    thickness = r.Field(0, "spessore");
    colour = TextToColor(r.Field(0, "colore")).value_or(QColor(Qt::black));
    return true;
  } catch (...) {
    return false;
  }
}

bool TForm1::AbilitatoAdAutoUp(const std::string& ad_id, std::string& page) {
  try {
    ResultTable r = Database->Query("SELECT autopageup,autoup FROM table_annunci WHERE id = ?", {ad_id});
    if (r.RowCount() == 0) return false;
    // The page is filled even when the flag turns out false, so the return value alone tells
    // whether it applies.
    page = r.Field(0, "autopageup");
    return BooleanFromText(r.Field(0, "autoup")).value_or(false);
  } catch (...) {
    return false;
  }
}

void TForm1::GetIdAnnuncioDaDatabase(const std::string& ad_id, std::string& subito_id, std::string& category,
                                     std::string& remote_id) {
  try {
    ResultTable r = Database->Query("SELECT idsubito,adid,type FROM table_annunci WHERE id = ?", {ad_id});
    // The three outputs keep what the caller put in them when there is no such ad, so they should
    // be passed in empty.
    if (r.RowCount() == 0) return;
    subito_id = r.Field(0, "idsubito");
    category = r.Field(0, "type");
    const std::string adid = r.Field(0, "adid");
    // The last character of adid is cut off, so "abc9" gives "abc"; an empty adid stays empty.
    remote_id = adid.empty() ? adid : adid.substr(0, adid.size() - 1);
  } catch (...) {
  }
}
