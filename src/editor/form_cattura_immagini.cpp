/*
 * Runs the window that receives photos from a phone: it starts either the local server or a
 * downloader for the remote address, then shows the address to visit as text and as a QR code. An
 * opener fills Target, and Opened passes it to the server and starts a one-second timer that
 * presses the start button by itself. The enabled state of BtDisattiva is the session flag, so the
 * buttons must change together with the session. Status, progress and completion come back through
 * the shared CaptureEvents callbacks.
 */
#include "editor/form_cattura_immagini.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "core/database.h"
#include "core/endpoints.h"
#include "core/settings_values.h"
#include "options/form_opzioni.h"
#include "core/system_helpers.h"
#include "core/text_helpers.h"
#include "editor/form_nuovo_articolo.h"
#include "editor/form_raccolta.h"
#include "platform/dialogs.h"
#include "platform/window_fit.h"

TForm_CatturaImmagini* Form_CatturaImmagini = nullptr;

namespace {
// The fixed code, used when a new code for every import is not asked for: the setting when it
// is plain letters and digits (it stands in the address), else its default.
std::string FixedCode() {
  // With no options window the text is empty, fails the test below and gives the default.
  std::string code = Form_Opzioni != nullptr ? Form_Opzioni->FotoCodice->text().trimmed().toStdString() : "";
  // "abc123" passes; "foto 1" fails on its inner space, and so does anything over 64 bytes. The
  // cast matters because isalnum is undefined for negative char values.
  const bool plain = !code.empty() && code.size() <= 64 &&
                     std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  return plain ? code : SettingDefault("Generale", "codicefoto");
}
}  // namespace

QImage MakeQrImage(const std::string& text) {
  try {
    // A requested size of 0 by 0 makes the writer choose the smallest matrix, which the 200 by 200
    // label then scales up.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 0, 0);
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
      for (int x = 0; x < matrix.width(); ++x) image.setPixel(x, y, matrix.get(x, y) ? 0xff000000 : 0xffffffff);
    return image;
  } catch (...) {
    return {};
  }
}

TForm_CatturaImmagini::TForm_CatturaImmagini(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("Form_CatturaImmagini");
  setWindowTitle("Cattura immagini");
  // Drawn once per window, so every session that uses the random code during this window's life
  // has the same one.
  RandomCode = RandomString(10, false);

  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  BtAttiva = new QPushButton("Importa foto dal telefono");
  BtAttiva->setObjectName("BtAttiva");
  BtDisattiva = new QPushButton("Interrompi importazione");
  BtDisattiva->setObjectName("BtDisattiva");
  BtDisattiva->setEnabled(false);
  buttons->addWidget(BtAttiva);
  buttons->addWidget(BtDisattiva);
  layout->addLayout(buttons);
  ModalitaLocale = new QRadioButton("Modalità locale");
  ModalitaLocale->setObjectName("ModalitaLocale");
  ModalitaLocale->setChecked(true);
  ModalitaRemota = new QRadioButton("Modalità remota (se non funziona quella locale)");
  ModalitaRemota->setObjectName("ModalitaRemota");
  layout->addWidget(ModalitaLocale);
  layout->addWidget(ModalitaRemota);
  auto* form = new QFormLayout;
  GruppoAlbum = new QComboBox;
  GruppoAlbum->setObjectName("GruppoAlbum");
  GruppoAlbum->setEditable(true);
  form->addRow("Aggiungi al gruppo : ", GruppoAlbum);
  layout->addLayout(form);
  ImageQR = new QLabel;
  ImageQR->setObjectName("ImageQR");
  ImageQR->setFixedSize(200, 200);
  ImageQR->setScaledContents(true);
  ImageQR->hide();
  layout->addWidget(ImageQR, 0, Qt::AlignHCenter);
  PanelWeb = new QWidget;
  PanelWeb->setObjectName("PanelWeb");
  auto* web = new QVBoxLayout(PanelWeb);
  web->addWidget(new QLabel("Inquadra il QRCode\r\noppure naviga su : "));
  LabelUrl = new QLabel;
  LabelUrl->setObjectName("LabelUrl");
  LabelUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
  web->addWidget(LabelUrl);
  PanelWeb->hide();
  layout->addWidget(PanelWeb);
  Gauge1 = new QProgressBar;
  Gauge1->setObjectName("Gauge1");
  layout->addWidget(Gauge1);
  LabelStatus = new QLabel("Nessuna operazione in corso...");
  LabelStatus->setObjectName("LabelStatus");
  layout->addWidget(LabelStatus);
  AutoStart = new QTimer(this);
  AutoStart->setObjectName("AutoStart");
  AutoStart->setInterval(1000);

  connect(BtAttiva, &QPushButton::clicked, this, [this] { BtAttivaClick(); });
  connect(BtDisattiva, &QPushButton::clicked, this, [this] { BtDisattivaClick(); });
  connect(ModalitaLocale, &QRadioButton::clicked, this, [this] { ModeClick(); });
  connect(ModalitaRemota, &QRadioButton::clicked, this, [this] { ModeClick(); });
  connect(AutoStart, &QTimer::timeout, this, [this] {
    // A QTimer repeats until stopped, so it is stopped before the click: one opening gives one
    // automatic start.
    AutoStart->stop();
    BtAttivaClick();
  });
  connect(GruppoAlbum, &QComboBox::editTextChanged, this, [this](const QString& text) {
    const QString upper = text.toUpper();
    // setEditText emits this signal again, so typing "casa" runs a nested call with "CASA". That
    // nested call updates the server, and this one has nothing left to do.
    if (upper != text) {
      GruppoAlbum->setEditText(upper);
      return;
    }
    UpdateServerTarget();
  });

  // The downloader shares ownership of the events, so they can outlive the window. Each callback
  // therefore holds a QPointer and checks it before touching a control.
  events_ = std::make_shared<CaptureEvents>();
  QPointer<TForm_CatturaImmagini> self(this);
  events_->status = [self](const std::string& text) {
    if (self) self->LabelStatus->setText(QString::fromStdString(text));
  };
  events_->progress = [self](long long done, long long total) {
    if (!self) return;
    // A maximum of 0 would turn the bar into a busy indicator, so an unknown or zero total counts
    // as 1.
    self->Gauge1->setMaximum(static_cast<int>(std::max<long long>(total, 1)));
    self->Gauge1->setValue(static_cast<int>(done));
  };
  // The album is locked once photos start arriving; completion or a stop unlocks it.
  events_->upload_started = [self] {
    if (self) self->GruppoAlbum->setEnabled(false);
  };
  // Uses the target that came with the event, not the window's Target, which a later opener may
  // have replaced. The collection is refreshed even when this window is gone; a target without a
  // collection window makes the cast null and skips that step.
  events_->completed = [self](const CaptureTarget& target) {
    if (auto* collection = qobject_cast<TForm_RaccoltaImmagini*>(target.collection.data())) {
      collection->CaricaGruppi();
      collection->CaricaImmagini(collection->GruppoImmagini->currentText().toStdString());
    }
    if (self) {
      self->CaricaGruppi();
      self->GruppoAlbum->setEnabled(true);
    }
  };
  server_.SetEvents(*events_);
  resize(420, 560);
  platform::KeepWindowOnScreen(*this, false);
}

// Both sources are told to stop before the members go. The global is cleared so that CaptureWindow
// builds a new window instead of returning a dangling pointer.
TForm_CatturaImmagini::~TForm_CatturaImmagini() {
  if (downloader_) downloader_->Terminate();
  server_.Stop();
  if (Form_CatturaImmagini == this) Form_CatturaImmagini = nullptr;
}

// No separate flag exists: any code that enables or disables BtDisattiva changes this answer, and
// with it the guards in BtAttivaClick, ModeClick, Opened and closeEvent.
bool TForm_CatturaImmagini::Listening() const { return BtDisattiva->isEnabled(); }
bool TForm_CatturaImmagini::RemoteMode() const { return ModalitaRemota->isChecked(); }
std::string TForm_CatturaImmagini::Album() const { return GruppoAlbum->currentText().toUpper().toStdString(); }

void TForm_CatturaImmagini::UpdateServerTarget() { server_.SetTarget(Target, Album()); }

void TForm_CatturaImmagini::CaricaGruppi() {
  try {
    const QString typed = GruppoAlbum->currentText();
    // Without the blocker, clear() would run the text handler and send the server an empty album
    // while the list is being rebuilt. The typed text is put back afterwards, because it may name
    // a group that has no photos yet.
    const QSignalBlocker block(GruppoAlbum);
    GruppoAlbum->clear();
    ResultTable rows = Database->Query(
        "SELECT DISTINCT album FROM table_raccolta WHERE IFNULL(album, '') <> '' ORDER BY album ASC");
    for (int r = 0; r < rows.RowCount(); ++r) GruppoAlbum->addItem(QString::fromStdString(rows.Field(r, 0)));
    GruppoAlbum->setEditText(typed);
  } catch (...) {
  }
}

// The target goes to the server first, so a session that is already running follows the new
// opener. Only an idle window starts the timer.
void TForm_CatturaImmagini::Opened() {
  UpdateServerTarget();
  if (!Listening()) AutoStart->start();
  CaricaGruppi();
  show();
  raise();
}

void TForm_CatturaImmagini::OpenForCollection(QObject* collection_window) {
  // Starts from an empty target so that the editor fields of a previous opener do not survive.
  Target = CaptureTarget{};
  Target.collection = collection_window;
  Opened();
}

void TForm_CatturaImmagini::OpenForEditor(TForm_NuovoArticolo* editor, const std::string& photo_id) {
  Target = CaptureTarget{};
  Target.editor_mode = true;
  Target.editor = editor;
  Target.photo_id = photo_id;
  Opened();
}

void TForm_CatturaImmagini::BtAttivaClick() {
  // Not while a stop is under way (its wait handles events, clicks and the start timer
  // included), nor twice.
  if (stopping_ || server_.Stopping() || Listening()) return;
  try {
    // Switched before any other work: Listening() is true from here on, which turns away a second
    // click during the start.
    BtAttiva->setEnabled(false);
    BtDisattiva->setEnabled(true);
    const bool fresh = Form_Opzioni != nullptr && Form_Opzioni->FotoAddPassword->isChecked();
    // Remote mode takes the random code whatever the option says; local mode takes it only when
    // the option is ticked. With the option off and a setting of "abc123", a local session uses
    // "abc123".
    Code = fresh || RemoteMode() ? RandomCode : FixedCode();
    UpdateServerTarget();
    if (RemoteMode()) {
      Address = EndpointUrl(Endpoint::Vendor, "/imageuploader/" + Code);
      // The downloader gets its code, target and events at construction, so it has to be created
      // after Code is chosen.
      downloader_ = std::make_shared<TDownloader>(Code, Target, events_);
      downloader_->Start();
    } else {
      const std::string host = ListenHost.empty() ? GetLocalIpAddress() : ListenHost;
      if (host.empty()) {
        platform::Message("Errore di protezione", "Non riesco ad ottenere l'IP locale di questo computer!",
                          platform::Icon::Error);
        return;
      }
      if (!server_.Start(host, ListenPort)) {
        platform::Message("Errore di protezione",
                          "Impossibile avviare il server per la cattura delle immagini sulla porta " +
                              std::to_string(ListenPort) + ".",
                          platform::Icon::Error);
        BtAttiva->setEnabled(true);
        BtDisattiva->setEnabled(false);
        return;
      }
      // Built only after Start, because the port is the one the server reports. Configure then
      // gives the server the code and the finished address.
      Address = "http://" + host + ":" + std::to_string(server_.Port()) + "/" + Code;
      server_.Configure(Code, Address);
    }
    QrCode = MakeQrImage(Address);
    ImageQR->setPixmap(QPixmap::fromImage(QrCode));
    ImageQR->show();
    LabelUrl->setText(QString::fromStdString(Address));
    PanelWeb->show();
    setWindowTitle("Cattura immagini");
  } catch (...) {
  }
}

// Ends whichever mode is running: the downloader is terminated and released if there is one, and
// the server is stopped in either case. stopping_ is cleared last, after the buttons are back in
// their idle state.
void TForm_CatturaImmagini::BtDisattivaClick() {
  if (stopping_) return;
  stopping_ = true;
  // Both buttons stay off until the server has stopped.
  BtAttiva->setEnabled(false);
  BtDisattiva->setEnabled(false);
  ImageQR->hide();
  PanelWeb->hide();
  if (downloader_) downloader_->Terminate();
  downloader_.reset();
  server_.Stop();
  setWindowTitle("disconnesso");
  GruppoAlbum->setEnabled(true);
  BtAttiva->setEnabled(true);
  stopping_ = false;
}

// A running session is stopped and started again in the newly selected mode, with a new address
// and QR code. When idle, the radio button alone is enough, since the next start reads it.
void TForm_CatturaImmagini::ModeClick() {
  if (stopping_ || !Listening()) return;
  BtDisattivaClick();
  BtAttivaClick();
}

void TForm_CatturaImmagini::closeEvent(QCloseEvent* event) {
  // A window closed within a second of opening would otherwise start a session while hidden.
  // Closing only hides the window, so the next opener finds it with its settings.
  AutoStart->stop();
  if (Listening()) BtDisattivaClick();
  event->accept();
}

// The constructor does not set the global; this assignment does, and the destructor clears it, so
// a destroyed window is replaced at the next call.
TForm_CatturaImmagini* CaptureWindow() {
  if (Form_CatturaImmagini == nullptr) Form_CatturaImmagini = new TForm_CatturaImmagini;
  return Form_CatturaImmagini;
}
