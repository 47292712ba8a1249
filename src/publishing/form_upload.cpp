/*
 * Shows one publication's progress in a queue box and drives its cancelling, retrying and closing.
 * A publish thread reaches the panel through a QPointer inside Synchronize, while the shared Flags
 * carry cancel and skip-wait requests the other way. SetStatus turns portal answers into readable
 * text and marks failures. RiavviaPubblicazione waits on TimerRetry and then, through
 * RiprovaBtClick, queues a new job and starts this panel's closing countdown. Attempts are counted
 * outside the panels, by portal and ad, so that the count survives the change of panel.
 */
#include "publishing/form_upload.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>

#include <nlohmann/json.hpp>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/log.h"
#include "platform/not_available.h"
#include "platform/ui_thread.h"
#include "publishing/engine_timing.h"
#include "publishing/main_window_areas.h"
#include "publishing/publish_queue.h"

namespace {

// The final message in RiavviaPubblicazione spells out this 3, so both change together.
constexpr int kMaxRetries = 3;
constexpr const char* kAllPartners = ";bakeca;repubblica;bachecacase;bancadellecase;bilocale;ricambipro;";

// Automatic attempts per "<tag>|<ad id>": a retry builds a new panel, so the count lives here.
std::map<std::string, int>& RetryCounts() {
  // One map for the whole process, without a lock: reach it only from the user-interface thread.
  static std::map<std::string, int> counts;
  return counts;
}

// Creates the layout on first use, with a trailing stretch that keeps the panels packed at the
// top. A box that already has another kind of layout gives nullptr, which callers must check.
QVBoxLayout* BoxLayout(QWidget* box) {
  auto* layout = qobject_cast<QVBoxLayout*>(box->layout());
  if (layout == nullptr && box->layout() == nullptr) {
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addStretch();
  }
  return layout;
}

// Index just before the trailing stretch of the box's layout.
int EndIndex(QVBoxLayout* layout) {
  // With two panels and the stretch, count is 3 and the result 2, so an insert there lands below
  // the panels but above the stretch.
  int count = layout->count();
  if (count > 0 && layout->itemAt(count - 1)->spacerItem() != nullptr) return count - 1;
  return count;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(name);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text = "") {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  // Keeps QLabel from detecting rich text, so markup in a text shows as characters instead of
  // being rendered.
  label->setTextFormat(Qt::PlainText);
  return label;
}

constexpr size_t kMaxStatusChars = 400;
constexpr const char* kErrorPage = "il portale ha risposto con una pagina di errore.";
constexpr const char* kUnreadableAnswer = "il portale ha risposto in un formato non riconosciuto.";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The message an error object carries ("" when none): its message, error or detail texts,
// looked for inside nested objects and arrays too.
std::string JsonMessage(const nlohmann::json& value, int depth = 0) {
  // Limits the search to five levels, 0 to 4. {"errors":[{"detail":"x"}]} reaches its string at
  // depth 3.
  if (depth > 4) return {};
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    for (const nlohmann::json& item : value) {
      std::string found = JsonMessage(item, depth + 1);
      if (!found.empty()) return found;
    }
    return {};
  }
  if (!value.is_object()) return {};
  // The order is a preference: the first key with a non-empty text wins, so message beats
  // description wherever they stand in the answer.
  for (const char* key : {"message", "messaggio", "error_description", "errorMessage", "longMessage", "error",
                          "errore", "errors", "detail", "details", "description"}) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    std::string found = JsonMessage(*it, depth + 1);
    if (!found.empty()) return found;
  }
  return {};
}

// npos is the largest size_t, so min ignores tags that are absent and gives npos when none is
// found.
size_t FirstOf(const std::string& lower, std::initializer_list<const char*> tags) {
  size_t first = std::string::npos;
  for (const char* tag : tags) first = std::min(first, lower.find(tag));
  return first;
}

// Where a whole page begins in the text (npos when none): it is named, never shown.
size_t PageStart(const std::string& text) {
  // Lower replaces bytes one for one and keeps the length, so the position found also holds for
  // the original text.
  return FirstOf(Lower(text), {"<!doctype", "<html", "<head", "<body", "<title", "<script", "<style", "<?xml"});
}

// Where a fragment of markup begins (npos when none): it is shown as its text.
size_t FragmentStart(const std::string& text) {
  return FirstOf(Lower(text), {"<p>", "<p ", "</p>", "<div", "<br", "<b>", "</b>", "<span", "<h1", "<h2", "<h3",
                               "<h4", "<pre", "<center", "<hr", "<table", "<li>", "<ul", "<strong", "<i>", "<a ",
                               "<font", "<em>"});
}

// The text of a fragment: tags dropped, references decoded, blanks collapsed.
std::string FragmentText(const std::string& markup) {
  std::string plain;
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    const char next = i + 1 < markup.size() ? markup[i + 1] : '\0';
    // A < counts as a tag only before a letter, / or !, so "a < b" keeps its sign.
    if (c == '<' && (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!')) {
      const size_t close = markup.find('>', i);
      if (close == std::string::npos) break;
      // The space keeps the words on both sides of a tag apart: "uno<br>due" becomes "uno due".
      plain += ' ';
      i = close;
      continue;
    }
    plain += c;
  }
  // Decoding comes after the tags are gone, so a decoded &lt; is not taken for the start of one.
  plain = UnescapeHtml(plain);
  std::string collapsed;
  for (const char c : plain) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += blank ? ' ' : c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

// The markup part of an answer in words ("" when it holds none).
std::string MarkupReason(const std::string& markup) {
  if (PageStart(markup) != std::string::npos) return kErrorPage;
  return FragmentText(markup);
}

std::string JoinReason(std::string head, const std::string& reason) {
  while (!head.empty() && (head.back() == ' ' || head.back() == '\r' || head.back() == '\n')) head.pop_back();
  return head.empty() ? reason : head + " " + reason;
}

}  // namespace

// Whichever comes first decides the route: markup ahead of a brace is treated as markup, otherwise
// the text from the brace to the end is parsed as JSON. In "Status : {"error":{"message":"Token
// scaduto"}}" the brace is at index 9, JsonMessage goes through error to message, and the result
// is "Status : Token scaduto". Text that does not parse, such as "[1/3] Invio", stays as it is.
std::string ReadablePanelStatus(const std::string& text) {
  std::string shown = text;
  const size_t brace = shown.find_first_of("{[");
  const size_t markup = std::min(PageStart(shown), FragmentStart(shown));
  if (markup != std::string::npos && (brace == std::string::npos || markup < brace)) {
    std::string reason = MarkupReason(shown.substr(markup));
    shown = JoinReason(shown.substr(0, markup), reason.empty() ? kErrorPage : reason);
  } else if (brace != std::string::npos) {
    const nlohmann::json answer = nlohmann::json::parse(shown.substr(brace), nullptr, false);
    if (!answer.is_discarded() && (answer.is_object() || answer.is_array())) {
      std::string message = JsonMessage(answer);
      // A message inside JSON can itself be markup, so it goes through the same cleaning; an empty
      // message is replaced by the fixed sentence.
      if (std::min(PageStart(message), FragmentStart(message)) != std::string::npos) message = MarkupReason(message);
      shown = JoinReason(shown.substr(0, brace), message.empty() ? kUnreadableAnswer : message);
    }
  }
  // The three dots come on top of the limit, so a cut text has 403 characters.
  if (Utf8Length(shown) > kMaxStatusChars) shown = Utf8Left(shown, kMaxStatusChars) + "...";
  return shown;
}

// The creator fills AdId, PortalTag and the other job fields afterwards; the handlers connected
// here read them only when they run. If UploadBox() gives no box either, the panel has no parent
// and joins no layout.
TForm_Upload::TForm_Upload(QWidget* box) : QFrame(box != nullptr ? box : UploadBox()) {
  setObjectName("Form_Upload");
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  QueueBox = parentWidget();

  FotoAnnuncio = MakeLabel(this, "FotoAnnuncio");
  FotoAnnuncio->setFixedSize(80, 60);
  FotoAnnuncio->setAlignment(Qt::AlignCenter);
  ImagePortale = MakeLabel(this, "ImagePortale");
  ImagePortale->setFixedSize(32, 32);
  Annuncio = MakeLabel(this, "Annuncio", "Annuncio : ");
  Status = MakeLabel(this, "Status", "Status : In coda...");
  Status->setWordWrap(true);
  AutoClose = MakeLabel(this, "AutoClose");
  Avanzamento = new QProgressBar(this);
  Avanzamento->setObjectName("Avanzamento");
  Avanzamento->setRange(0, 100);
  Avanzamento->setValue(0);
  ImageSkipAttesa = MakeLabel(this, "ImageSkipAttesa", "»");
  ImageSkipAttesa->setToolTip(QString::fromUtf8("Salta l'attesa"));
  ImageSkipAttesa->setCursor(Qt::PointingHandCursor);
  ImageSkipAttesa->installEventFilter(this);
  BtAnnulla = MakeButton(this, "BtAnnulla", "Annulla");
  RiprovaBt = MakeButton(this, "RiprovaBt", "Riprova");
  BtChiudi = MakeButton(this, "BtChiudi", "Chiudi");
  RiprovaBt->hide();
  BtChiudi->hide();

  auto* texts = new QVBoxLayout;
  texts->addWidget(Annuncio);
  texts->addWidget(Status);
  texts->addWidget(Avanzamento);
  texts->addWidget(AutoClose);
  auto* row = new QHBoxLayout(this);
  row->addWidget(FotoAnnuncio);
  row->addWidget(ImagePortale);
  row->addLayout(texts, 1);
  row->addWidget(ImageSkipAttesa);
  row->addWidget(BtAnnulla);
  row->addWidget(RiprovaBt);
  row->addWidget(BtChiudi);

  TimerClose = new QTimer(this);
  TimerClose->setObjectName("TimerClose");
  TimerRetry = new QTimer(this);
  TimerRetry->setObjectName("TimerRetry");
  TimerRetry->setSingleShot(true);
  TimerRetryCountdown = new QTimer(this);
  TimerRetryCountdown->setObjectName("TimerRetryCountdown");
  connect(BtAnnulla, &QPushButton::clicked, this, [this] { BtAnnullaClick(); });
  connect(BtChiudi, &QPushButton::clicked, this, [this] { BtChiudiClick(); });
  connect(RiprovaBt, &QPushButton::clicked, this, [this] { RiprovaBtClick(); });
  connect(TimerClose, &QTimer::timeout, this, [this] { TimerCloseTimer(); });
  connect(TimerRetryCountdown, &QTimer::timeout, this, [this] { TimerRetryCountdownTimer(); });
  connect(TimerRetry, &QTimer::timeout, this, [this] { TimerRetryTimer(); });
  // A publication that reached 100 starts its ad's retry count afresh.
  connect(Avanzamento, &QProgressBar::valueChanged, this, [this](int value) {
    // failed_ keeps the full gauge that SetStatus shows on an error from being taken for success
    // and clearing the count.
    if (value >= 100 && !failed_) RetryCounts().erase(RetryKey());
  });

  BtAnnulla->installEventFilter(this);

  hide();
  if (QueueBox != nullptr) {
    if (QVBoxLayout* layout = BoxLayout(QueueBox)) layout->insertWidget(0, this);
  }
}

void TForm_Upload::SetStatus(const std::string& text, bool error) {
  Status->setText(QString::fromStdString(ReadablePanelStatus(text)));
  Status->setStyleSheet(error ? "color: red;" : "");
  if (!error) return;
  // The job is over: the gauge no longer reads as work under way.
  failed_ = true;
  // failed_ has to be set before the gauge is filled, because setValue emits valueChanged at once
  // and its handler would otherwise erase the retry count.
  Avanzamento->setFormat(QString::fromUtf8("Non riuscita"));
  Avanzamento->setValue(Avanzamento->maximum());
  BtAnnulla->setEnabled(false);
}

QImage TForm_Upload::GetFotoFromDB(SqliteDb& db, const std::string& ad_id) {
  try {
    // The cast orders indice as a number, so 2 comes before 10.
    ResultTable rows = db.Query(
        "SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY CAST(indice AS INTEGER) LIMIT 1",
        {ad_id});
    if (rows.RowCount() == 0) return {};
    const std::string bytes = Base64Decode(rows.Field(0, 0));
    // Only a thumbnail is shown: large photos are decoded scaled down, within the decode caps.
    const std::optional<QSize> size = ReadJpegSize(bytes);
    QImage picture;
    if (!size || !DecodeJpegImage(bytes, picture, JpegScaleFor(*size, QSize(400, 400)))) return {};
    if (picture.width() > 400 || picture.height() > 400)
      picture = picture.scaled(400, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
  } catch (const std::exception&) {
    return {};
  }
}

void TForm_Upload::ShowFirstPhoto(const QPointer<TForm_Upload>& panel, const std::string& ad_id) {
  if (!Database) return;
  // The query and the decoding run on the calling thread; only the label change goes to the
  // user-interface thread, where the panel may be gone by then.
  const QImage photo = GetFotoFromDB(*Database, ad_id);
  platform::Synchronize([&] {
    if (!panel.isNull()) panel->CaricaFotoAnnuncio(photo);
  });
}

void TForm_Upload::MoveToTop(const QPointer<TForm_Upload>& panel) {
  platform::Synchronize([&] {
    if (!panel.isNull()) panel->MuoviFormAtTop();
  });
}

void TForm_Upload::CaricaFotoAnnuncio(const QImage& photo) {
  if (photo.isNull()) {
    FotoAnnuncio->clear();
    return;
  }
  FotoAnnuncio->setPixmap(QPixmap::fromImage(photo.scaled(FotoAnnuncio->size(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation)));
}

void TForm_Upload::MuoviFormAtBottom() {
  if (QueueBox == nullptr) return;
  QVBoxLayout* layout = BoxLayout(QueueBox);
  if (layout == nullptr) return;
  // Updates are off during the move so that the box does not repaint with the panel missing.
  QueueBox->setUpdatesEnabled(false);
  layout->removeWidget(this);
  layout->insertWidget(EndIndex(layout), this);
  QueueBox->setUpdatesEnabled(true);
}

void TForm_Upload::MuoviFormAtTop() {
  if (QueueBox == nullptr) return;
  QVBoxLayout* layout = BoxLayout(QueueBox);
  if (layout == nullptr) return;
  QueueBox->setUpdatesEnabled(false);
  layout->removeWidget(this);
  layout->insertWidget(0, this);
  QueueBox->setUpdatesEnabled(true);
}

std::string TForm_Upload::RetryKey() const { return PortalTag + "|" + AdId; }

int TForm_Upload::RetryAttempts() const {
  auto it = RetryCounts().find(RetryKey());
  return it == RetryCounts().end() ? 0 : it->second;
}

// Counts the attempt before scheduling it. Calls 1 to 3 start TimerRetry; the fourth clears the
// count, so a manual retry begins from zero, and offers Chiudi instead.
void TForm_Upload::RiavviaPubblicazione() {
  int attempt = ++RetryCounts()[RetryKey()];
  if (attempt <= kMaxRetries) {
    TimerRetry->start(Timing().RetryDelayMs);
    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2.
    retry_seconds_left_ = (Timing().RetryDelayMs + 999) / 1000;
    ShowRetrySeconds();
    TimerRetryCountdown->start(Timing().CountdownTickMs);
    // TimerRetry must already be active here, or eventFilter would switch the button off again.
    if (failed_) BtAnnulla->setEnabled(true);  // stops the automatic retry
    return;
  }
  RetryCounts().erase(RetryKey());
  Status->setText(Status->text() + "\n" +
                  QString::fromUtf8("I 3 tentativi automatici per pubblicare sono falliti. Riprova manualmente."));
  BtChiudi->setEnabled(true);
  BtChiudi->show();
}

void TForm_Upload::ShowRetrySeconds() {
  AutoClose->setText(QString::fromUtf8("Nuovo tentativo in corso tra %1 secondi...").arg(retry_seconds_left_));
}

void TForm_Upload::TimerRetryCountdownTimer() {
  // The display stays at 1 once there, since TimerRetry alone decides when the attempt starts.
  if (retry_seconds_left_ > 1) --retry_seconds_left_;
  ShowRetrySeconds();
  if (!TimerRetry->isActive()) TimerRetryCountdown->stop();
}

void TForm_Upload::TimerRetryTimer() {
  TimerRetry->stop();
  TimerRetryCountdown->stop();
  // The flag is up only during this call and tells RiprovaBtClick to keep the attempt count.
  automatic_retry_ = true;
  RiprovaBtClick();
  automatic_retry_ = false;
}

void TForm_Upload::Reenqueue() {
  if (RepeatJob) {
    RepeatJob();
    return;
  }
  // Facebook page and profile posts are enqueued under the marketplace tag; PageMode and
  // ProfileMode below carry the difference.
  std::string tag = PortalTag == "paginafacebook" ? "marketplace" : PortalTag;
  EnqueueRequest request;
  TMyItem item;
  item.Row = ListRow;
  item.AdId = AdId;
  request.Items.push_back(item);
  request.DelaySeconds = 0;
  request.Silent = true;
  request.IsUpdate = IsUpdate;
  request.WithPhotos = WithPhotos;
  request.CountInMonthlyTotal = true;
  request.PageMode = PortalTag == "paginafacebook";
  request.ProfileMode = request.PageMode && ProfileMode;
  if (tag == "multipubblicatore") request.PartnerList = kAllPartners;
  if (tag == "ebay") request.EbayMode = IsUpdate ? "AGGIORNAMENTO" : "PUBBLICAZIONE";
  CallPortalSlot(tag, &PortalConnector::EnqueueAds, ConnectorSlot::EnqueueAds, request);
}

void TForm_Upload::RiprovaBtClick() {
  // A retry the user asks for starts the automatic count afresh.
  if (!automatic_retry_) RetryCounts().erase(RetryKey());
  TimerRetry->stop();
  TimerRetryCountdown->stop();
  RiprovaBt->setEnabled(false);  // one new job per press
  if (failed_) BtAnnulla->setEnabled(false);
  try {
    Reenqueue();
  } catch (const std::exception& e) {
    AddLog(std::string("Riprova pubblicazione: ") + e.what());
  }
  // The panel closes by countdown even when Reenqueue threw, since that failure is only logged.
  StartCloseCountdown();
}

void TForm_Upload::BtAnnullaClick() {
  // The publish thread shares this flag and has to check it itself; setting it does not interrupt
  // the thread by force.
  Flags->Cancelled = true;
  TimerRetry->stop();  // no automatic attempt after a cancel
  TimerRetryCountdown->stop();
  SetStatus("Status : Annullato.");
  BtAnnulla->setEnabled(false);
  BtChiudi->setEnabled(true);
  BtChiudi->show();
  StartCloseCountdown();
}

void TForm_Upload::BtChiudiClick() { close(); }

void TForm_Upload::ImageSkipAttesaClick() { Flags->SkipWait = true; }

void TForm_Upload::StartCloseCountdown() {
  close_seconds_left_ = Timing().UploadCloseSeconds;
  AutoClose->setText(QString("Chiusura automatica tra %1 secondi.").arg(close_seconds_left_));
  TimerClose->start(Timing().CountdownTickMs);
}

void TForm_Upload::TimerCloseTimer() {
  // From 3, the first two ticks show 2 and 1, and the third closes the panel.
  --close_seconds_left_;
  if (close_seconds_left_ <= 0) {
    TimerClose->stop();
    // Closing also deletes the panel, through WA_DeleteOnClose; Qt defers that deletion until
    // after this handler.
    close();
    return;
  }
  AutoClose->setText(QString("Chiusura automatica tra %1 secondi.").arg(close_seconds_left_));
}

bool TForm_Upload::eventFilter(QObject* watched, QEvent* event) {
  // A failed job has nothing to cancel but a waiting automatic retry.
  if (watched == BtAnnulla && event->type() == QEvent::EnabledChange && failed_ && BtAnnulla->isEnabled() &&
      !TimerRetry->isActive()) {
    // This call sends a second EnabledChange, which fails the isEnabled test above, so the filter
    // does not loop.
    BtAnnulla->setEnabled(false);
    return false;
  }
  if (watched == ImageSkipAttesa && event->type() == QEvent::MouseButtonRelease) {
    ImageSkipAttesaClick();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void CancelAllUploadPanels() {
  // allWidgets returns a copy of the list, and BtAnnullaClick only starts a countdown, so no panel
  // is destroyed during the loop. Failed panels are skipped unless an automatic retry is waiting,
  // as only then does their button stay enabled.
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* panel = qobject_cast<TForm_Upload*>(widget);
    if (panel != nullptr && !panel->Cancelled() && panel->BtAnnulla->isEnabled()) panel->BtAnnullaClick();
  }
}
