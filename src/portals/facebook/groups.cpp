/*
 * Publishes ads in Facebook groups, from choosing the groups to recording the result. The chooser
 * shows the stored groups with their posting state for one ad; its button turns the ticked rows
 * into "<name> - <id>" lines, and each ad and group that passes the checks becomes a queued job. A
 * started job gets a worker that drives the browser to the group's page and, by what it finds
 * there, writes a discussion post or fills the sale form for an item or a vehicle. Success or
 * failure is then written to table_archiviomercatinifacebook. Page markers are in lower case and
 * in Italian for the most part, so they depend on the language of the site.
 */
#include "portals/facebook/groups.h"

#include <QAbstractSlider>
#include <QAction>
#include <QEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/ad_helpers.h"
#include "core/app_state.h"
#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "core/lookups.h"
#include "core/photo_overlays.h"
#include "core/settings_store.h"
#include "core/text_helpers.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"
#include "portals/facebook/facebook_jobs.h"
#include "portals/facebook/group_list.h"
#include "portals/facebook/marketplace_protocol.h"
#include "core/ad_status.h"
#include "publishing/connector_commands.h"
#include "publishing/browser_windows.h"
#include "publishing/form_log.h"
#include "publishing/form_questions.h"
#include "publishing/main_window_areas.h"
#include "publishing/services.h"
#include "publishing/upload_photos.h"
#include "publishing/widget_helpers.h"

namespace {

const char* const kCrLf = "\r\n";

void Ui(const std::function<void()>& fn) { platform::Synchronize(fn); }

// Null when no list has been hooked up. CheckedRows takes null as "nothing ticked", so callers can
// pass the result straight on.
QTreeWidget* MainList() {
  auto& service = MainWindowService();
  return service.Lista ? service.Lista() : nullptr;
}

std::vector<QTreeWidgetItem*> CheckedRows(QTreeWidget* lista) {
  std::vector<QTreeWidgetItem*> rows;
  if (lista == nullptr) return rows;
  for (int i = 0; i < lista->topLevelItemCount(); ++i)
    if (lista->topLevelItem(i)->checkState(0) == Qt::Checked) rows.push_back(lista->topLevelItem(i));
  return rows;
}

std::string RowAdId(QTreeWidgetItem* row) { return row->text(kListAdIdColumn).toStdString(); }

// The same three colours stand behind the chooser's links: gray for waiting (1), green for sent
// (0), red for a failed sending (2).
QIcon StateIcon(int state) {
  QPixmap picture(12, 12);
  picture.fill(state == 0 ? Qt::green : state == 2 ? Qt::red : Qt::gray);
  return QIcon(picture);
}

QPushButton* Link(const char* name, const char* text, QWidget* parent) {
  auto* link = new QPushButton(QString::fromUtf8(text), parent);
  link->setObjectName(name);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  return link;
}

// A pause inside the page, on the same pacing as the thread's own pauses.
int PagePauseMs(int ms) { return std::max(1, static_cast<int>(std::lround(ms * FacebookPacing().Scale))); }

// The text only defines compila150; the "compila150();" passed beside it to TwoRun starts it. The
// wait takes place inside the page, before the button is looked for, and the label is tried in
// Italian and in English.
std::string SellSomethingScript() {
  return "async function compila150(){function sleep(ms){return new Promise(function(r){setTimeout(r,ms);});}"
         "await sleep(" +
         std::to_string(PagePauseMs(2000)) +
         ");var el=document.querySelector(\"div[aria-label='Vendi qualcosa'], div[aria-label='Sell Something']\");"
         "el.click();};";
}

// Scrolls to, focuses and clicks the span with the label, then replaces the field's text.
std::string LabelSpanTypeScript(const std::string& name, const std::string& label, const std::string& text) {
  // The label is matched exactly and with its capitals, and stands in single quotes inside the
  // XPath, so it must not contain one. The typed text goes through JsLiteral and may hold quotes.
  // insertText works on the focused field, so the click has to come before it.
  return "async function " + name + "(){var el=document.evaluate(" + JsLiteral("//span[text()='" + label + "']") +
         ",document,null,XPathResult.FIRST_ORDERED_NODE_TYPE,null).singleNodeValue;el.scrollIntoView(false);"
         "el.focus();el.click();document.execCommand(\"selectAll\");document.execCommand(\"delete\");"
         "document.execCommand(\"insertText\",false," +
         JsLiteral(text) + ");};";
}

// The first element of the selector: scrolled into view, focused, clicked.
std::string FirstClickScript(const std::string& name, const std::string& selector) {
  return "async function " + name + "(){var el=document.querySelector(" + JsLiteral(selector) +
         ");el.scrollIntoView(false);el.focus();el.click();};";
}

// The suggestion of the index in the list of places; the vehicle form focuses the first one.
std::string SuggestionScript(const std::string& name, int index, bool focus_first) {
  // The index counts from 0 and must be below the number of suggestions shown.
  const std::string at = std::to_string(index);
  return "async function " + name +
         "(){var items=document.querySelectorAll(\"ul[aria-label*=suggerit] > li[role=option]\");" +
         (focus_first ? "items[0].focus();" : "") + "var s=items[" + at +
         "].querySelectorAll(\"div > span\")[0];" + (focus_first ? "" : "s.focus();") + "s.click();};";
}

// Clicks the option of the vehicle-type list whose text is the type.
std::string VehicleTypeScript(const std::string& type) {
  // The page's text is lower-cased before comparing, so the type has to be given in lower case, as
  // GroupVehicleType does. The click goes to the enclosing option, not to the span, and the search
  // stops at the first match.
  return "async function compila2(){var els=document.querySelectorAll(\"div > div > div > span\");"
         "for(var i=0;i<els.length;i++){if((els[i].innerText||'').trim().toLowerCase()===" +
         JsLiteral(type) + "){els[i].closest(\"div[role='option']\").click();return;}}};";
}

}  // namespace

// Gives the position, from 0, of the option that ItemSaleForm clicks in the condition list. Code
// "10" gives 0, and "40" and "50" both give 3. Another number below 1000 is used as the position
// itself, so "7" gives 7. An empty code, plain text, a negative number or 1000 and above gives 2.
int GroupConditionIndex(const std::string& condition_entry) {
  const std::string code = TrimText(GetItemCode(condition_entry));
  if (code.empty()) return 2;
  if (code == "10") return 0;
  if (code == "20") return 1;
  if (code == "30") return 2;
  if (code == "40" || code == "50") return 3;
  // Any other whole number is the item itself; a text that is none gives the default.
  if (auto n = ParseInteger(code); n && *n >= 0 && *n < 1000) return static_cast<int>(*n);
  return 2;
}

// The texts are in lower case because VehicleTypeScript compares them with lower-cased page text.
// A code not listed here gives an empty text.
std::string GroupVehicleType(const std::string& code) {
  if (code == "2") return "altro";
  if (code == "34") return "camper/autocaravan";
  if (code == "4") return "commerciale/industriale";
  if (code == "22") return "imbarcazione";
  if (code == "3") return "motocicletta";
  return {};
}

// Takes the line apart at its last dash, so dashes in the name survive: "(n/d) | Casa-Mare - 123"
// gives the name "(n/d) | Casa-Mare" and the id "123". One character on each side of the dash is
// dropped as the space of the separator. Without a dash the whole line is the name and the id is
// empty.
void SplitGroupLine(const std::string& line, std::string& name, std::string& id) {
  const std::size_t dash = line.rfind('-');
  if (dash == std::string::npos) {
    name = line;
    id.clear();
    return;
  }
  name = line.substr(0, dash);
  if (!name.empty()) name.pop_back();
  id = line.substr(dash + 1);
  if (!id.empty()) id.erase(0, 1);
  if (id.size() > 1000) id.resize(1000);
}

// --- chooser -----------------------------------------------------------------------------

TForm_SelezionaGruppiMercatini::TForm_SelezionaGruppiMercatini(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form_SelezionaGruppiMercatini");
  // Closing destroys the window, so a pointer returned by OpenGroupChooser must not be used after
  // that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Seleziona i gruppi su cui inviare");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Seleziona i gruppi su cui pubblicare gli annunci", this));
  ListaGruppi = new QTreeWidget(this);
  ListaGruppi->setObjectName("ListaGruppi");
  ListaGruppi->setHeaderLabels({"Gruppo"});
  ListaGruppi->setRootIsDecorated(false);
  ListaGruppi->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(ListaGruppi);
  auto* links = new QHBoxLayout;
  SelectAll = Link("SelectAll", "Seleziona tutti", this);
  DeselectAll = Link("DeselectAll", "Deseleziona tutti", this);
  Label3 = Link("Label3", "In attesa di invio", this);
  Label4 = Link("Label4", "Inviato correttamente", this);
  Label5 = Link("Label5", "Errore d'invio", this);
  for (QPushButton* b : {SelectAll, DeselectAll, Label3, Label4, Label5}) links->addWidget(b);
  layout->addLayout(links);
  BtInvia = new QPushButton("Invia annunci ai gruppi selezionati (0)", this);
  BtInvia->setObjectName("BtInvia");
  layout->addWidget(BtInvia);
  connect(SelectAll, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < ListaGruppi->topLevelItemCount(); ++i) ListaGruppi->topLevelItem(i)->setCheckState(0, Qt::Checked);
    AggiornaNumeroSelezionati();
  });
  connect(DeselectAll, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < ListaGruppi->topLevelItemCount(); ++i)
      ListaGruppi->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    AggiornaNumeroSelezionati();
  });
  // The three links tick the groups of one state: 1 for waiting, 0 for sent, 2 for failed. The
  // numbers have to agree with StateIcon and with the states given to AddGroup.
  connect(Label3, &QPushButton::clicked, this, [this] { SelezionaGruppi(1); });
  connect(Label4, &QPushButton::clicked, this, [this] { SelezionaGruppi(0); });
  connect(Label5, &QPushButton::clicked, this, [this] { SelezionaGruppi(2); });
  // Keeps the number on the button right when the user ticks a single row by hand. It also fires
  // while AddGroup fills the list, which only repeats the count.
  connect(ListaGruppi, &QTreeWidget::itemChanged, this, [this] { AggiornaNumeroSelezionati(); });
  connect(BtInvia, &QPushButton::clicked, this, [this] { BtInviaClick(); });
  Visitagruppo1 = new QAction("Visita gruppo", ListaGruppi);
  Visitagruppo1->setObjectName("Visitagruppo1");
  ListaGruppi->addAction(Visitagruppo1);
  ListaGruppi->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(Visitagruppo1, &QAction::triggered, this, [this] { Visitagruppo1Click(); });
  for (QPushButton* b : {SelectAll, DeselectAll, Label3, Label4, Label5}) b->installEventFilter(this);
}

// Underlines a link while the mouse is over it. The event is passed on to the base class in either
// case, so the button still gets its own enter and leave handling.
bool TForm_SelezionaGruppiMercatini::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    for (QPushButton* b : {SelectAll, DeselectAll, Label3, Label4, Label5}) {
      if (watched != b) continue;
      QFont font = b->font();
      font.setUnderline(event->type() == QEvent::Enter);  // Label3MouseEnter / Label3MouseLeave
      b->setFont(font);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm_SelezionaGruppiMercatini::Visitagruppo1Click() {
  QTreeWidgetItem* row = ListaGruppi->currentItem();
  if (row != nullptr) VisitFacebookGroup(row->text(1).toStdString());
}

// The id goes into column 1, which the single header label leaves out of sight, and the state into
// the row's user data, where State reads it. Setting a check state is what makes Qt draw a check
// box on the row.
void TForm_SelezionaGruppiMercatini::AddGroup(const std::string& name, const std::string& id, int state) {
  auto* row = new QTreeWidgetItem(ListaGruppi);
  row->setText(0, QString::fromStdString(name));
  row->setText(1, QString::fromStdString(id));
  row->setData(0, Qt::UserRole, state);
  row->setIcon(0, StateIcon(state));
  row->setCheckState(0, Qt::Unchecked);
}

int TForm_SelezionaGruppiMercatini::State(const QTreeWidgetItem* row) const { return row->data(0, Qt::UserRole).toInt(); }

// Adds to what is ticked: rows in other states keep their ticks, so the links can be used one
// after another, for example waiting and then failed.
void TForm_SelezionaGruppiMercatini::SelezionaGruppi(int state) {
  for (int i = 0; i < ListaGruppi->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListaGruppi->topLevelItem(i);
    if (State(row) == state) row->setCheckState(0, Qt::Checked);
  }
  AggiornaNumeroSelezionati();
}

void TForm_SelezionaGruppiMercatini::AggiornaNumeroSelezionati() {
  int n = 0;
  for (int i = 0; i < ListaGruppi->topLevelItemCount(); ++i)
    if (ListaGruppi->topLevelItem(i)->checkState(0) == Qt::Checked) ++n;
  BtInvia->setText(QString("Invia annunci ai gruppi selezionati (%1)").arg(n));
}

// Writes each ticked row as "<name> - <id>", the form that SplitGroupLine takes apart again when
// the jobs are made. With nothing ticked the chooser stays open. The ads to send are not passed
// along: MercatiniEnqueueAds reads the ticked rows of the main list itself.
void TForm_SelezionaGruppiMercatini::BtInviaClick() {
  std::string lines;
  for (int i = 0; i < ListaGruppi->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListaGruppi->topLevelItem(i);
    if (row->checkState(0) == Qt::Checked)
      lines += row->text(0).toStdString() + " - " + row->text(1).toStdString() + "\n";
  }
  ListReloadedFlag = false;
  if (lines.empty()) {
    platform::Message("Attenzione", "Non hai selezionato nemmeno un gruppo/mercatino su cui inviare gli annunci!",
                      platform::Icon::Warning);
    return;
  }
  MercatiniEnqueueAds(0, false, lines);
  close();
}

// Exactly one ad has to be ticked, since the state shown for a group is that of one ad in that
// group. Null is returned when no window was opened: no ad, more than one ad, or no stored groups.
TForm_SelezionaGruppiMercatini* OpenGroupChooser(QTreeWidget* lista) {
  const auto checked = CheckedRows(lista);
  if (checked.empty()) {
    platform::Message("Attenzione", "Non hai selezionato nessun annuncio da pubblicare!", platform::Icon::Warning);
    return nullptr;
  }
  if (checked.size() > 1) {
    platform::Message("Attenzione", "Puoi selezionare un solo annuncio per volta!", platform::Icon::Warning);
    return nullptr;
  }
  std::string entries;
  GetMarketplaceGroupEntries(entries);
  const std::vector<std::string> lines = TextLines(entries);
  if (lines.empty()) {
    platform::Message("Attenzione", "Non hai ancora selezionato i gruppi su cui sei registrato!",
                      platform::Icon::Warning);
    return nullptr;
  }
  const std::string ad_id = RowAdId(checked.front());
  auto* chooser = new TForm_SelezionaGruppiMercatini();
  for (const auto& line : lines) {
    std::string name, id;
    SplitGroupLine(line, name, id);
    chooser->AddGroup(name, id, GetGroupPostingState(id, ad_id));
  }
  chooser->show();
  return chooser;
}

// --- enqueue and start -----------------------------------------------------------------------

bool MercatiniCheckCredentials() { return MarketplaceCheckCredentials(); }
bool MercatiniCheckCategorySelected() { return MarketplaceCheckCategorySelected(); }

// Makes one job for each pair of ticked ad and group, so 2 ads and 5 groups give up to 10 jobs.
// Credentials and category are checked before the user is asked to confirm, and the text settings
// are read once for the whole run.
void MercatiniEnqueueAds(int delay_seconds, bool silent, const std::string& group_lines) {
  if (!MercatiniCheckCredentials() || !MercatiniCheckCategorySelected()) return;
  const auto rows = CheckedRows(MainList());
  if (!ConfirmFacebookPublication(rows.size(), "sui gruppi e mercatini", delay_seconds, silent,
                                  PortalLogoOf("marketplace")))
    return;
  const std::vector<std::string> groups = TextLines(group_lines);
  const MarketplaceTextSettings settings = ReadMarketplaceTextSettings();
  {
    PreparingJobs preparing(silent);
    int handled = 0;
    for (QTreeWidgetItem* row : rows) {
      ++handled;
      const int index = row->treeWidget()->indexOfTopLevelItem(row);
      if (index % 2 == 0) platform::ProcessMessages();
      const std::string ad_id = RowAdId(row);
      for (std::size_t g = 0; g < groups.size(); ++g) {
        // Pending window events are handled at every second group, as at every second list row
        // above, so the program does not look frozen during a long run.
        if (g % 2 == 0) platform::ProcessMessages();
        // The try stands inside the group loop, so an ad that fails for one group is logged and
        // the remaining groups and ads go on.
        try {
          const MarketplaceAdFields fields = MarketplaceLoadAdFields(ad_id);
          // The post is built from the top down: title, ad text, details, price, reference,
          // signature. A custom text is either added after the ad text or replaces it, and then
          // the title goes as well, since it is already part of body here.
          std::string body = fields.Title + kCrLf + fields.Body;
          if (settings.CustomText)
            body = settings.AddCustomText ? body + kCrLf + settings.CustomTextValue : settings.CustomTextValue;
          if (settings.Details) body += kCrLf + MarketplaceBuildDetailsText(ad_id);
          std::string price = fields.Price;
          // A price of "250" adds the line "€ 250" to the text. An ad without a price gets no such
          // line, but "1" goes into the job because the sale forms type a price.
          if (!price.empty()) body += std::string(kCrLf) + "€ " + price;
          else price = "1";
          std::string city = fields.CityCode;
          // The city from the options is used when the override is set, and also when the ad has
          // none of its own.
          if (settings.OverrideCity || city.empty()) city = settings.OptionsCity;
          std::string refusal;
          // Only the first reason found is shown: city, then category, then the lock on the ad.
          // Any of them skips this pair before a job is made.
          if (city.empty()) refusal = AdStatus::MissingCity;
          else if (fields.CategoryCode.empty()) refusal = AdStatus::MissingCategory;
          else if (IsAdLocked(ad_id)) refusal = "Annuncio escluso dalla pubblicazione.";
          if (!refusal.empty()) {
            MarketplaceRowText(index, ad_id, 3, refusal);
            continue;
          }
          if (settings.Reference && !fields.Reference.empty()) {
            // Avoids a doubled prefix: "A12" becomes "Rif. A12", while "RIF. A12" is left as it
            // is, since the test ignores case.
            const bool has_rif = LowerAscii(fields.Reference).find("rif.") != std::string::npos;
            body += std::string(kCrLf) + kCrLf + (has_rif ? fields.Reference : "Rif. " + fields.Reference);
          }
          if (!settings.Signature.empty()) body += std::string(kCrLf) + kCrLf + settings.Signature;
          auto job = std::make_shared<TPubblicaAnnuncioPortale>();
          job->PortalTag = "marketplace";
          job->ListRow = index;
          job->AdId = ad_id;
          job->DelaySeconds = delay_seconds;
          job->Title = fields.Title;
          job->Body = body;
          job->Price = price;
          job->Reference = fields.Reference;
          job->CategoryCode = fields.CategoryCode;
          job->CityCode = city;
          job->FieldBlock = fields.FieldBlock;
          job->ListingWord = fields.ListingWord;
          job->AccessoryFlag = fields.AccessoryFlag;
          job->DesktopMode = SettingChecked(SettingKey::Marketplace_PubblicazioneDesktop);
          // Limited to 1 to 3 while still a long long, so a huge stored number cannot wrap round
          // when it is turned into an int.
          job->SpeedValue = static_cast<int>(std::clamp<long long>(SettingNumber(SettingKey::MarketPlace_Velocita, 1), 1, 3));
          // A negative index, as for a setting with nothing chosen, becomes 0, the first
          // suggestion.
          job->SuggestedCityIndex = std::max(0, SettingIndex(SettingKey::Marketplace_CittaSuggerita));
          job->HideFromFriends = SettingChecked(SettingKey::Marketplace_nofriends);
          SplitGroupLine(groups[g], job->GroupName, job->GroupId);
          AddToPublishQueue(job);
        } catch (const std::exception& e) {
          AddLog(std::string("Gruppi Facebook, creazione annuncio : ") + e.what());
        }
      }
      // Counts ads, not jobs, and updates the notice once every ten of them.
      if (handled % 10 == 0)
        ShowMainNotice("Creazione degli annunci in corso, attendere.... [" + std::to_string(handled) + "]");
    }
  }
}

// The job pointer is taken by value, so the job stays alive here after it has left the queue.
void MercatiniStartPublishJob(PublishJob job) {
  RemoveFromPublishQueue(job.get());
  auto thread = std::make_shared<TPubblicaAnnuncioMercatini>();
  thread->S = ReadMarketplacePublishSettings(false);
  // 30 photos when nothing is set, otherwise at least 1 and at most 50.
  thread->S.PhotoLimit = static_cast<int>(std::clamp<long long>(SettingNumber(SettingKey::Marketplace_LimitaFoto, 30), 1, 50));
  thread->TakeJob(*job);
  thread->GroupName = job->GroupName;
  thread->GroupId = job->GroupId;
  // Set after TakeJob so that this text, with the ad's marker below it, is the one that gets
  // posted.
  thread->Body = job->Body + kCrLf + kCrLf + MarketplaceMarker(job->AdId);

  thread->WaitSeconds = MarketplaceWaitSeconds();
  StartOnFacebookPanel(*job, thread, "marketplace", "Annuncio : " + job->Title + " (" + job->GroupName + ")");
  // "Riprova" posts in the same group again, not on Marketplace.
  if (thread->Panel) {
    // Holds its own copy of the job, since the original may be gone when the user presses the
    // button. Each press queues a fresh copy with no delay, so an earlier repeat is not changed by
    // a later one.
    thread->Panel->RepeatJob = [again = *job] {
      auto copy = std::make_shared<TPubblicaAnnuncioPortale>(again);
      copy->DelaySeconds = 0;
      copy->UnroutedNoted = false;
      AddToPublishQueue(copy);
    };
  }
}

// --- archive ---------------------------------------------------------------------------------

std::string GroupArchiveText(const std::string& ad_id) {
  // One line for each attempt, such as "<date> - Casa (123)". Failed attempts are in the same
  // table and show up with " ERR: " and the reason after the group's name. If reading fails, the
  // lines gathered so far are returned.
  std::string text;
  try {
    if (!Database) return {};
    // Newest first; rows of the same second in the order they were written, newest first.
    ResultTable rows = Database->Query(
        "SELECT data, gruppo, idgruppo FROM table_archiviomercatinifacebook WHERE idannuncio = ? "
        "ORDER BY data DESC, id DESC",
        {ad_id});
    for (int i = 0; i < rows.RowCount(); ++i)
      text += rows.Field(i, 0) + " - " + rows.Field(i, 1) + " (" + rows.Field(i, 2) + ")" + kCrLf;
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi Facebook, archivio : ") + e.what());
  }
  return text;
}

void ShowGroupArchive(const std::string& ad_id) {
  const std::string text = GroupArchiveText(ad_id);
  if (text.empty()) {
    platform::Message("Attenzione", "Questo annuncio non è stato pubblicato in nessun gruppo/mercatino!",
                      platform::Icon::Information);
    return;
  }
  ShowLogText(text);
}

// --- group poster ----------------------------------------------------------------------------

void TPubblicaAnnuncioMercatini::ListRowText(const std::string& text) { MarketplaceRowText(ListRow, AdId, 3, text); }

void TPubblicaAnnuncioMercatini::WriteStatus(int row, const std::string& status) {
  // A negative row means that the ad has no row in the list to write to.
  if (row >= 0) MarketplaceRowText(row, AdId, 3, status);
}

void TPubblicaAnnuncioMercatini::AfterFailure(const std::string& text) {
  // A home page that never loaded did not reach the group: it leaves no archive row.
  if (text == kFacebookConnectionFailure) return;
  // Failures go into the same table as posts and in the same column. The " ERR: " after the
  // group's name is what tells them apart, as in "Casa ERR: Status : ...".
  Archive(GroupName + " ERR: " + text);
}

// A failed write is only logged. The post has by then been made or refused, and a missing archive
// row does not change that result.
void TPubblicaAnnuncioMercatini::Archive(const std::string& group_text) {
  try {
    DatabaseLockGuard lock;
    if (Database)
      Database->Execute("INSERT INTO table_archiviomercatinifacebook (id, idannuncio, data, gruppo, idgruppo) "
                        "VALUES (NULL, ?, ?, ?, ?)",
                        {AdId, DateTimeToDbText(CoreNow()), group_text, GroupId});
  } catch (const std::exception& e) {
    AddLog(std::string("Gruppi Facebook, archivio : ") + e.what());
  }
}

// Runs a job from start to end. Photos come first, so an ad without any stops before a browser is
// opened. Then come the home page, the personal profile, the group's page, and the discussion post
// or the sale form. Each step that fails reports its own error and returns, so the archive row for
// a success is reached only when all of them went through.
void TPubblicaAnnuncioMercatini::Run() {
  if (!Begin()) return;
  PauseMs(1000);
  Step(28, "Caricamento foto in memoria...");
  LoadPhotos(S, FacebookPhotoLimit(FieldBlock, S.PhotoLimit));
  Step(29, "Caricamento foto completato...");
  PauseMs(1000);
  if (Photos.empty()) {
    ShowError("Status : E' necessaria ALMENO una foto!");
    return;
  }

  if (!OpenFacebookHome(S.Visible, S.SpeedDivisor)) return;
  Step(35, "Inserimento annuncio...");
  RandomPauseMs(1000, 1500);
  Step(37, "Controllo dimensione immagini...");
  std::vector<std::string> limited;
  // Each photo is decoded, brought within the size limit and encoded again. One that cannot be
  // processed, or comes back empty, is left out and the ad goes on with the others.
  for (const auto& photo : Photos) {
    try {
      const std::string jpeg = LimitJpegSize(Base64DecodeString(photo));
      if (!jpeg.empty()) limited.push_back(Base64EncodeString(jpeg));
    } catch (const std::exception&) {
    }
  }
  D.PreparePhotoFiles(AdId, limited);
  Step(37, "Controllo dimensione immagini completato...");
  PauseMs(1000);
  // Keeps what follows the first " - " and at most 100 characters of it: "RM - Roma" becomes
  // "Roma". The result is typed into the place field of the sale forms. A city without the
  // separator stays as it is.
  const std::size_t dash = City.find(" - ");
  if (dash != std::string::npos) City = City.substr(dash + 3, 100);
  PauseMs(250);
  if (!WaitOrFail(40, "aria-label=\"facebook\"", "Status : Non trovo la pagina di pubblicazione!")) return;
  // The result is not used: this only gives the home page time to finish. The check that decides
  // something is the one on the personal-profile signs below.
  D.WaitFor(40, "a cosa stai pensando \ns on your mind");
  // Signs of a home page opened as a person. If none of them turns up, the session is taken to be
  // acting as a page and is switched to the user's profile before the group is opened.
  const std::vector<std::string> personal = {">compleanni<", "aria-label=\"amici\"", ">contacts<", ">contatti<",
                                             "aria-label=\"marketplace\""};
  D.WaitFor(60, ">compleanni<\naria-label=\"amici\"\n>contacts<\n>contatti<\naria-label=\"marketplace\"");
  if (!D.ContainsAny(personal)) {
    Step(50, "Passaggio al profilo utente...");
    std::string why;
    if (!D.SwitchToPersonalProfile(true, &why)) {
      Fail(why == "menu" ? "Status : Non trovo il pulsante per fare lo switch dalla pagina!"
                         : "Status : Non riesco a passare al profilo utente!");
      return;
    }
  }

  // The group page.
  D.NavigateTo(FacebookAddress("/groups/" + GroupId));
  // Drops the home page's text, so that the wait below can only be met by what is read from now
  // on.
  D.PageText.clear();
  // These repeat the block texts of the group list check, but in lower case and without their
  // first word or letter where needed, because they are searched in the driver's lower-cased page
  // text.
  const char* const paused = "pubblicazione dei post in questo gruppo è stata messa temporaneamente in pausa";
  const char* const pending = "tua richiesta di iscrizione è in sospeso";
  const char* const gone = "questo contenuto non è al momento disponibile";
  // Waits for any way of posting or any block text. With the block texts included, a paused or
  // pending group is recognised as soon as its page shows and gets its own message, instead of
  // running into the 90 second limit.
  if (!D.WaitFor(90, std::string(">sell something<\naria-label=\"vendi qualcosa\"\n>scrivi qualcosa...<\n"
                                 "\">cosa vendi?<\n") +
                         pending + "\n" + paused + "\n" + gone)) {
    Fail("Status : Non è possibile la pubblicazione su questo gruppo!");
    return;
  }
  if (D.Contains(paused)) {
    Fail("Status : Questo gruppo è attualmente in pausa!");
    return;
  }
  if (D.Contains(pending)) {
    Fail("Status : La tua richiesta di iscrizione in questo gruppo è in sospeso!");
    return;
  }
  if (D.Contains(gone)) {
    Fail("Status : Questo gruppo non sembra essere attivo!");
    return;
  }
  // Tested before the sale buttons, so a group that offers both "Scrivi qualcosa..." and a sale
  // form gets a discussion post.
  if (D.Contains("\">scrivi qualcosa...<")) {
    if (!Discussion()) return;
  } else {
    // A buy-and-sell group: its sale form, opened from "Cosa vendi?" or "Vendi qualcosa".
    if (D.Contains("\">cosa vendi?<"))
      D.TwoRun(LabelSpanClickScript("compila150", "Cosa vendi?"), "compila150();", 250, 500);
    else if (D.Contains("vendi qualcosa") || D.Contains("sell something"))
      D.TwoRun(SellSomethingScript(), "compila150();", 250, 500);
    if (!WaitOrFail(60, "crea nuovo annuncio", "Status : Non apro la form di creazione dell'annuncio!")) return;
    // The category decides which of the two forms is filled. Both leave the page ready for the
    // same sending step.
    if (!(UsesVehicleForm(CategoryCode) ? VehicleSaleForm() : ItemSaleForm())) return;
    if (!SendSaleForm()) return;
  }

  // Done.
  PauseMs(1000);
  Step(100, "Operazione completata! (Chiusura web in corso)");
  Archive(GroupName);
  // The post is out, so "Riprova" is hidden to keep it from being sent twice. Panel is tested
  // inside the UI call.
  Ui([&] {
    if (Panel) Panel->RiprovaBt->hide();
  });
  D.FinishPublication(Panel, Photos);
}

bool TPubblicaAnnuncioMercatini::Discussion() {
  if (!WaitOrFail(60, ">scrivi qualcosa...<\n>scrivi un post<",
                  "Status : Non trovo il pulsante per iniziare a pubblicare"))
    return false;
  // The later tests win: with several of these labels on the page, "scrivi un post" is the one
  // clicked, then "cosa vendi?", then "scrivi qualcosa...".
  std::string label;
  if (D.Contains(">scrivi qualcosa...<")) label = "scrivi qualcosa...";
  if (D.Contains(">cosa vendi?<")) label = "cosa vendi?";
  if (D.Contains(">scrivi un post<")) label = "scrivi un post";
  D.TwoRun(TextClickScript("compila006", "div > div > span", {label}, true, false, false, true), "compila006();", 250,
           3000);
  // The stored page text is cleared before each of the two waits, so a marker left from an earlier
  // reading cannot pass for the new dialog.
  D.PageText.clear();
  if (!WaitOrFail(40, ">crea post<", "Status : Non riesco a creare il post (1)")) return false;
  D.PageText.clear();
  if (!WaitOrFail(40, ">pubblica<", "Status : Non riesco a creare il post (1B)")) return false;
  D.RunScript(kGetOffsetDefinition);
  PauseMs(250);
  D.RunScript(kGetOffsetDefinition);
  PauseMs(250);
  // The script only looks for the "Foto/video" button; the click itself is made by ClickMarker,
  // from the position found.
  D.TwoRun(LocatorScript("compila8a", "div[aria-label^='Foto/video']", {}, false, false), "compila8a();", 250, 1000);
  if (!ClickMarker(90, 3, "Status : Non trovo il pulsante delle foto (#before)!",
                   "Status : Non trovo le coordinate del pulsante della foto! (#before)"))
    return false;
  PauseMs(3000);
  Step(85, "Caricamento foto e pubblicazione in corso...");
  PauseMs(3000);
  // Turns CR LF into LF by skipping a CR that has an LF right after it, so "a\r\nb" becomes
  // "a\nb". A CR standing alone is kept.
  std::string text;
  for (std::size_t i = 0; i < Body.size(); ++i)
    if (!(Body[i] == '\r' && i + 1 < Body.size() && Body[i + 1] == '\n')) text += Body[i];
  if (D.Contains("\"aggiungi titolo\"")) {
    D.TwoRun("async function compila9(){var e=document.querySelector(\"textarea[aria-label='Aggiungi titolo']\");"
             "if(!e)return;e.focus();e.click();e.value=" +
                 JsLiteral(Title) + ";};",
             "compila9();");
    // Runs after the title has been set, so that the post field is the last one focused and
    // receives the pasted text.
    D.TwoRun("async function compila9b(){var e=document.querySelector(\"div[aria-placeholder='Crea il tuo post...'], "
             "div[aria-label='Crea il tuo post...'], div[aria-label='Crea un post...']\");if(!e)return;e.focus();"
             "e.click();};",
             "compila9b();");
  } else if (!D.Contains("crea un post pubblico...")) {
    // The two kinds of dialog mark their editor differently. For "crea un post..." it is found by
    // its editor attributes and an empty label, for the other by its "Scrivi qualcosa..." text.
    const std::string selector = D.Contains("crea un post...")
                                     ? "div[contenteditable='true'][role='textbox'][data-lexical-editor='true'][aria-label='']"
                                     : "div[aria-placeholder='Scrivi qualcosa...'], div[aria-label='Scrivi qualcosa...']";
    D.TwoRun("async function compila9(){var e=document.querySelector(" + JsLiteral(selector) +
                 ");if(!e)return;e.focus();e.click();};",
             "compila9();");
  } else {
    // This field is given the body with its CR LF line ends, unlike the other variants.
    text = Body;
    D.TwoRun("async function compila9(){var e=document.querySelector(\"textarea[aria-label='Crea un post pubblico...'], "
             "textarea[placeholder='Crea un post pubblico...'], div[aria-placeholder='Crea un post pubblico...'], "
             "div[aria-label='Crea un post pubblico...']\");if(!e)return;e.focus();e.click();};",
             "compila9();");
  }
  // The paste goes to whatever has the focus, which is why each branch above ends by focusing its
  // text field.
  D.PasteViaClipboard(text);
  PauseMs(1000);
  const std::string publish =
      "async function compila10(){var r=document.evaluate(\"//span[text()='Pubblica']\",document,null,"
      "XPathResult.FIRST_ORDERED_NODE_TYPE,null).singleNodeValue;if(!r)return;r.scrollIntoView();r.focus();r.click();};";
  D.RunScript(publish);
  PauseMs(250);
  D.RunScript("compila10();");
  // Passes when the button dialog appears or when the "crea post" window is gone. The second case
  // alone means that the post has been accepted, so the method returns true below without a
  // further step.
  if (!WaitOrFail(120, "aria-label=\"aggiungi il pulsante\"", ">crea post<", "Status : Errore di completamento (1)!"))
    return false;
  if (!D.Contains("aria-label=\"aggiungi il pulsante\"")) return true;
  D.TwoRun(IndexClickScript("compila11", "div[aria-label='Aggiungi il pulsante']", 1, true), "compila11();");
  if (!WaitOrFail(60, ">crea post<", "Status : Errore di completamento (2)!")) return false;
  PauseMs(3000);
  Step(86, "Clicco nuovamente pubblica...");
  // The definition is sent again before the second call; the click is then the same as the first
  // one.
  D.RunScript(publish);
  PauseMs(250);
  D.RunScript("compila10();");
  if (!WaitOrFail(120, ">annuncio pubblicato<", ">crea post<", "Status : Errore di completamento (1)!")) return false;
  return true;
}

// The locator script reports the button's position through a "mypos|" marker in the page, and
// ClickAtPoint clicks there. If no marker comes within 20 seconds, helper and locator are run once
// more, and only that second wait, of second_limit seconds, can fail the job.
bool TPubblicaAnnuncioMercatini::SalePhotoButton(int second_limit) {
  const std::string locator = LocatorScript("compila200", "div > div > span[dir=auto]", {"aggiungi foto"}, false, true);
  D.RunScript(kGetOffsetDefinition);
  PauseMs(1000);
  D.TwoRun(locator, "compila200();", 250, 500);
  if (!D.WaitFor(20, "mypos|")) {
    D.RunScript(kGetOffsetDefinition);
    PauseMs(1000);
    D.TwoRun(locator, "compila200();", 250, 1000);
    if (!WaitOrFail(second_limit, "mypos|", "Status : Non trovo il pulsante delle foto!")) return false;
  }
  if (!ClickAtPoint(5, "Status : Non trovo le coordinate del pulsante della foto!")) return false;
  // The pause shrinks with the speed: a divisor of 2 makes it 500 ms.
  PauseMs(1000 / D.SpeedDivisor);
  return true;
}

// Types the city, waits until the list of suggestions is there and clicks one. The second wait,
// for "suggerit", matters because SuggestionScript finds the list by that word in its label. The
// two forms differ in function names, pauses and in which element is focused.
bool TPubblicaAnnuncioMercatini::SalePlace(bool vehicle) {
  if (vehicle) D.TwoRun(LabelSpanTypeScript("compila5", "Luogo", City), "compila5();", 250, 2000);
  else D.TwoRun(LabelSpanTypeScript("compila8", "Luogo", City), "compila8();");
  if (!WaitOrFail(40, "role=\"option\"", "Status : Non trovo la città di pubblicazione!")) return false;
  if (!WaitOrFail(60, "suggerit", "Status : Non trovo la città di suggerimento!")) return false;
  const std::string fn = vehicle ? "compila6" : "compila9";
  D.TwoRun(SuggestionScript(fn, std::max(0, S.SuggestedCityIndex), vehicle), fn + "();");
  return true;
}

// Fills the form for an ordinary item. The scripts that fill the fields give nothing back here;
// only the waits between them can stop the form, each with its own message. Lists such as the
// condition are opened first and waited for, because their options are not on the page before
// that.
bool TPubblicaAnnuncioMercatini::ItemSaleForm() {
  D.TwoRun(TextClickScript("compila180", "div > div > span > span", {"articolo in vendita"}, false, false, false, true),
           "compila180();");
  if (!WaitOrFail(90, "aggiungere fino a ", "Status : Non trovo la pagina di pubblicazione!")) return false;
  if (!SalePhotoButton(30)) return false;
  PauseMs(3000);
  Step(70, "Compilazione annuncio...");
  D.TwoRun(LabelInputScript("compila1", "Titolo", Title), "compila1();");
  D.TwoRun(LabelInputScript("compila2", "Prezzo", Price), "compila2();");
  // The category is asked for in only some groups. Where it is, the ad goes under "varie",
  // whatever its own category is.
  if (D.Contains("\">categoria<")) {
    D.TwoRun(LabelSpanClickScript("compila1x", "Categoria"), "compila1x();");
    if (!WaitOrFail(40, "\">articoli per la casa<", "Status : Non trovo la categoria!")) return false;
    D.TwoRun(TextClickScript("compila1y", "div > div > div > div > div > div > div > div > span", {"varie"}),
             "compila1y();");
  }
  D.TwoRun(LabelSpanClickScript("compila6", "Condizione"), "compila6();");
  if (!WaitOrFail(40, "role=\"listbox\"", "Status : Non trovo le condizioni!")) return false;
  // The position comes from GroupConditionIndex and counts from 0, so an ad with condition code
  // "20" gets the second option.
  D.TwoRun(IndexClickScript("compila7", "div[role=option] > div > div > div > span",
                            GroupConditionIndex(FieldValue(FieldBlock, "condizioni")), true),
           "compila7();");
  // The description may be folded away under "altri dettagli", which is then opened first. The
  // wait that follows covers both cases.
  if (!D.Contains("\">descrizione<"))
    D.TwoRun(TextClickScript("compila004", "div > div > span", {"altri dettagli"}, false, false, false, true),
             "compila004();", 100, 1000);
  if (!WaitOrFail(90, "\">descrizione<", "Status : Non riesco a trovare il campo della descrizione!")) return false;
  if (!SalePlace(false)) return false;
  D.TwoRun(LabelInputScript("compila3", "Descrizione", Body, false, true), "compila3();");
  return true;
}

// Follows the same pattern as ItemSaleForm with the vehicle's own fields. Type, year and place are
// set before brand and model.
bool TPubblicaAnnuncioMercatini::VehicleSaleForm() {
  D.TwoRun(TextClickScript("compila180", "div > div > span > span", {"veicolo in vendita"}, false, false, false, true),
           "compila180();", 250, 500);
  if (!WaitOrFail(90, "aggiungere fino a ", "Status : Non trovo la pagina di pubblicazione!")) return false;
  if (!SalePhotoButton(20)) return false;
  // The upload takes about a second a photo.
  PauseMs(1000 * static_cast<int>(D.PhotoFileList.size()));
  Step(70, "Compilazione annuncio...");
  D.TwoRun(LabelSpanClickScript("compila1", "Tipo di veicolo"), "compila1();");
  if (!WaitOrFail(60, "role=\"listbox\"\naria-label=\"seleziona un'opzione\"", "Status : Non trovo la categoria!"))
    return false;
  // The list has just been opened, so this call is given longer pauses than most. The type text
  // comes from the ad's category code: "3" gives "motocicletta".
  D.TwoRun(VehicleTypeScript(GroupVehicleType(CategoryCode)), "compila2();", 1000, 1000);
  D.TwoRun(LabelSpanClickScript("compila3", "Anno"), "compila3();");
  if (!WaitOrFail(30, "role=\"listbox\"", "Status : Non trovo l'anno di immatricolazione!")) return false;
  D.TwoRun(VehicleYearScript(FieldBlock), "compila4();");
  PauseMs(250);
  if (!SalePlace(true)) return false;
  const std::string brand = FieldValue(FieldBlock, "marca");
  // Brand and model are skipped when the ad does not have them, leaving the form's own fields
  // untouched.
  if (!brand.empty()) D.TwoRun(LabelSpanTypeScript("compila7", "Marca", VehicleBrandText(brand)), "compila7();");
  const std::string model = FieldValue(FieldBlock, "modello");
  if (!model.empty()) D.TwoRun(LabelSpanTypeScript("compila9", "Modello", model), "compila9();");
  // Mileage is filled in only for category "3", the motorbikes.
  if (CategoryCode == "3")
    D.TwoRun(LabelInputScript("compila10a", "Chilometraggio", MotorbikeKmText(FieldValue(FieldBlock, "km"))),
             "compila10a();");
  D.TwoRun(LabelInputScript("compila11", "Prezzo", Price), "compila11();");
  D.TwoRun(LabelInputScript("compila22", "Descrizione", Body, false, true), "compila22();", 250, 2000);
  return true;
}

// Goes to the last page of the form and publishes. The "Pubblica" button going away is taken as
// success unless the page also shows an error text. If the button is still there after 100
// seconds, an error is looked for during 30 more, and only without one is the button clicked a
// second time.
bool TPubblicaAnnuncioMercatini::SendSaleForm() {
  // Only the middle of the sentence, with its leading space, so it is found whatever words come
  // before it.
  const char* const refused = " verificato un errore";
  const std::string refused_text = "Status : Facebook ha segnalato un errore, l'annuncio non è stato pubblicato!";
  D.TwoRun(FirstClickScript("compila1", "div[aria-label=Avanti]"), "compila1();");
  if (!WaitOrFail(180, ">pubblica<", "Status : Non trovo la pagina di invio dell'annuncio!")) return false;
  Step(80, "Completamento operazione...");
  PauseMs(750);
  const std::string pubblica = FirstClickScript("pubblica2", "div[aria-label=Pubblica] > div");
  D.TwoRun(pubblica, "pubblica2();");
  if (D.WaitFor(100, ">annuncio pubblicato<", ">pubblica<")) {
    // The button went away because Facebook refused the listing: nothing was posted.
    if (D.Contains(refused) && !D.Contains(">annuncio pubblicato<")) {
      Fail(refused_text);
      return false;
    }
    return true;
  }
  if (D.WaitFor(30, refused)) {
    Fail(refused_text);
    return false;
  }
  PauseMs(100);
  Step(80, "Completamento operazione (2)...");
  PauseMs(750);
  D.TwoRun(pubblica, "pubblica2();");
  // The first marker is empty, so the one thing waited for is that the button disappears.
  if (!WaitOrFail(60, "", ">pubblica<", "Status : Non riesco a completare la pubblicazione!")) return false;
  return true;
}

void TPubblicaAnnuncioMercatini::ShowLogin() {
  ShowFacebookLoginNeeded("Gestione Marketplace");
  Ui([this] {
    // Group jobs carry the "marketplace" tag too, so this picks both kinds. The second function
    // then leaves group and page jobs alone and marks only dropped Marketplace listings as
    // cancelled.
    StopOtherRuns([](const PublishJob& job) { return job->PortalTag == "marketplace"; },
                  [](const PublishJob& job) {
                    // A dropped Marketplace listing does not keep its row "in corso".
                    if (!job->GroupId.empty() || !job->GroupName.empty() || job->PageMode) return;
                    // Held while the status is written, and released at the end of each call, so
                    // it is not kept from one dropped job to the next.
                    DatabaseLockGuard lock;
                    MarketplaceSetStatus(job->ListRow, job->AdId, AdStatus::Cancelled, false, false, false);
                  });
  });
}
