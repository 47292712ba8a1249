// Field aids of the ad editor: key filters, counters, the description clean-up, the sold-date
// calendar, the border preview, the photo-tab re-layout and the small show-and-hide handlers.
#include "editor/editor_aids.h"
#include "editor/form_modifica_immagine.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QFormLayout>
#include <QFrame>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <cmath>

#include "core/database.h"
#include "core/encoding.h"
#include "core/image_helpers.h"
#include "core/photo_overlays.h"
#include "core/text_helpers.h"
#include "editor/editor_tools.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/dialogs.h"
#include "platform/ui_thread.h"

namespace {

// The two escaped byte pairs are UTF-8 for the degree sign and the feminine ordinal, so the list
// has to go through QString::fromUtf8 before characters are compared. The character after an
// escape must not be a hex digit, or the escape would swallow it.
constexpr const char* kTitleSigns = "{}\\|/\xC2\xB0_][?<>=;:@.-,+*()'&%$#!\xC2\xAA\"";

// Backspace, Tab, Enter and Delete reach a key filter as control characters in the key's text.
// Without this pass they would be refused like a forbidden sign.
bool IsControlPass(char16_t u) { return u == 8 || u == 9 || u == 13 || u == 127; }

// Adds a link label as a new row of a panel built with a form layout.
LinkLabel* AddLinkRow(QWidget* panel, const char* name, const char* caption) {
  auto* label = new LinkLabel(QString::fromUtf8(caption));
  label->setObjectName(name);
  if (auto* form = qobject_cast<QFormLayout*>(panel->layout())) form->addRow(label);
  return label;
}

}  // namespace

bool IsTitleChar(QChar c) {
  // The test works on one UTF-16 unit. A character outside the basic plane, such as an emoji,
  // arrives as two surrogates and both are refused. The accented set holds lower-case letters with
  // a grave accent, so "é" and "À" are refused too.
  const char16_t u = c.unicode();
  if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == ' ') return true;
  static const QString accented = QString::fromUtf8("àèìòù");
  static const QString signs = QString::fromUtf8(kTitleSigns);
  return accented.contains(c) || signs.contains(c);
}

std::string CleanDescriptionText(const std::string& text) {
  std::string joined;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // The view points into text and copies nothing until the append below. The casts to unsigned
    // char in the trimming loops matter: as signed values, the bytes of accented UTF-8 letters
    // would be negative and be cut off as blanks.
    std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
    joined.append(line);
    // Leaving before the line break is added keeps the number of breaks unchanged. " a \n\n b"
    // becomes "a\n\nb", and a text that ends in a break still ends in one.
    if (end == std::string::npos) break;
    joined.push_back('\n');
    start = end + 1;
  }
  return CollapseSpaceRuns(joined);
}

QRect ScaledGeometry(const QRect& recorded, double factor) {
  // Halves round away from zero and the four values are rounded separately, so edges can shift by
  // a pixel. With factor 1.5, x 5 becomes 8 and width 11 becomes 17: the right edge lands at 25,
  // not at 24.
  auto r = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
  return QRect(r(recorded.x()), r(recorded.y()), r(recorded.width()), r(recorded.height()));
}

// --- wiring ------------------------------------------------------------------------------------

void TForm_NuovoArticolo::BuildAids() {
  // These widgets share the one eventFilter below, which tells them apart by pointer. A widget
  // added here needs its own branch there, or its events simply pass through.
  for (QObject* watched : std::initializer_list<QObject*>{Oggetto, Prezzo, Spedizione_PersonaleCosto, Auto_cv, Auto_Kw,
                                                          PanelBottom})
    watched->installEventFilter(this);
  if (Label51) Label51->installEventFilter(this);
  PhotoPage = PageControl1->widget(1);
  PhotoPage->installEventFilter(this);

  // A label paints its palette's Window colour only with this switched on. OggettoChange later
  // alters the text colour alone, so the dark background set here stays.
  RimanentiOggetto->setAutoFillBackground(true);
  QPalette counter = RimanentiOggetto->palette();
  counter.setColor(QPalette::Window, QColor(64, 64, 64));
  counter.setColor(QPalette::WindowText, Qt::white);
  RimanentiOggetto->setPalette(counter);
  connect(Oggetto, &QLineEdit::textChanged, this, [this] { OggettoChange(); });
  // The right-click menu's Paste and a drop follow the rule of Ctrl+V.
  Oggetto->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Oggetto, &QLineEdit::customContextMenuRequested, this, [this](const QPoint& at) {
    // The caller owns the menu that OggettoContextMenu returns. exec blocks until the menu closes,
    // and the unique_ptr then deletes it.
    std::unique_ptr<QMenu> menu(OggettoContextMenu());
    menu->exec(Oggetto->mapToGlobal(at));
  });
  connect(Descrizione, &QPlainTextEdit::textChanged, this, [this] { DescrizioneChange(); });
  // The counter shows the length and also the line of the cursor, so moving the cursor without
  // typing has to refresh it as well.
  connect(Descrizione, &QPlainTextEdit::cursorPositionChanged, this, [this] { DescrizioneChange(); });
  connect(RimanentiTesto, &LinkLabel::clicked, this, [this] { RimanentiTestoClick(); });

  // Border preview: a small panel over the editor with a title bar to drag it by.
  PanelAnteprimaBordo = new QFrame(this);
  PanelAnteprimaBordo->setObjectName("PanelAnteprimaBordo");
  PanelAnteprimaBordo->setFrameShape(QFrame::Box);
  PanelAnteprimaBordo->setAutoFillBackground(true);
  // The position is relative to the editor, the panel's parent. The picture label inside measures
  // 260 by 196, the same limits MostraAnteprimaBordo scales to; change them together.
  PanelAnteprimaBordo->setGeometry(300, 150, 280, 232);
  Panel9 = new QWidget(PanelAnteprimaBordo);
  Panel9->setObjectName("Panel9");
  Panel9->setGeometry(1, 1, 278, 22);
  Panel9->setCursor(Qt::SizeAllCursor);
  Panel9->installEventFilter(this);
  auto* title = new QLabel("Anteprima bordo", Panel9);
  title->setGeometry(6, 2, 200, 18);
  CloseImageNote = new QPushButton("X", Panel9);
  CloseImageNote->setObjectName("CloseImageNote");
  CloseImageNote->setGeometry(254, 2, 20, 18);
  ImageAnteprimaBordo = new QLabel(PanelAnteprimaBordo);
  ImageAnteprimaBordo->setObjectName("ImageAnteprimaBordo");
  ImageAnteprimaBordo->setGeometry(10, 28, 260, 196);
  ImageAnteprimaBordo->setAlignment(Qt::AlignCenter);
  PanelAnteprimaBordo->hide();
  connect(CloseImageNote, &QPushButton::clicked, this, [this] { CloseImageNoteClick(); });
  connect(SpessoreBordo, &QSpinBox::valueChanged, this, [this] { SpessoreBordoChange(); });
  connect(PanelColorBordo, &QPushButton::clicked, this, [this] { PanelColorBordoClick(); });

  // Set-for-all links and vehicle tools inside the category panels.
  Label90 = new LinkLabel("Converti ->");
  Label90->setObjectName("Label90");
  if (auto* form = qobject_cast<QFormLayout*>(PanelAutoInside->layout())) {
    int row = -1;
    QFormLayout::ItemRole role;
    // row stays -1 when Auto_cv is not in this form, and the link then goes to the end. If Auto_cv
    // is in row 4, the link is inserted as row 5, right below it.
    form->getWidgetPosition(Auto_cv, &row, &role);
    form->insertRow(row < 0 ? form->rowCount() : row + 1, Label90);
  }
  LabelImpostaRicambi = AddLinkRow(
      PanelRicambiAuto, "LabelImpostaRicambi",
      "Imposta per tutti i ricambi queste condizioni (Valido solo per condizioni e tipologia)");
  ImpostaPerTuttiRicambiMoto =
      AddLinkRow(PanelRicambiMoto, "ImpostaPerTuttiRicambiMoto", "Imposta per tutti i ricambi queste condizioni");
  ImpostaCategoriaGenerico =
      AddLinkRow(Panelgenerico, "ImpostaCategoriaGenerico", "Imposta per tutta la categoria queste condizioni");
  connect(Label90, &LinkLabel::clicked, this, [this] { Label90Click(); });
  connect(LabelImpostaRicambi, &LinkLabel::clicked, this, [this] { LabelImpostaRicambiClick(); });
  connect(ImpostaPerTuttiRicambiMoto, &LinkLabel::clicked, this, [this] { ImpostaPerTuttiRicambiMotoClick(); });
  connect(ImpostaCategoriaGenerico, &LinkLabel::clicked, this, [this] { ImpostaCategoriaGenericoClick(); });
  connect(BtSetAll, &QPushButton::clicked, this, [this] { BtSetAllClick(); });
  // Typed text only: a loaded ad's value opens no list.
  connect(RicambiAuto_Ricambio->lineEdit(), &QLineEdit::textEdited, this, [this] { RicambiAuto_RicambioChange(); });
  // Both combo boxes must be editable, since lineEdit() returns null for one that is not.
  connect(RicambiAuto_ModelloAuto->lineEdit(), &QLineEdit::textEdited, this,
          [this] { RicambiAuto_ModelloAutoChange(); });
}

// Returning true consumes the event, so the widget never sees it; false lets it through. An
// exception from a handler is stopped here rather than crossing Qt's event loop, and the event
// then goes to the base class.
bool TForm_NuovoArticolo::eventFilter(QObject* watched, QEvent* event) {
  try {
    switch (event->type()) {
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == Oggetto) return OggettoKeyPress(key);
        if (watched == Prezzo) return PrezzoKeyPress(key);
        if (watched == Spedizione_PersonaleCosto) return Spedizione_PersonaleCostoKeyPress(key);
        if (watched == Auto_cv || watched == Auto_Kw) return Auto_cvKeyPress(key);
        break;
      }
      case QEvent::Drop:
        if (watched == Oggetto) {
          auto* drop = static_cast<QDropEvent*>(event);
          // TitleTextAllowed shows the message itself. A refused drop is both ignored and
          // consumed, so the title field never inserts the text.
          if (drop->mimeData() != nullptr && !TitleTextAllowed(drop->mimeData()->text())) {
            drop->ignore();
            return true;
          }
        }
        break;
      case QEvent::MouseButtonDblClick:
        // The double-click handlers do not consume the event; it still reaches the widget
        // afterwards.
        if (watched == PanelBottom) PanelBottomDblClick();
        if (watched == Label51) Label51DblClick();
        break;
      case QEvent::MouseButtonPress:
        if (watched == Panel9) {
          auto* mouse = static_cast<QMouseEvent*>(event);
          // The offset ties the mouse position on screen to the panel's position in the editor.
          // Pressed at (500,300) with the panel at (300,150), it is (200,150); a move to (520,310)
          // then puts the panel at (320,160).
          drag_offset_ = mouse->globalPosition().toPoint() - PanelAnteprimaBordo->pos();
          return true;
        }
        break;
      case QEvent::MouseMove:
        if (watched == Panel9) {
          auto* mouse = static_cast<QMouseEvent*>(event);
          if (mouse->buttons() & Qt::LeftButton) PanelAnteprimaBordo->move(mouse->globalPosition().toPoint() - drag_offset_);
          return true;
        }
        break;
      case QEvent::Resize:
        // The photo tab lays itself out (scroll area, flowing slots).
        if (watched == PanelMappa && MapBrowserHost) {
          // The map keeps a margin of 12 left, right and below, and 44 above; 56 is 44 plus 12. A
          // panel of 600 by 400 gives the map 576 by 344.
          MapBrowserHost->setGeometry(12, 44, PanelMappa->width() - 24, PanelMappa->height() - 56);
        }
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
  }
  return QWidget::eventFilter(watched, event);
}

// --- title and description -----------------------------------------------------------------

namespace {

// Ctrl (or Cmd) with a key is an editing shortcut (select all, copy, undo ...), not a character.
bool IsShortcut(const QKeyEvent* key) {
  return (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
}

QString ClipboardText() { return QGuiApplication::clipboard() ? QGuiApplication::clipboard()->text() : QString(); }

}  // namespace

bool TForm_NuovoArticolo::OggettoKeyPress(QKeyEvent* key) {
  // Paste has to be tested before IsShortcut, which would let Ctrl+V through unchecked.
  if (key->matches(QKeySequence::Paste)) {
    // Pasted text follows the rules of typed text.
    for (QChar c : ClipboardText())
      if (!IsTitleChar(c)) {
        platform::Message("Errore di protezione", "Nel testo incollato ci sono caratteri NON consentiti!",
                          platform::Icon::Warning);
        return true;
      }
    return false;
  }
  if (IsShortcut(key)) return false;
  // Keys such as the arrows carry no text, so the loop does not run and they pass.
  for (QChar c : key->text()) {
    const char16_t u = c.unicode();
    // 3, 22, 24 and 26 are the control codes of Ctrl+C, V, X and Z. They pass like the editing
    // keys.
    if (IsControlPass(u) || u == 3 || u == 22 || u == 24 || u == 26 || IsTitleChar(c)) continue;
    platform::Message("Errore di protezione", "Nel titolo questo carattere NON è consentito!", platform::Icon::Warning);
    return true;
  }
  return false;
}

bool TForm_NuovoArticolo::TitleTextAllowed(const QString& text) {
  // An empty text passes. A line break is not a title character, so text of several lines is
  // refused.
  if (std::all_of(text.begin(), text.end(), [](QChar c) { return IsTitleChar(c); })) return true;
  platform::Message("Errore di protezione", "Nel testo incollato ci sono caratteri NON consentiti!",
                    platform::Icon::Warning);
  return false;
}

QMenu* TForm_NuovoArticolo::OggettoContextMenu() {
  QMenu* menu = Oggetto->createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    // The action's text can hold a '&' for its access key, which would hide the match. The texts
    // are compared as well as the object name, in English and Italian, for an action without that
    // name.
    const QString text = action->text().remove('&');
    if (action->objectName() != "edit-paste" && !text.startsWith("Paste") && !text.startsWith("Incolla")) continue;
    // The built-in paste is cut off first; otherwise it would run beside the checked one and
    // insert the text anyway. The clipboard is read when the entry is clicked, not when the menu
    // opens.
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    connect(action, &QAction::triggered, this, [this] {
      if (TitleTextAllowed(ClipboardText())) Oggetto->paste();
    });
  }
  return menu;
}

void TForm_NuovoArticolo::OggettoChange() {
  const int length = static_cast<int>(Oggetto->text().size());
  RimanentiOggetto->setText(QString("Caratteri utilizzati : %1/50").arg(length));
  QPalette counter = RimanentiOggetto->palette();
  // The limit is shown, not enforced here: 50 characters stay white and 51 turn red.
  counter.setColor(QPalette::WindowText, length > 50 ? Qt::red : Qt::white);
  RimanentiOggetto->setPalette(counter);
}

void TForm_NuovoArticolo::DescrizioneChange() {
  const int length = static_cast<int>(Descrizione->toPlainText().size());
  // blockNumber counts from zero and counts paragraphs, so a long line wrapped on screen is still
  // one line. Line breaks count in the length: "ab" and "cd" on two lines make 5.
  const int line = Descrizione->textCursor().blockNumber() + 1;
  RimanentiTesto->setText(QString("Caratteri utilizzati : %1/2000 [%2]").arg(length).arg(line));
}

void TForm_NuovoArticolo::RimanentiTestoClick() {
  try {
    if (platform::Message("Conferma", "Correggere eventuali anomalie sul testo per recuperare caratteri?",
                          platform::Icon::Question, platform::Buttons::YesNo) != platform::Answer::Yes)
      return;
    // The text is replaced only after a yes; any other answer leaves it untouched.
    SetDescrizioneText(
        QString::fromStdString(CleanDescriptionText(Descrizione->toPlainText().toStdString())));
  } catch (const std::exception&) {
  }
}

// --- number fields -------------------------------------------------------------------------------

namespace {
// Passes navigation keys, backspace and tab; swallows Enter; answers others with the message.
bool NumericKey(QKeyEvent* key, const QString& allowed) {
  if (key->matches(QKeySequence::Paste)) {
    // Blanks around the copied text do not count against it: " 120 " passes, while "1 20" and
    // "12.50" are refused whole.
    for (QChar c : ClipboardText().trimmed())
      if (!allowed.contains(c)) {
        platform::Message("Attenzione!", "Solo caratteri numerici!", platform::Icon::Warning);
        return true;
      }
    return false;
  }
  if (IsShortcut(key)) return false;
  for (QChar c : key->text()) {
    const char16_t u = c.unicode();
    // Enter is consumed without a message, since it is no typing mistake.
    if (u == 13) return true;
    if (u == 8 || u == 9 || u == 127 || allowed.contains(c)) continue;
    platform::Message("Attenzione!", "Solo caratteri numerici!", platform::Icon::Warning);
    return true;
  }
  return false;
}
}  // namespace

// The sets are the one difference between price and shipping cost. Characters are tested one by
// one, so the minus is accepted at any position.
bool TForm_NuovoArticolo::PrezzoKeyPress(QKeyEvent* key) { return NumericKey(key, "0123456789-"); }

bool TForm_NuovoArticolo::Spedizione_PersonaleCostoKeyPress(QKeyEvent* key) { return NumericKey(key, "0123456789"); }

bool TForm_NuovoArticolo::Auto_cvKeyPress(QKeyEvent* key) {
  // Paste is left out of the exemption and its key text faces the digit test below. Unlike
  // NumericKey, this filter refuses silently, Enter included.
  if (IsShortcut(key) && !key->matches(QKeySequence::Paste)) return false;
  for (QChar c : key->text()) {
    const char16_t u = c.unicode();
    if (u == 8 || u == 9 || u == 127 || (u >= '0' && u <= '9')) continue;
    return true;
  }
  return false;
}

// --- sold date, hidden controls, titles ----------------------------------------------------------

void TForm_NuovoArticolo::BtScegliDataClick() { Calendario->show(); }

void TForm_NuovoArticolo::CalendarioClick() {
  // The calendar stays open after a pick, so another date can be chosen; BtClearDataClick closes
  // it.
  DataVendita->setText(Calendario->selectedDate().toString("dd/MM/yyyy"));
}

void TForm_NuovoArticolo::BtClearDataClick() {
  DataVendita->clear();
  Calendario->hide();
}

void TForm_NuovoArticolo::PanelBottomDblClick() {
  // Label7 may be missing, so it is tested; ID_ADS is taken to exist.
  if (Label7) Label7->setVisible(true);
  ID_ADS->setVisible(true);
}

void TForm_NuovoArticolo::Label51DblClick() { BtSetAll->show(); }

void TForm_NuovoArticolo::BtAddTitleClick() {
  if (IsNewAd()) {
    platform::Message("Errore di protezione", "Per aggiungere nuovi titoli devi prima salvare questo annuncio!",
                      platform::Icon::Warning);
    return;
  }
  EditorOpenTitles(this);
}

// --- border preview ------------------------------------------------------------------------------

void TForm_NuovoArticolo::MostraAnteprimaBordo(const std::string& id) {
  try {
    if (!Database) return;
    // The first row is the photo with the lowest index. Adding 0 makes the sort numeric, as in
    // text order "10" would come before "2".
    ResultTable photos =
        Database->Query("SELECT data FROM dbfoto.table_foto WHERE idannuncio = ? ORDER BY indice+0 ASC", {id});
    if (photos.RowCount() == 0) return;
    // The border is drawn at full size and shrinks with the picture below, which keeps its
    // proportion to the photo.
    const std::string framed =
        DrawBorderOnJpegBase64(photos.Field(0, 0), SpessoreBordo->text().toStdString(), BorderColour);
    QImage picture;
    if (framed.empty() || !DecodeJpegImage(Base64Decode(framed), picture) || picture.isNull()) return;
    // Height is limited first, then width, and a small picture is never enlarged. 1600 by 900
    // becomes 348 by 196 and then 260 by 146; 1000 by 800 becomes 245 by 196 and needs no second
    // step.
    if (picture.height() > 196) StretchBitmap(picture, picture.width() * 196 / picture.height(), 196);
    if (picture.width() > 260) StretchBitmap(picture, 260, picture.height() * 260 / picture.width());
    ImageAnteprimaBordo->setPixmap(QPixmap::fromImage(picture));
    PanelAnteprimaBordo->show();
    PanelAnteprimaBordo->raise();
  } catch (const std::exception&) {
  }
}

void TForm_NuovoArticolo::SpessoreBordoChange() {
  // A closed preview stays closed, so setting the thickness while an ad loads does not pop it up.
  if (PanelAnteprimaBordo->isVisible() && !IsNewAd()) MostraAnteprimaBordo(ID_ADS->text().toStdString());
}

void TForm_NuovoArticolo::PanelColorBordoClick() {
  QColor chosen;
  // A cancelled or invalid choice keeps the old colour. Unlike a change of thickness, a new colour
  // also opens the preview when it is closed.
  if (!PickColour(BorderColour, chosen) || !chosen.isValid()) return;
  BorderColour = chosen;
  PanelColorBordo->setStyleSheet("background-color: " + BorderColour.name());
  // A new ad's photos live under its temporary id: no preview until it is saved.
  if (!IsNewAd()) MostraAnteprimaBordo(ID_ADS->text().toStdString());
}

void TForm_NuovoArticolo::CloseImageNoteClick() { PanelAnteprimaBordo->hide(); }

