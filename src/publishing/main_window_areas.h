#pragma once
// The main window's areas that hold the engine's panels; the main window sets them when it
// builds itself (until then panels are created without a parent box).
class QLabel;
class QWidget;

// ListaUploadBox: the publication queue box of the progress panels.
void SetUploadBox(QWidget* box);
QWidget* UploadBox();

// MyListaOperazioni (the box of the operation panels), PanelOperazioni (the area shown
// while panels are open) and its title Operazioni_Titolo.
void SetOperationsArea(QWidget* my_lista_operazioni, QWidget* panel_operazioni, QLabel* operazioni_titolo);
QWidget* OperationsBox();
QWidget* OperationsPanel();
QLabel* OperationsTitle();
