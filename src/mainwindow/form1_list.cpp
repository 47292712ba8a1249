// The main list: loading (TForm1.CaricaLista), filters and paging.
#include <QHeaderView>

#include <nlohmann/json.hpp>

#include "core/ad_status.h"
#include "options/form_opzioni.h"
#include "core/image_helpers.h"
#include "core/lookups.h"
#include "core/settings_values.h"
#include "core/text_helpers.h"
#include "mainwindow/form1.h"
#include "publishing/publishing.h"

namespace {

// Drops any exception, so results must be declared outside the lambda with usable defaults: a
// failed count stays 0 and a failed query leaves an empty table. A return inside the lambda leaves
// only that step.
template <class Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    // each step of the load fails on its own
  }
}

// A box that does not exist counts as unchecked.
bool Checked(const QCheckBox* box) { return box != nullptr && box->isChecked(); }

// The ids of the page as one bound JSON array, for the batched look-ups.
std::string IdArray(const std::vector<std::string>& ids) { return nlohmann::json(ids).dump(); }

// A row with its hidden sub-items; the tooltip is sub-item 10.
class ListaItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Builds the tooltip on request from the texts of the row. The status is added only over its own
  // column, the warning from hidden column 11 over all of them. text() asks for another role, so
  // it takes the base class path and does not come back into this branch.
  QVariant data(int column, int role) const override {
    if (role == Qt::ToolTipRole) {
      // The whole status, which a narrow column cuts, then the row's warning.
      QStringList tip;
      if (column == kListStatusColumn && !text(column).isEmpty()) tip << text(column);
      if (!text(11).isEmpty()) tip << text(11);
      return tip.isEmpty() ? QVariant() : QVariant(tip.join("\n"));
    }
    return QTreeWidgetItem::data(column, role);
  }
};

// One caption per column, in column order. Column 0 is the row's Caption and column c shows Sub[c
// - 1], so a new column means changing this table, the count of 12 and the row mapping together.
const char* const kColumnCaptions[] = {"Titolo", "Tipo",   "Prezzo", "Data Creazione", "Status", "Pagina",
                                       "Visite", "Email", "Gruppo/Rif", "ID", "Posizione", "Avviso"};

}  // namespace

// ---------------------------------------------------------------------------------------

ListOptions TForm1::ReadListOptions() const {
  // Takes a snapshot of the settings for one load. A portal in CurrentPortal wins over the checked
  // one, and without the options dialog the remaining fields keep the defaults of ListOptions.
  ListOptions o;
  o.Portal = CurrentPortal.empty() ? CheckedPortal() : CurrentPortal;
  o.OrderByID = Checked(OrderByID);
  o.ThumbnailSize = ListaThumbnailSize;
  if (Form_Opzioni == nullptr) return o;
  const TForm_Opzioni& d = *Form_Opzioni;
  o.NoImage = Checked(d.NoImage);
  o.ShowPhotoNumber = Checked(d.ShowPhotoNumber);
  o.SingleWordSearch = Checked(d.SingleWordSearch);
  o.AncheDescrizione = Checked(d.AncheDescrizione);
  o.ShowPortaliAttiviBox = Checked(d.ShowPortaliAttiviBox);
  o.ShowNewAdv = Checked(d.ShowNewAdv);
  o.DataPubblicazione = Checked(d.DataPubblicazione);
  o.ControllaPreferiti = Checked(d.ControllaPreferiti);
  o.SubitoAutoUp = Checked(d.Subito_AutoUp);
  o.MgAuto = Checked(d.Multigestionale_Auto);
  o.MgCamper = Checked(d.Multigestionale_Camper);
  o.MgVeicoliCommerciali = Checked(d.Multigestionale_VeicoliCommerciali);
  o.MgMoto = Checked(d.Multigestionale_Moto);
  o.MgRicambi = Checked(d.Multigestionale_Ricambi);
  o.MgRicambiMoto = Checked(d.Multigestionale_RicambiMoto);
  o.SubitoGhostMode = Checked(d.Subito_GhostMode);
  if (d.AnnunciPerPagina != nullptr) o.AnnunciPerPagina = d.AnnunciPerPagina->value();
  return o;
}

void TForm1::SetupListColumns() {
  Lista->setColumnCount(12);
  QStringList captions;
  for (const char* caption : kColumnCaptions) captions << caption;
  Lista->setHeaderLabels(captions);
  // The design widths; the settings load puts the saved ones over them.
  static const int widths[] = {269, 150, 80, 130, 167, 55, 55, 55, 80};
  for (int column = 0; column < 9; ++column) Lista->setColumnWidth(column, widths[column]);
  // ID, position and warning stay in the row as hidden data; ListaItem reads the warning from
  // there.
  for (int column = 9; column < 12; ++column) Lista->setColumnHidden(column, true);
}

// Only packs the arguments into a ListRequest. The page is not a parameter but comes from
// ListaPage, so callers must set that first.
void TForm1::CaricaLista(const QString& Search, bool OnlyAutoUp, bool OnlyFavourites, int PerPage,
                         const QString& OnlyId, const QString& Group, bool OnlyNotActive, bool OnlyWithoutPhoto) {
  ListRequest request;
  request.Search = Search.toStdString();
  request.OnlyAutoUp = OnlyAutoUp;
  request.OnlyFavourites = OnlyFavourites;
  request.PerPage = PerPage;
  request.OnlyId = OnlyId.toStdString();
  request.Group = Group.toStdString();
  request.OnlyNotActive = OnlyNotActive;
  request.OnlyWithoutPhoto = OnlyWithoutPhoto;
  request.Page = ListaPage;
  LoadList(std::move(request));
}

// Runs the whole load in one call: counts, page, look-ups, rows, captions. The request is taken by
// value because a barcode hit changes it on the way.
void TForm1::LoadList(ListRequest request) {
  // 1. Start. Status writers find their ad's row again by id, so a load does not stop them.
  Lista->clear();
  // ImageListaBig and thumbnail_cache_ share their indices, and rows store such an index, so both
  // are emptied together with the rows.
  ImageListaBig.clear();
  thumbnail_cache_.clear();
  ActiveCount = 0;
  OtherCount = 0;
  SetFirstTabIcon(0);
  options_ = ReadListOptions();
  const ListOptions& o = options_;
  // Kept as a member because ListThumbnail composes images later, on demand, and must use the
  // options this list was loaded with.
  thumb_flags_ = {o.ThumbnailSize, o.SubitoAutoUp, o.ShowPhotoNumber, o.ControllaPreferiti, o.Portal};
  SetPanelAvviso("Caricamento lista in corso...");
  // Columns are set up only when they are not there yet; doing it on every load would undo the
  // user's widths.
  if (Lista->columnCount() != 12) SetupListColumns();
  Lista->headerItem()->setText(3, o.DataPubblicazione ? "Data Pubblicazione" : "Data Creazione");
  const int side = o.NoImage ? 16 : o.ThumbnailSize;
  Lista->setIconSize(QSize(side, side));

  if (!Database) {
    PanelAvviso->hide();
    return;
  }
  SqliteDb& db = *Database;

  // 2. Search text and warehouse barcode
  Guarded([&] {
    const ParsedSearch parsed = ParseSearchText(request.Search);
    // A search text that looks like a barcode and is found in the warehouse becomes a search by ad
    // id. An id already in the request takes precedence, and a code that is not found leaves the
    // text search in place. It must come before BuildListWhere, which reads OnlyId.
    if (request.OnlyId.empty() && LooksLikeBarcode(parsed.Text)) {
      ResultTable code = db.Query("SELECT idannuncio FROM table_magazzino WHERE codiceabarre = ?", {parsed.Text});
      if (code.RowCount() > 0) request.OnlyId = code.Field(0, 0);
    }
  });
  // 3. WHERE
  const SqlPiece where = BuildListWhere(request, o);
  // 4-5. Total and active count
  long long total = 0;
  long long active_total = 0;
  // For this portal one query returns both counts; the others need two, each guarded so that one
  // can fail without losing the other.
  if (o.Portal == "subito") {
    Guarded([&] {
      const SqlPiece counts = BuildSubitoCountsQuery(where);
      ResultTable r = db.Query(counts.Sql, counts.Params);
      total = std::stoll(r.Field(0, 0));
      active_total = std::stoll(r.Field(0, 1));
    });
    SetPanelAvviso("Caricamento lista in corso... (Conteggio annunci)");
  } else {
    Guarded([&] {
      const SqlPiece count = BuildCountQuery(where);
      total = std::stoll(db.Query(count.Sql, count.Params).Scalar());
    });
    SetPanelAvviso("Caricamento lista in corso... (Conteggio annunci)");
    Guarded([&] {
      const SqlPiece active = BuildActiveCountQuery(where, o.Portal);
      active_total = std::stoll(db.Query(active.Sql, active.Params).Scalar());
    });
  }
  // Photo counts are asked for only when images are shown and at most 500 ads match: with 501 they
  // are left out for the whole list.
  const bool photo_count = o.ShowPhotoNumber && !o.NoImage && total <= 500;
  ListTotal = total;
  ListActiveTotal = active_total;
  // 6-7. Page
  SetPanelAvviso("Caricamento lista in corso... (Richiesta dati)");
  ResultTable page;
  Guarded([&] {
    // When this builder returns SQL, the page is read in two steps, first the ids and then the
    // rows of those ids. Empty SQL means the single page query further down is used.
    const SqlPiece ids = BuildPageIdsQuery(where, request, o, photo_count);
    if (!ids.Sql.empty()) {
      ResultTable found = db.Query(ids.Sql, ids.Params);
      std::vector<std::string> page_ids;
      for (int r = 0; r < found.RowCount(); ++r) page_ids.push_back(found.Field(r, 0));
      const SqlPiece rows = BuildRowsOfIdsQuery(IdArray(page_ids));
      page = db.Query(rows.Sql, rows.Params);
      return;
    }
    const SqlPiece query = BuildPageQuery(where, request, o, photo_count);
    page = db.Query(query.Sql, query.Params);
  });

  // The page's look-ups, one query each.
  SetPanelAvviso("Caricamento lista in corso... (Inserimento su lista)");
  std::vector<std::string> ids;
  const int id_column = page.ColumnIndex("id");
  // Without an id column, as after a failed page query, ids stays empty. IdArray then gives "[]",
  // json_each yields no rows and the look-ups find nothing. However many ids there are, each query
  // binds a single parameter.
  for (int r = 0; r < page.RowCount() && id_column >= 0; ++r) ids.push_back(page.Field(r, id_column));
  const std::string id_array = IdArray(ids);
  PageLookups lookups;
  std::unordered_map<std::string, std::string> thumbnails;
  std::set<std::string> borders;
  // Each look-up has its own guard, so a failure costs the rows only that one detail.
  Guarded([&] {
    ResultTable rows = db.Query(
        "SELECT DISTINCT idannuncio FROM table_spedizione WHERE idannuncio IN (SELECT value FROM json_each(?))",
        {id_array});
    for (int r = 0; r < rows.RowCount(); ++r) lookups.WithShipping.insert(rows.Field(r, 0));
  });
  if (!o.NoImage) {
    Guarded([&] {
      // The inner query picks one thumbnail per ad, the one with the lowest indice. Adding 0 makes
      // the order numeric; as text, "10" would come before "2".
      ResultTable rows = db.Query(
          "SELECT t.idannuncio, t.data FROM table_fotosmall2 t WHERE t.id IN (SELECT (SELECT g.id FROM "
          "table_fotosmall2 g WHERE g.idannuncio = j.value ORDER BY g.indice+0 ASC LIMIT 1) FROM json_each(?) j)",
          {id_array});
      for (int r = 0; r < rows.RowCount(); ++r) {
        lookups.WithThumbnail.insert(rows.Field(r, 0));
        thumbnails.emplace(rows.Field(r, 0), rows.Field(r, 1));
      }
    });
    Guarded([&] {
      ResultTable rows = db.Query(
          "SELECT DISTINCT idannuncio FROM table_bordo WHERE idannuncio IN (SELECT value FROM json_each(?))",
          {id_array});
      for (int r = 0; r < rows.RowCount(); ++r) borders.insert(rows.Field(r, 0));
    });
  }
  if (o.ShowPortaliAttiviBox) {
    Guarded([&] {
      std::set<std::string> tessivarno;
      ResultTable rows = db.Query(
          "SELECT idannuncio, adid FROM table_tessivarno_annunci WHERE idannuncio IN (SELECT value FROM "
          "json_each(?)) ORDER BY id",
          {id_array});
      std::set<std::string> seen;
      // Only the first record of each ad counts, by id: if its adid is empty, a later record with
      // a value does not bring the mark back.
      for (int r = 0; r < rows.RowCount(); ++r)
        if (seen.insert(rows.Field(r, 0)).second && !rows.Field(r, 1).empty()) tessivarno.insert(rows.Field(r, 0));
      for (int r = 0; r < page.RowCount(); ++r) {
        const std::string id = page.Field(r, "id");
        std::string marks;
        if (!page.Field(r, "idsubito").empty()) marks += "S";
        if (tessivarno.count(id)) marks += kTessivarnoMark;
        if (!page.Field(r, "webid").empty() && !page.Field(r, "datawebid").empty()) marks += "M";
        // An ad with idsubito, webid and datawebid but no tessivarno entry gets " » SM"; one with
        // none of them gets " » -".
        lookups.PortalMarks[id] = " » " + (marks.empty() ? std::string("-") : marks);
      }
    });
  }

  // 8. Rows
  const QDateTime now = QDateTime::currentDateTime();
  // Repaints and signals are held back while rows are built, so handlers do not run for
  // half-filled rows. The earlier signal state is restored rather than simply switched on.
  Lista->setUpdatesEnabled(false);
  const bool signals_blocked = Lista->blockSignals(true);
  QList<QTreeWidgetItem*> items;
  items.reserve(page.RowCount());
  for (int r = 0; r < page.RowCount(); ++r) {
    // Guarded row by row: one that cannot be mapped is left out and the rest still load. The
    // returns below work like continue.
    Guarded([&] {
      if (!PortalKeepsRow(page.Field(r, "type"), o)) return;
      const ListRowData row = MapListRow(page, r, r, o, photo_count, lookups, now);
      // Drops rows whose status begins with ActiveStem. Like the other tests here it runs after
      // the page was fetched, so a page can show fewer rows than requested.
      if (request.OnlyNotActive && row.Status.rfind(AdStatus::ActiveStem, 0) == 0) return;
      // WithThumbnail is filled only when images are on, so with NoImage it could not tell which
      // ads lack a photo and the test is skipped.
      if (!o.NoImage && request.OnlyWithoutPhoto && lookups.WithThumbnail.count(row.AdId)) return;
      auto* item = new ListaItem();
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
      item->setCheckState(0, Qt::Unchecked);
      item->setText(0, QString::fromStdString(row.Caption));
      for (int s = 0; s < 11; ++s) item->setText(s + 1, QString::fromStdString(row.Sub[s]));
      if (o.NoImage) {
        item->setIcon(0, small_icon_);
      } else {
        ListThumbnailSource source;
        auto thumb = thumbnails.find(row.AdId);
        if (thumb != thumbnails.end()) source.ThumbnailBase64 = thumb->second;
        source.AdId = row.AdId;
        source.AutoUp = row.AutoUp;
        source.AutoPageUp = row.AutoPageUp;
        source.Favourite = row.Favourite;
        source.Border = borders.count(row.AdId) > 0;
        source.Locked = row.Locked;
        // An ad counts as new for one day: created at 15:00, it keeps the mark until 15:00 the
        // next day.
        source.IsNew = o.ShowNewAdv && now < row.Created.addDays(1);
        source.PhotoCount = row.PhotoCount;
        source.Active = row.Active;
        source.Preferiti = row.Preferiti;
        source.NoText = row.NoText;
        ImageListaBig.push_back(std::move(source));
        // The row remembers its place in ImageListaBig, not its row number, because skipped rows
        // add no source. The first one stored gets 0.
        item->setData(0, Qt::UserRole + 1, static_cast<int>(ImageListaBig.size()) - 1);
      }
      // These two count the rows shown on this page; total and active_total cover all matches.
      if (row.Active) ++ActiveCount;
      else ++OtherCount;
      items.append(item);
    });
  }
  thumbnail_cache_.resize(ImageListaBig.size());
  // The rows are added in one go, and the list owns them from here on.
  Lista->addTopLevelItems(items);
  Lista->blockSignals(signals_blocked);
  Lista->setUpdatesEnabled(true);

  // 9. Captions and paging
  Guarded([&] {
    Lista->headerItem()->setText(0, QString("Titolo (Annunci : %1 - Attivi : %2 - Altri : %3)")
                                        .arg(Lista->topLevelItemCount())
                                        .arg(ActiveCount)
                                        .arg(OtherCount));
    // At least 1, so that the division below cannot be by zero.
    const int per_page = request.PerPage < 1 ? 1 : request.PerPage;
    if (o.AnnunciPerPagina < total) {
      // Rounds up: 101 ads at 50 per page give (101 + 49) / 50 = 3 pages.
      const long long pages = (total + per_page - 1) / per_page;
      PanelPageCount->show();
      AnnunciTotaliLabel->setText(QString("Annunci totali %1 di cui attivi %2").arg(total).arg(active_total));
      ContaPagine->setText(QString("Pagina %1 di %2").arg(ListaPage).arg(pages));
      ListaPageCount = static_cast<int>(pages);
      BtPaginaIndietro->setEnabled(ListaPage != 1);
      BtPaginaIniziale->setEnabled(ListaPage != 1);
      // With 101 ads at 50 per page, page 2 gives 100 < 101, so there is more; page 3 gives 150
      // and the forward buttons are disabled. The cast keeps the product from overflowing int.
      const bool more = static_cast<long long>(ListaPage) * per_page < total;
      BtPaginaAvanti->setEnabled(more);
      BtPaginaFinale->setEnabled(more);
    } else {
      PanelPageCount->hide();
    }
    // A single hit is selected and given the focus. Signals are on again by now, so this selection
    // is announced like a click.
    if (Lista->topLevelItemCount() == 1) {
      Lista->topLevelItem(0)->setSelected(true);
      Lista->setCurrentItem(Lista->topLevelItem(0));
      Lista->setFocus();
    }
  });
  PanelAvviso->hide();
}

// Composes an image the first time it is asked for and keeps it in the cache. An index out of
// range gives a null pixmap; a failed composition also stays null and is tried again on the next
// call.
QPixmap TForm1::ListThumbnail(int index) {
  if (index < 0 || index >= static_cast<int>(ImageListaBig.size())) return {};
  if (thumbnail_cache_.size() != ImageListaBig.size()) thumbnail_cache_.resize(ImageListaBig.size());
  QPixmap& cached = thumbnail_cache_[index];
  if (cached.isNull()) {
    try {
      cached = QPixmap::fromImage(ComposeListThumbnail(ImageListaBig[index], thumb_flags_));
    } catch (...) {
    }
  }
  return cached;
}

// ---------------------------------------------------------------------------------------
// Filters and paging

void TForm1::ReloadWithFilter() {
  // Loads with the filters as they stand now: title, group and the without-photo button. The page
  // is kept, so paging stays within the same result.
  CaricaLista(Filtra_Titolo->text(), false, false, ReadListOptions().AnnunciPerPagina, QString(),
              Filtra_Gruppo->currentText(), false, BtSenzaFoto->isChecked());
}

void TForm1::BtFiltraClick() {
  // Back to the first page, since a narrower filter may have fewer pages than the one now open.
  ListaPage = 1;
  ReloadWithFilter();
}

void TForm1::BtSenzaFotoClick() { BtFiltraClick(); }

void TForm1::BtPaginaIndietroClick() {
  // Relies on LoadList, which disables this button on page 1, to keep ListaPage from dropping to
  // 0.
  ListaPage -= 1;
  ReloadWithFilter();
}

void TForm1::BtPaginaAvantiClick() {
  ListaPage += 1;
  ReloadWithFilter();
}

void TForm1::BtPaginaFinaleClick() {
  // Uses the page count that LoadList stored when it last showed the paging panel.
  ListaPage = ListaPageCount;
  ReloadWithFilter();
}

void TForm1::BtAggiornaClick() {
  ListaPage = 1;
  // Signals are blocked while the text is cleared, so nothing that listens to the filter box
  // reacts before the load below. Group and without-photo filters stay in force; only the title
  // search is dropped.
  const bool blocked = Filtra_Titolo->blockSignals(true);
  Filtra_Titolo->clear();
  Filtra_Titolo->blockSignals(blocked);
  ListaFindIndex = -1;
  Page->setCurrentIndex(0);
  CaricaLista(QString(), false, false, ReadListOptions().AnnunciPerPagina, QString(), Filtra_Gruppo->currentText(),
              false, BtSenzaFoto->isChecked());
}

void TForm1::StarClick() {
  ListaPage = 1;
  Filtra_Titolo->clear();
  // Shows only ads with automatic bump, and ignores the group and without-photo filters.
  CaricaLista(QString(), true, false, ReadListOptions().AnnunciPerPagina, QString(), QString(), false, false);
}

void TForm1::StarGreenClick() {
  ListaPage = 1;
  Filtra_Titolo->clear();
  // Shows only favourites; unlike StarClick it still respects the without-photo button.
  CaricaLista(QString(), false, true, ReadListOptions().AnnunciPerPagina, QString(), QString(), false,
              BtSenzaFoto->isChecked());
}
