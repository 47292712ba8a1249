#pragma once
// The customer archive, the customer card, the group manager, the request editor and the
// match result window.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

class QCheckBox;
class QDate;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class TForm_ClientiAdd;
class TForm_Query;

// Where the consent template Consenso.rtf is read ("" = the program's folder); for tests.
void SetConsentTemplateFolder(const std::filesystem::path& folder);
// Where a consent printed without a printer is saved: the documents folder's
// "Brivolampex/Consensi privacy" (the data folder's when there is no documents folder).
std::filesystem::path ConsentPdfFolder();
// The file name (without ".pdf") of a customer's consent: "Consenso <cognome> <nome> <yyyy-mm-dd>".
std::string ConsentPdfName(const std::string& cognome, const std::string& nome, const QDate& date);
// The plain text of a rich-text document: groups of destinations dropped, \par as a line
// break, \uN and \'hh as their characters.
std::string RtfToPlainText(const std::string& rtf);

class TForm_Clienti : public QWidget {
  Q_OBJECT
 public:
  TForm_Clienti();
  QLineEdit* Edit_cerca = nullptr;
  QPushButton* BtCerca = nullptr;
  QTreeWidget* Lista = nullptr;
  QPushButton* BtNuovo = nullptr;
  QPushButton* BtAggiorna = nullptr;
  QPushButton* BtElimina = nullptr;
  QPushButton* BtModifica = nullptr;
  QMenu* PopupLista = nullptr;
  QTextEdit* Consenso = nullptr;

  std::vector<QPointer<TForm_ClientiAdd>> OpenCustomerCards;
  int SortColumn = 0;
  int SortDirection = 1;

  void CaricaClienti(const std::string& search);
  void ModificaCliente(const std::string& id, QTreeWidgetItem* row);
  // Prints the consent document; false when nothing was printed.
  bool Stampa(const std::string& cognome, const std::string& nome, const std::string& impresa,
              const std::string& luogo, bool telefonate, bool sms, bool email);
  static void RichEditReplaceAll(QTextEdit* box, const QString& placeholder, const QString& value);

  void BtCercaClick();
  void BtAggiornaClick();
  void BtNuovoClick();
  void ListaDblClick();
  void BtEliminaClick();
  void selezionatutti1Click();
  void Deselezionatutti1Click();
  void ListaColumnClick(int column);
  void Stampadocumentosulconsensodeidatiperfinicommerciali1Click();
  TForm_ClientiAdd* FindCard(const std::string& id) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Recolour();
};
extern TForm_Clienti* Form_Clienti;
TForm_Clienti& ClientiWindow();

class TForm_ClientiAdd : public QWidget {
  Q_OBJECT
 public:
  TForm_ClientiAdd();
  ~TForm_ClientiAdd() override;

  std::string CustomerId = "??";
  std::string TempCustomerId;
  QTreeWidgetItem* ArchiveRow = nullptr;

  QLineEdit *Edit_Cognome, *Edit_Nome, *Edit_Indirizzo, *Edit_Cap, *Edit_Citta, *Edit_Provincia, *Edit_Nazione,
      *Edit_Telefono, *Edit_Cellulare, *Edit_Email, *Edit_Banca, *Edit_Iban, *Edit_Swift;
  QComboBox* Edit_Gruppo = nullptr;
  QPlainTextEdit* Edit_note = nullptr;
  QCheckBox *Check_Telefonate, *Check_Sms, *Check_Email, *CheckPrivacy;
  QLabel* AggiuntoLabel = nullptr;
  QPushButton* StampaLabel = nullptr;
  QPushButton *BtSalvataggio, *BtGestisci, *BtRefresh, *AddMatch, *BtElimina, *BtQuery;
  QTreeWidget* Lista = nullptr;

  void CaricaQuery(const std::string& id);
  void BtSalvataggioClick();
  void AddMatchClick();
  void ListaDblClick();
  void BtEliminaClick();
  void BtQueryClick();
  void StampaLabelClick();
  void BtGestisciClick();
  void BtRefreshClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool saved_ = false;
};

class TForm_Gruppi : public QWidget {
  Q_OBJECT
 public:
  TForm_Gruppi();
  QTreeWidget* Lista = nullptr;
  QPushButton *BtAggiungi, *BtRinomina, *BtElimina;

  void Inizializza();
  void CaricaLista();
  void CaricaListaSuCombobox(QComboBox* box, const std::string& text);
  void BtAggiungiClick();
  void BtRinominaClick();
  void BtEliminaClick();
};
TForm_Gruppi& GruppiWindow();

class TForm_Query : public QWidget {
  Q_OBJECT
 public:
  TForm_Query();
  ~TForm_Query() override;

  std::string CustomerId;
  std::string RequestId = "??";
  QPointer<TForm_ClientiAdd> OwnerCard;
  QTreeWidgetItem* RequestNode = nullptr;

  QComboBox* Categoria = nullptr;
  QLabel* SubLabel[6] = {};
  QComboBox* Sub[6] = {};
  QPushButton* BtSalvaQuery = nullptr;

  // Opens an existing request; false when it no longer exists.
  bool CaricaRichiesta(const std::string& request_id);
  void CategoriaChange();
  void MarcaChange();
  void BtSalvaQueryClick();
  // Set by the model-list thread on the user-interface thread.
  void SetModels(const std::vector<std::string>& models);

 private:
  bool loading_ = false;
  int model_request_ = 0;  // the model-list request whose answer the box waits for
};

// The model lines "<id> - <value>" of a model-list answer.
std::vector<std::string> ParseModelList(std::string_view answer);

class TForm_QueryResult : public QWidget {
  Q_OBJECT
 public:
  TForm_QueryResult();
  QLabel* Titolo = nullptr;
  QTreeWidget* Lista = nullptr;
  QPushButton* BtShow = nullptr;
  QPushButton* BtOnline = nullptr;
  std::string ResultMode;

  bool MostraAnnunci(const std::vector<std::string>& ad_ids);
  bool MostraQuery(const std::vector<std::string>& request_ids, const std::string& ad_id);
  void ListaDblClick();
  void BtOnlineClick();
};
