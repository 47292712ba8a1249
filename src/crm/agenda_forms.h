/*
 * Declares the four windows of the agenda and the clickable label that three of them use.
 * TForm_Agenda is reached through AgendaWindow() and holds the week cells, the reminder timer and
 * the list of open note editors, while reminder windows are listed apart in OpenAgendaAlerts. Both
 * lists hold QPointers, which turn null once a window is destroyed, so a loop over them has to
 * test each entry. ShowAgenda sets CurrentDate and then calls ReadWeek with it; StartCheckAgenda
 * starts the timer and runs CheckAlert at once.
 */
#pragma once
// The agenda window (week view, reminder check, cloud copy commands), the note editor, the
// reminder window and the cloud settings window.
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Pointers are the only use made of these classes here, so forward declarations are enough and
// files that include this header are spared the Qt headers. A source file that calls their members
// has to include the real header, as crm_install.cpp does with QTimer to start CheckAgenda.
class QAudioOutput;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QMediaPlayer;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTimer;
class QTreeWidget;

// Named ahead because TForm_Agenda and the reminder list hold QPointers to these classes before
// their definitions are reached.
class TForm_AddAgenda;
class TForm_AlertAgenda;

// A label that reports clicks.
class AgendaClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Ties a place in the week grid to its widgets and note. The two widget pointers are raw, so an
// entry must not outlive the label and the bell it points to.
struct TGiorni {
  std::string day;  // dd/mm/yyyy
  AgendaClickLabel* label = nullptr;
  QLabel* bell = nullptr;
  int band = 0;
  std::string note_id;
  bool more = false;
};

class TForm_Agenda : public QWidget {
  Q_OBJECT
 public:
  TForm_Agenda();
  ~TForm_Agenda() override;

  // ShowAgenda overwrites this with AgendaNow(), so reopening the agenda that way does not keep
  // the week that was on view.
  QDateTime CurrentDate;
  std::vector<TGiorni> AgendaCells;
  std::vector<QPointer<TForm_AddAgenda>> OpenNoteEditors;

  QWidget* Griglia = nullptr;  // the week grid
  QLabel* Meselabel = nullptr;
  QLabel* DayLabels[7] = {};   // Label9 .. Label15
  QPushButton* AddDay[7] = {};  // AddLunedi .. AddDomenica
  QPushButton *BtBackWeek, *BtWeekFow, *BtMeseBack, *BtMeseFow, *BtThisWeek;
  QWidget* PanelNote = nullptr;
  QLabel* DataLabel = nullptr;
  QTreeWidget* ListaNote = nullptr;
  QPushButton* ImageClose = nullptr;
  // The interval is given by StartCheckAgenda in milliseconds, through start(). A later start()
  // with another value replaces it and restarts the count.
  QTimer* CheckAgenda = nullptr;
  QMenu* MenuCloud = nullptr;
  QMenu* MenuSync = nullptr;
  // The hidden player of the reminder sound (made at the first sound).
  QMediaPlayer* MediaPlayer = nullptr;
  QAudioOutput* AudioOutput = nullptr;

  void ReadWeek(const QDateTime& date);
  void ShowNota(const std::string& oggetto, const std::string& nota, const std::string& colore, bool done,
                bool sound, const std::string& id, const std::string& cliente, const QDateTime& at);
  int AgendaCountCellNotes(const std::string& day, int band) const;
  // Static, like the function below, so a name can be looked up without an agenda window at hand.
  static std::string CaricaSoloNomeCliente(const std::string& id);
  static std::string CaricaNomeCliente(const std::string& id, QLineEdit* box, long long* tag);

  void CheckAlert();
  void suona(bool from_program_folder, bool play);

  void BtWeekFowClick();
  void BtBackWeekClick();
  void BtMeseFowClick();
  void BtMeseBackClick();
  void BtThisWeekClick();
  void InserisciNota(int day_index);
  void NotaLabelClick(AgendaClickLabel* label);
  void OpenNote(const std::string& id);
  void ListaNoteDblClick();
  void ImageCloseClick();
  // The seller pressed the mouse on PanelNote: the panel follows it until released.
  void PanelNoteMouseDown(const QPoint& global);

  void Esportaagendasucloud1Click();
  void Importaagendadalcloud1Click();
  void Informazioniultimasincronizzazione1Click();
  void Impostazionidelcloud1Click();

 private:
  bool CloudSettingsReady();
  void ClearCells();
  bool no_device_told_ = false;
  QPoint panel_drag_;
  bool panel_dragging_ = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
extern TForm_Agenda* Form_Agenda;
// Callers such as ShowAgenda use the reference returned here and not the raw pointer above, so
// they need no null test.
TForm_Agenda& AgendaWindow();

// The open reminder windows.
extern std::vector<QPointer<TForm_AlertAgenda>> OpenAgendaAlerts;
// Tests: what the alert sound does instead of playing (nullptr: the real one).
void SetAlertSoundHook(std::function<void()> hook);
// Tests: the folder of "alert.wav" (empty: the program's folder).
void SetAlertSoundFolder(const std::filesystem::path& folder);

class TForm_AddAgenda : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_AddAgenda(QWidget* owner = nullptr);
  ~TForm_AddAgenda() override;

  // An editor begins with this text, so a non-empty NoteId alone does not prove that a note has
  // been stored.
  std::string NoteId = "??";
  long long UtenteTag = 0;
  QLineEdit* Oggetto = nullptr;
  QPlainTextEdit* Nota = nullptr;
  QDateEdit* Data = nullptr;
  QTimeEdit* Ora = nullptr;
  QCheckBox* Suono = nullptr;
  QSpinBox* Avvisaprima = nullptr;
  QCheckBox* Smarca = nullptr;
  QPushButton* PanelColore = nullptr;
  QWidget* ColorGrid = nullptr;
  QLineEdit* Utente = nullptr;
  QTreeWidget* ListaDrop = nullptr;
  QPushButton* BtSalva = nullptr;
  QPushButton* BtDelete = nullptr;
  // A default QColor is invalid until a colour is assigned, which isValid() tells.
  QColor Colour;

  bool CaricaNota(const std::string& id);
  bool SalvaNota(const std::string& id);
  static bool SalvaColoreNota(const QColor& colour);  // false when the file could not be written
  void CaricaClienti(const std::string& search);
  void SetColour(const QColor& colour);

  void BtSalvaClick();
  void BtDeleteClick();
  void UtenteChange();
  void ListaDropClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TForm_AlertAgenda : public QWidget {
  Q_OBJECT
 public:
  TForm_AlertAgenda();
  ~TForm_AlertAgenda() override;

  std::string NoteId;
  std::string CustomerId;
  bool SoundOn = false;
  int SoundTicks = 0;
  QLineEdit* Oggetto = nullptr;
  QPlainTextEdit* Nota = nullptr;
  QLabel* GiornoLabel = nullptr;
  QLabel* OraLabel = nullptr;
  AgendaClickLabel* ClienteLabel = nullptr;
  QPushButton* BtChecked = nullptr;
  QPushButton* BtPost5 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QTimer* TimerSound = nullptr;
  QTimer* TimerNoTop = nullptr;

  void Posponi(int minutes);
  void BtCheckedClick();
  void TimerSoundTimer();
  void TimerNoTopTimer();
  void ClienteLabelClick();
  bool StayOnTop() const;
  // Shows the window and leaves the keyboard to the window the seller is typing in.
  void ShowKeepingKeyboard();
  // QPointers, since the window being typed in may be closed while the reminder is open. They then
  // read as null and have to be tested before focus is handed back.
  QPointer<QWidget> KeyboardOwner;
  QPointer<QWidget> KeyboardFocus;
  bool centred_ = false;
  // Holds no valid time until start() is called; elapsed() has no defined result before that.
  QElapsedTimer shown_at_;

 protected:
  bool event(QEvent* event) override;
};

class TForm_AgendaCloud : public QWidget {
  Q_OBJECT
 public:
  TForm_AgendaCloud();
  QLineEdit* Cloud_User = nullptr;
  QPlainTextEdit* Cloud_Key = nullptr;
  AgendaClickLabel* Label4 = nullptr;
  QPushButton* BtSalva = nullptr;

  void BtSalvaClick();
  void Label4Click();
};
extern TForm_AgendaCloud* Form_AgendaCloud;
// InstallCrm calls this at start-up and drops the reference, because having the window created is
// the purpose of that call.
TForm_AgendaCloud& AgendaCloudWindow();
