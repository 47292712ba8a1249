#pragma once
// The groups window "Gestione Gruppi": adds, renames and deletes the rows of table_gruppi.
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <string>

class QComboBox;

class TForm_GruppiAnnunci : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_GruppiAnnunci(QWidget* parent = nullptr);

  // Loads the list and shows the window.
  void Inizializza();
  // Rebuilds the main window's group menus, then fills Lista from table_gruppi.
  void CaricaLista();
  // An empty first entry, then every group by name; selects name (the empty entry when "").
  static void CaricaListaSuCombobox(QComboBox* combo, const std::string& name);

  void BtAggiungiClick();
  void BtRinominaClick();
  void BtEliminaClick();

  // Rebuilds the group menus; by default TForm1.CreaListaGruppiMenu of the main window.
  std::function<void()> MenusChanged;

  QTreeWidget* Lista = nullptr;  // caption = name, column 1 (hidden) = row id
  QPushButton* BtAggiungi = nullptr;
  QPushButton* BtRinomina = nullptr;
  QPushButton* BtElimina = nullptr;

 private:
  // The selected group; without one says kChooseAGroup and gives nullptr.
  QTreeWidgetItem* SelectedGroupOrSay() const;
};

// Rename and delete with no group selected.
inline constexpr const char* kChooseAGroup = "Seleziona un gruppo dalla lista!";

// The window, created once and reused.
TForm_GruppiAnnunci* Form_GruppiAnnunci();
