/*
 * Lets the user keep the stored list of Facebook groups to publish on. A worker thread scrolls the
 * joined-groups page until its source stops changing, cuts names and ids out of it, fetches each
 * group's own page when member counts are asked for, and hands finished text lines to the window's
 * left list. Adding a group writes its caption to table_opzioni, and the right list is then
 * reloaded from the database. The caption, ending in " - <id>", is the shared format: ids are cut
 * back out of it wherever one is needed. The worker reaches widgets only through Ui(), and each
 * write takes DatabaseLock first.
 */
#include "portals/facebook/group_list.h"

#include <QAction>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "core/database.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/facebook/facebook.h"
#include "publishing/browser_windows.h"
#include "publishing/page_fetcher.h"

namespace {

// Qt widgets belong to the UI thread, so TSelezioneGruppi passes its widget and dialog code
// through here instead of calling it directly.
void Ui(const std::function<void()>& fn) { platform::Synchronize(fn); }

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  return b;
}

// One header label means one visible column. Column 1 of a row is still there as hidden data: the
// database id in the right list, "SI" or "NO" in the left one.
QTreeWidget* List(const char* name, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setHeaderLabels({"Nome gruppo"});
  list->setRootIsDecorated(false);
  list->setAlternatingRowColors(true);
  list->setStyleSheet("QTreeWidget { alternate-background-color: white; background-color: rgb(217, 236, 255); }");
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  return list;
}

// A refused write of the stored list: the database keeps what it had.
void WarnListNotSaved(const char* text) { platform::Message("Attenzione", text, platform::Icon::Warning); }

// 0 gives green, 2 gives red and any other number gray, so "not checked" (1) and the placeholder
// row look the same.
QIcon StateIcon(int state) {
  QPixmap picture(12, 12);
  picture.fill(state == 0 ? Qt::green : state == 2 ? Qt::red : Qt::gray);
  return QIcon(picture);
}

}  // namespace

// The empty-id test matters because GroupIdOf gives an empty id for a text without a dash, so
// visiting such a row does nothing. Timer2 is started only when CreaBrowser returns false, while
// TimerApriPortale starts in both cases.
void VisitFacebookGroup(std::string id) {
  if (id.empty()) return;
  if (id.size() > 1000) id.resize(1000);
  auto* window = new TForm_LoginFacebook();
  window->PortalTag = "marketplace";
  window->GroupId = id;
  window->show();
  if (!window->CreaBrowser(window->CreaWindowParent())) window->Timer2->start();
  window->TimerApriPortale->start();
  window->PanelDebug_Top->setVisible(true);
  AddBrowserForm(window);
}

// Searches from the right, so dashes inside the name do no harm: "(n/d) | Casa-Mare - 123" leaves
// " 123" after the last dash and "123" once the first character is dropped. That character is
// dropped whatever it is, so the separator has to be " - ". A text without a dash gives an empty
// id.
std::string GroupIdOf(const std::string& text) {
  const std::size_t dash = text.rfind('-');
  if (dash == std::string::npos) return {};
  std::string id = text.substr(dash + 1);
  if (!id.empty()) id.erase(0, 1);
  return id;
}

// QString upper-cases accented letters too, which a byte-wise comparison of UTF-8 would not.
// "casa" and "CASA" are neither less than the other, so the stable sort in FillFoundGroups leaves
// them in page order.
bool GroupCaptionLess(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).toUpper() < QString::fromStdString(b).toUpper();
}

std::vector<JoinedGroup> ParseJoinedGroupEntries(const std::string& page_text, const std::string& site) {
  std::vector<JoinedGroup> groups_found;
  const std::string groups = LowerAscii(site) + "/groups/";
  const std::string anchor = "href=\"" + groups;
  const std::string_view text(page_text);
  // One pass: every marker is looked for from a place that only moves forward.
  size_t mask = std::string_view::npos;
  // Remembers that a search was made, so that a mask of npos can mean "there is none further on".
  // Without it, a page with no more masks would be scanned to its end again for each link.
  bool mask_searched = false;
  size_t start = 0;
  while (groups_found.size() < kMaxJoinedGroups) {
    const size_t at = text.find(anchor, start);
    if (at == std::string_view::npos) break;
    const size_t body = at + anchor.size();
    // The mask found earlier is kept as long as it lies behind the current link; a new search is
    // made only when the link has moved past it.
    if (!mask_searched || (mask != std::string_view::npos && mask < body)) {
      mask = text.find("<mask id=\"", body);
      mask_searched = true;
    }
    // The anchor up to the next mask; a chunk of 1024 characters or more is no group entry.
    if (mask != std::string_view::npos && anchor.size() + (mask - body) < 1024) {
      // The chunk begins at the link itself, so a link to "<site>/groups/123/" gives the id "123".
      // A link without a "/" after the id is no usable entry.
      const std::string chunk(text.substr(at, mask - at));
      const std::string id = ExtractBetween(chunk, groups, "/");
      std::string name = ExtractBetween(chunk, "aria-label=\"", "\"");
      // Question marks are dropped before trimming, so a name made only of them ends up empty and
      // the entry is skipped below.
      name.erase(std::remove(name.begin(), name.end(), '?'), name.end());
      name = TrimText(name);
      // Entities are decoded only now: a quote written as an entity in the name must not end the
      // aria-label search above.
      if (!id.empty() && !name.empty()) groups_found.push_back({UnescapeHtml(name), id});
    }
    const size_t next = text.find(groups, start);
    if (next == std::string_view::npos || next + 15 >= text.size()) break;
    start = next + 15;
  }
  return groups_found;
}

// The state has to be one digit character, because FillFoundGroups takes the first character as
// the icon state and shows the rest. State '0' with "1250", "Casa" and "123" gives "0(1250) | Casa
// - 123".
std::string FoundGroupLine(char state, const std::string& members, const std::string& name, const std::string& id) {
  return std::string(1, state) + "(" + members + ") | " + name + " - " + id;
}

std::vector<std::string> ParseJoinedGroups(const std::string& page_text, const std::string& site) {
  std::vector<std::string> lines;
  for (const auto& group : ParseJoinedGroupEntries(page_text, site))
    lines.push_back(FoundGroupLine('1', "n/d", group.Name, group.Id));
  return lines;
}

namespace {
// These three texts keep their capitals because ReadGroupMembership searches the page as fetched,
// not a lower-cased copy.
const char* const kMembersMarker = "\"formatted_count_text\":\"Membri: ";
const char* const kPendingText = "La tua richiesta di iscrizione è in sospeso";
const char* const kPausedText = "La pubblicazione dei post in questo gruppo è stata messa temporaneamente in pausa";
}  // namespace

// The same signs that ReadGroupMembership looks for. The two block texts are shared constants, but
// the member count and the "Questo contenuto non" text are spelled out separately in both places,
// so a change of wording has to be made in both.
std::string GroupMembershipMarkers() {
  return std::string("\"formatted_count_text\":\"Membri:\r\n") + kPendingText + "\r\n" + kPausedText +
         "\r\n\"props\":{\"title\":\"Questo contenuto non \r\n";
}

// The block texts are tested first and '2' is kept even when no count is on the page. A page with
// only "Membri: 1250" gives '0' and "1250"; an empty page gives '1' and "n/d". A count longer than
// 40 characters is emptied but leaves the state alone.
GroupMembership ReadGroupMembership(const std::string& fetched_page) {
  GroupMembership m;
  if (fetched_page.find(kPendingText) != std::string::npos || fetched_page.find(kPausedText) != std::string::npos ||
      fetched_page.find("Questo contenuto non è al momento disponibile") != std::string::npos)
    m.State = '2';
  if (!fetched_page.empty()) {
    m.Members = ExtractBetween(fetched_page, kMembersMarker, "\"");
    // A count is a short text; anything else is not one.
    if (m.Members.size() > 40) m.Members.clear();
  }
  // A page that shows neither the count nor a block (empty, not loaded, a login page) tells
  // nothing: the group is left as not checked.
  if (m.State != '2' && fetched_page.find(kMembersMarker) == std::string::npos) {
    m.State = '1';
    m.Members = "n/d";
  }
  return m;
}

// --- window ----------------------------------------------------------------------------------

TForm_ScegliGruppiMarketplace::TForm_ScegliGruppiMarketplace(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_ScegliGruppiMarketplace");
  setWindowTitle("Scegli su quali gruppi pubblicare i tuoi annunci marketplace");
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  LabelAggiornaLista = Button("LabelAggiornaLista", "Aggiorna la lista gruppi", this);
  LabelAggiornaLista->setFlat(true);
  ListaGruppiFacebook = List("ListaGruppiFacebook", this);
  BtAggiungiGruppo = Button("BtAggiungiGruppo", "Aggiungi gruppo", this);
  BtAggiungiTuttiIGruppi = Button("BtAggiungiTuttiIGruppi", "Aggiungi tutti", this);
  BtVisitaGruppo = Button("BtVisitaGruppo", "Visita gruppo", this);
  MemberCount = new QCheckBox("Mostra il numero di membri del gruppo", this);
  MemberCount->setObjectName("MemberCount");
  // The casts give the braced list a single element type, which the loop needs because the widgets
  // are of different classes. The order here is the order on screen.
  for (QWidget* w : {static_cast<QWidget*>(LabelAggiornaLista), static_cast<QWidget*>(MemberCount),
                     static_cast<QWidget*>(ListaGruppiFacebook),
                     static_cast<QWidget*>(BtAggiungiGruppo), static_cast<QWidget*>(BtAggiungiTuttiIGruppi),
                     static_cast<QWidget*>(BtVisitaGruppo)})
    left->addWidget(w);
  auto* right = new QVBoxLayout;
  ListaMieiGruppi = List("ListaMieiGruppi", this);
  BtRimuoviGruppo = Button("BtRimuoviGruppo", "Rimuovi gruppo", this);
  BtRimuoviTutti = Button("BtRimuoviTutti", "Rimuovi tutti", this);
  BtModifica = Button("BtModifica", "Modifica nome gruppo", this);
  for (QWidget* w : {static_cast<QWidget*>(ListaMieiGruppi), static_cast<QWidget*>(BtRimuoviGruppo),
                     static_cast<QWidget*>(BtRimuoviTutti), static_cast<QWidget*>(BtModifica)})
    right->addWidget(w);
  lists->addLayout(left);
  lists->addLayout(right);
  layout->addLayout(lists);

  connect(LabelAggiornaLista, &QPushButton::clicked, this, [this] { LabelAggiornaListaClick(); });
  connect(BtAggiungiGruppo, &QPushButton::clicked, this, [this] { BtAggiungiGruppoClick(); });
  connect(ListaGruppiFacebook, &QTreeWidget::itemDoubleClicked, this, [this] { BtAggiungiGruppoClick(); });
  connect(BtAggiungiTuttiIGruppi, &QPushButton::clicked, this, [this] { BtAggiungiTuttiIGruppiClick(); });
  connect(BtRimuoviGruppo, &QPushButton::clicked, this, [this] { BtRimuoviGruppoClick(); });
  connect(ListaMieiGruppi, &QTreeWidget::itemDoubleClicked, this, [this] { BtRimuoviGruppoClick(); });
  connect(BtRimuoviTutti, &QPushButton::clicked, this, [this] { BtRimuoviTuttiClick(); });
  connect(BtModifica, &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem* row = ListaMieiGruppi->currentItem()) ListaMieiGruppi->editItem(row, 0);
  });
  // itemChanged is also sent when code sets a text, so loading_ keeps CaricaListaGruppi from
  // writing each row it loads straight back to the database. Column 1 gives the row's database id,
  // column 0 the new name.
  connect(ListaMieiGruppi, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int) {
    if (!loading_) ListaMieiGruppiEdited(row->text(1).toStdString(), row->text(0).toStdString());
  });
  connect(BtVisitaGruppo, &QPushButton::clicked, this, [this] {
    QTreeWidgetItem* row = ListaGruppiFacebook->currentItem();
    // The placeholder row is marked "NO" and has no group behind it.
    if (row && row->text(1) != "NO") VisitFacebookGroup(GroupIdOf(row->text(0).toStdString()));
  });
  // The right list's pop-up menu.
  Visitagruppo1 = new QAction("Visita gruppo", ListaMieiGruppi);
  Visitagruppo1->setObjectName("Visitagruppo1");
  ListaMieiGruppi->addAction(Visitagruppo1);
  // With this policy Qt builds the pop-up menu from the actions added to the widget, so no menu
  // object is needed.
  ListaMieiGruppi->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(Visitagruppo1, &QAction::triggered, this, [this] { Visitagruppo1Click(); });
}

void TForm_ScegliGruppiMarketplace::Visitagruppo1Click() {
  QTreeWidgetItem* row = ListaMieiGruppi->currentItem();
  if (row != nullptr) VisitFacebookGroup(GroupIdOf(row->text(0).toStdString()));
}

void TForm_ScegliGruppiMarketplace::CaricaListaGruppi() {
  // Has to be set before the first change to the list and cleared after the last one. A failed
  // query is caught below, so the flag is cleared on that path too and later edits are still
  // saved.
  loading_ = true;
  ListaMieiGruppi->clear();
  try {
    // Sorted by the whole stored text, which for groups added from the left list begins with the
    // member count in brackets, not with the name.
    ResultTable rows = Database->Query(
        "SELECT id, valore FROM table_opzioni WHERE opzione = 'GRUPPIMARKETPLACE' ORDER BY valore ASC", {});
    for (int i = 0; i < rows.RowCount(); ++i) {
      auto* row = new QTreeWidgetItem(ListaMieiGruppi);
      row->setText(0, QString::fromStdString(rows.Field(i, 1)));
      // The id goes into the hidden column. Removal and renaming use it to find the row in
      // table_opzioni, since the name can be edited.
      row->setText(1, QString::fromStdString(rows.Field(i, 0)));
      row->setFlags(row->flags() | Qt::ItemIsEditable);
    }
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi Facebook, lista gruppi : ") + e.what());
  }
  ListaMieiGruppi->setHeaderLabels({QString("Nome gruppo (%1)").arg(ListaMieiGruppi->topLevelItemCount())});
  loading_ = false;
}

void TForm_ScegliGruppiMarketplace::ShowPlaceholder() {
  ListaGruppiFacebook->clear();
  auto* row = new QTreeWidgetItem(ListaGruppiFacebook);
  row->setText(0, "Attendere...");
  // "NO" tells the add and visit handlers that this row is not a group, and tells ShowReadCount
  // that the placeholder is still showing.
  row->setText(1, "NO");
  row->setIcon(0, StateIcon(1));
}

// Writes only while the first row is the placeholder, so a late count cannot overwrite a real
// group's caption.
void TForm_ScegliGruppiMarketplace::ShowReadCount(int parsed, int seen) {
  QTreeWidgetItem* row = ListaGruppiFacebook->topLevelItem(0);
  if (row == nullptr || row->text(1) != "NO") return;
  row->setText(0, QString("Attendere... %1/%2").arg(parsed).arg(seen));
}

void TForm_ScegliGruppiMarketplace::FillFoundGroups(const std::vector<std::string>& lines) {
  std::vector<std::string> captions;
  std::vector<int> states;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    captions.push_back(line.substr(1));
  }
  std::vector<std::size_t> order(captions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions instead of the captions themselves, so that the original index is still there
  // to find the state that goes with each caption.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return GroupCaptionLess(captions[a], captions[b]); });
  ListaGruppiFacebook->clear();
  for (std::size_t i : order) {
    auto* row = new QTreeWidgetItem(ListaGruppiFacebook);
    row->setText(0, QString::fromStdString(captions[i]));
    row->setText(1, "SI");
    const int state = lines[i][0] - '0';
    row->setIcon(0, StateIcon(state));
    row->setData(0, Qt::UserRole, state);
  }
  ListaGruppiFacebook->setHeaderLabels({QString("Nome Gruppo (trovati : %1)").arg(captions.size())});
}

// The button stays disabled until TSelezioneGruppi::End enables it again, which keeps a second
// read from being started from here meanwhile. The debug setting and the check box are read now,
// on the UI thread, so the worker need not touch them.
void TForm_ScegliGruppiMarketplace::LabelAggiornaListaClick() {
  ShowPlaceholder();
  auto reader = std::make_shared<TSelezioneGruppi>();
  reader->Form = this;
  reader->Visible = SettingChecked(SettingKey::Marketplace_Debug);
  reader->MemberCheck = MemberCount->isChecked();
  LabelAggiornaLista->setEnabled(false);
  reader->Start();
}

void TForm_ScegliGruppiMarketplace::BtAggiungiGruppoClick() {
  QTreeWidgetItem* row = ListaGruppiFacebook->currentItem();
  if (row == nullptr || row->text(1) == "NO") return;
  // Double spaces are reduced before the text is stored. BtAggiungiTuttiIGruppiClick does the
  // same, so its comparison with the stored texts works for rows added either way.
  const std::string text = RemoveDoubleSpaces(row->text(0).toStdString());
  const std::string id = GroupIdOf(text);
  // A group counts as already stored when the id matches, whatever its name or member count, so a
  // renamed group is not added a second time by this button.
  for (int i = 0; i < ListaMieiGruppi->topLevelItemCount(); ++i)
    if (GroupIdOf(ListaMieiGruppi->topLevelItem(i)->text(0).toStdString()) == id) return;
  if (!TryDatabaseLockOnce()) return;
  bool saved = true;
  try {
    Database->Execute("INSERT INTO table_opzioni (id, opzione, valore) VALUES (NULL, 'GRUPPIMARKETPLACE', ?)", {text});
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi Facebook, aggiunta gruppo : ") + e.what());
    saved = false;
  }
  // The lock is given back before the list is reloaded and before the warning opens, so it is not
  // held while the user reads a message.
  DatabaseLock.Leave();
  CaricaListaGruppi();
  if (!saved) WarnListNotSaved("Impossibile aggiungere il gruppo: la lista dei gruppi non è stata modificata.");
}

void TForm_ScegliGruppiMarketplace::BtAggiungiTuttiIGruppiClick() {
  // The question comes first: no lock or transaction is held while the user answers.
  if (platform::Message("Conferma", "Aggiungere tutti i gruppi?", platform::Icon::Question,
                        platform::Buttons::YesNo) == platform::Answer::Yes) {
    std::vector<std::string> texts;
    for (int i = 0; i < ListaGruppiFacebook->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = ListaGruppiFacebook->topLevelItem(i);
      if (row->text(1) == "NO") continue;
      // Here a duplicate is a row with exactly the same text, while the single add compares ids.
      // The texts already collected are checked too, so a group listed twice on the left is
      // inserted once.
      const std::string text = RemoveDoubleSpaces(row->text(0).toStdString());
      bool stored = false;
      for (int j = 0; j < ListaMieiGruppi->topLevelItemCount(); ++j)
        if (ListaMieiGruppi->topLevelItem(j)->text(0).toStdString() == text) stored = true;
      if (!stored && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
    if (!TryDatabaseLockOnce()) return;
    try {
      // One transaction for the whole list: if an insert fails part way none of them stays, as the
      // warning below tells the user.
      RunInTransaction(*Database, [&] {
        for (const auto& text : texts)
          Database->Execute("INSERT INTO table_opzioni (id, opzione, valore) VALUES (NULL, 'GRUPPIMARKETPLACE', ?)",
                            {text});
      });
    } catch (const std::exception& e) {
      AddLog(std::string("Gruppi Facebook, aggiunta gruppi : ") + e.what());
      DatabaseLock.Leave();
      CaricaListaGruppi();
      WarnListNotSaved("Impossibile aggiungere i gruppi: la lista dei gruppi non è stata modificata.");
      return;
    }
    DatabaseLock.Leave();
  }
  CaricaListaGruppi();
}

void TForm_ScegliGruppiMarketplace::BtRimuoviGruppoClick() {
  QTreeWidgetItem* row = ListaMieiGruppi->currentItem();
  if (row == nullptr) return;
  if (!TryDatabaseLockOnce()) return;
  try {
    Database->Execute("DELETE FROM table_opzioni WHERE id = ?", {row->text(1).toStdString()});
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi Facebook, rimozione gruppo : ") + e.what());
    DatabaseLock.Leave();
    WarnListNotSaved("Impossibile rimuovere il gruppo: la lista dei gruppi non è stata modificata.");
    return;
  }
  DatabaseLock.Leave();
  // The row goes only after the database has accepted the deletion. Deleting the item also takes
  // it out of the tree, so the count read on the next line is already the new one.
  delete row;
  ListaMieiGruppi->setHeaderLabels({QString("Nome gruppo (%1)").arg(ListaMieiGruppi->topLevelItemCount())});
}

void TForm_ScegliGruppiMarketplace::BtRimuoviTuttiClick() {
  if (platform::Message("Conferma", "Rimuovere tutti i gruppi?", platform::Icon::Warning, platform::Buttons::YesNo) ==
      platform::Answer::Yes) {
    if (!TryDatabaseLockOnce()) return;
    try {
      RunInTransaction(*Database, [] {
        Database->Execute("DELETE FROM table_opzioni WHERE opzione = 'GRUPPIMARKETPLACE'", {});
      });
    } catch (const std::exception& e) {
      AddLog(std::string("Gruppi Facebook, rimozione gruppi : ") + e.what());
      DatabaseLock.Leave();
      CaricaListaGruppi();
      WarnListNotSaved("Impossibile rimuovere i gruppi: la lista dei gruppi non è stata modificata.");
      return;
    }
    DatabaseLock.Leave();
  }
  CaricaListaGruppi();
}

// The text is stored whole, including the " - <id>" ending from which GroupIdOf later cuts the id,
// so an edit has to keep that ending. A saved edit leaves the row where it is until the next
// reload.
void TForm_ScegliGruppiMarketplace::ListaMieiGruppiEdited(const std::string& row_id, const std::string& text) {
  // The list shows again the stored name, once the edit has ended.
  auto show_stored = [this] { QTimer::singleShot(0, this, [this] { CaricaListaGruppi(); }); };
  if (!TryDatabaseLockOnce()) {
    show_stored();
    return;
  }
  try {
    // The reload on failure waits for the next turn of the event loop, because it clears the list
    // and would destroy the very row whose change is still being signalled.
    Database->Execute("UPDATE table_opzioni SET valore = ? WHERE id = ?", {text, row_id});
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi Facebook, nome gruppo : ") + e.what());
    DatabaseLock.Leave();
    show_stored();
    WarnListNotSaved("Impossibile salvare il nome del gruppo: resta quello di prima.");
    return;
  }
  DatabaseLock.Leave();
}

TForm_ScegliGruppiMarketplace* ShowGroupListWindow() {
  // QPointer turns null when the window is destroyed, so a new one is then made. Otherwise the
  // same window is used again with its right list reloaded.
  static QPointer<TForm_ScegliGruppiMarketplace> window;
  if (!window) window = new TForm_ScegliGruppiMarketplace();
  window->CaricaListaGruppi();
  window->show();
  return window;
}

void TForm_ScegliGruppiMarketplace_CaricaListaGruppi() { ShowGroupListWindow(); }

// --- reader ----------------------------------------------------------------------------------

void TSelezioneGruppi::End() {
  // Each way out of Execute comes through here, also after an exception; a path that missed it
  // would leave the refresh button disabled. Form is tested inside the UI call because the window
  // may be gone by then.
  D.CloseBrowserWindow();
  Ui([this] {
    if (Form) Form->LabelAggiornaLista->setEnabled(true);
  });
}

void TSelezioneGruppi::Execute() {
  try {
    D.Visible = Visible;
    D.OpenUntilReady(1000, 1000);
    PauseMs(500);
    if (CheckFacebookHome(D) != LoginState::LoggedIn) {
      // The browser is closed before any message is shown, so it does not stay open behind a
      // waiting dialog.
      End();
      PauseMs(500);
      return;
    }
    if (!D.OnPersonalProfile()) {
      End();
      PauseMs(500);
      Ui([] { platform::Message("Attenzione", "Non riesco ad accedere a Marketplace!", platform::Icon::Warning); });
      return;
    }
    D.NavigateTo(FacebookAddress("/groups/joins/"));
    std::string current, previous;
    int passes = 0;
    int seen = 0;
    // current is read before scrolling to the bottom and previous after it, so equal texts mean
    // that scrolling loaded nothing more. Both start empty, which the test does not accept as
    // equal, so the first round runs and an empty page is tried again.
    while (!(current == previous && !current.empty()) && passes < 150) {
      if (current != previous) {
        ++passes;
        seen = CountOccurrences("aria-label=\"visualizza gruppo\"", current);
        Ui([this, seen] {
          if (Form) Form->ListaGruppiFacebook->setHeaderLabels({QString("Nome Gruppo (trovati : %1)").arg(seen)});
        });
      }
      // passes can grow by up to three a round, so 150 is not the number of rounds. The first
      // round adds 2; if each later one adds 3, the loop stops at 152 after 51 rounds.
      if (current.find("groups you manage") == std::string::npos) ++passes;
      D.ReadPageSource();
      current = D.PageText;
      D.Refresh();
      PauseMs(1000);
      D.RunScript("window.scrollTo(0, document.body.scrollHeight);");
      PauseMs(1500);
      D.Refresh();
      PauseMs(1000);
      D.ReadPageSource();
      previous = D.PageText;
      ++passes;
    }
    std::vector<std::string> lines;
    int parsed = 0;
    for (const auto& group : ParseJoinedGroupEntries(current, FacebookBase())) {
      ++parsed;
      Ui([this, parsed, seen] {
        if (Form) Form->ShowReadCount(parsed, seen);
      });
      // Without the member check no group page is opened: each group gets state '1' and "n/d", and
      // the read ends much sooner.
      if (!MemberCheck) {
        lines.push_back(FoundGroupLine('1', "n/d", group.Name, group.Id));
        continue;
      }
      // 20 s for a group page (on the connector's pacing, never below 5 s).
      const int budget_ms = std::max(5000, static_cast<int>(20000 * FacebookPacing().Scale));
      const std::string page = ChromeFetchPageHtml(FacebookAddress("/groups/" + group.Id), "", budget_ms,
                                                   GroupMembershipMarkers());
      const GroupMembership m = ReadGroupMembership(page);
      lines.push_back(FoundGroupLine(m.State, m.Members, group.Name, group.Id));
    }
    PauseMs(500);
    // The lines are copied into the call. It is made even when there are none, since filling the
    // list is also what removes the placeholder.
    Ui([this, lines] {
      if (Form) Form->FillFoundGroups(lines);
    });
    // Both signs are needed for the warning: no entry parsed and no "visualizza gruppo" label on
    // the page. The first 300 characters go to the log to show which page was there.
    if (parsed == 0 && current.find("aria-label=\"visualizza gruppo\"") == std::string::npos) {
      // Not the page of the groups joined (or none joined): said, not shown as an empty result.
      AddLog("Gruppi Facebook, lettura gruppi : pagina dei gruppi non riconosciuta : " + current.substr(0, 300));
      Ui([] {
        platform::Message("Attenzione",
                          "Non ho trovato nessun gruppo: la pagina dei tuoi gruppi non si è caricata o non è stata "
                          "riconosciuta. Riprova tra qualche minuto.",
                          platform::Icon::Warning);
      });
    }
    PauseMs(1000);
    End();
    PauseMs(500);
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi Facebook, lettura gruppi : ") + e.what());
    End();
  }
}
