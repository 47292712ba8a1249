#pragma once
// Keeps the settings store (core/settings_store.h) equal to the options dialog's controls.
class QWidget;

// Copies every named edit, memo, check/radio box, combo, number and date box below the dialog
// into the store and follows each later change.
void PublishSettingControls(QWidget* dialog);
