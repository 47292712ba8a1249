#pragma once
// The start of the rooms, shared by the program's entry and the tests of the start-up road.
class TForm1;

// After the main window's creation step: every room's Install function and the hooks between
// rooms, in the start-up's order.
void InstallRooms(TForm1& form);
// The windows created once after the main window, in the start-up's order (with the splash texts).
void CreateStartupWindows(TForm1& form);

class QCoreApplication;
// Before the application exists: Italian as the program's locale, also for the embedded
// browser (its error pages and dialogs).
void UseItalianLocale();
// After the application exists: Qt's own Italian texts (file, print and folder dialogs, the
// text fields' menu, the print preview). False when the translation files are missing.
bool InstallItalianTranslations(QCoreApplication& app);
// At the end, before the application goes: every page of the embedded browser is deleted
// before the profile it was made on.
void ReleaseBrowserPages();
