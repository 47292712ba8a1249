/*
 * Keeps the main window's widgets in QPointers, which turn null by themselves when Qt destroys the
 * widget. The getters therefore give null both before the setters have run and after the widgets
 * are gone, so callers have to check.
 */
#include "publishing/main_window_areas.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> upload_box;
QPointer<QWidget> operations_box;
QPointer<QWidget> operations_panel;
QPointer<QLabel> operations_title;
}  // namespace

void SetUploadBox(QWidget* box) { upload_box = box; }
QWidget* UploadBox() { return upload_box.data(); }

void SetOperationsArea(QWidget* my_lista_operazioni, QWidget* panel_operazioni, QLabel* operazioni_titolo) {
  operations_box = my_lista_operazioni;
  operations_panel = panel_operazioni;
  operations_title = operazioni_titolo;
}
QWidget* OperationsBox() { return operations_box.data(); }
QWidget* OperationsPanel() { return operations_panel.data(); }
QLabel* OperationsTitle() { return operations_title.data(); }
