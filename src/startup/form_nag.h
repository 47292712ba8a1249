#pragma once
// The start-up's splash window TForm_Nag and the wait window TForm_Login.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

class TForm_Nag : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_Nag(QWidget* owner = nullptr);

  QLabel* VersioneLabel = nullptr;
  QLabel* ContactLabel = nullptr;
  QLabel* Label2 = nullptr;  // status line
  QTimer* Timer1 = nullptr;  // 100 ms, off
  QTimer* TimerBlend = nullptr;  // 1 ms, off, does nothing

  // Fills VersioneLabel.
  void FormCreate();
  // Shows the main window, starts the loading timer and closes the splash.
  void Timer1Timer();
};

class TForm_Login : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Login(QWidget* parent = nullptr);

  QLabel* TitoloLogin = nullptr;
  QLabel* LabelDopoLogin = nullptr;
  QProgressBar* Animazione = nullptr;
  QTimer* Timer1 = nullptr;  // drives the busy animation

  void Timer1Timer();
};

extern TForm_Nag* Form_Nag;
extern TForm_Login* Form_Login;

// Creates the splash (visible at once) with the text "Caricamento database...attendere...".
TForm_Nag* ShowSplash();
// Sets the splash's status line and repaints it (nothing when the splash is closed).
void SetSplashText(const std::string& text);
// The wait window (created on first use).
TForm_Login* WaitWindow();
// Sets the wait window's two texts and starts its animation (the window is not shown here).
void SetWaitWindowTexts(const std::string& title, const std::string& note);
// Stops the animation and closes the wait window.
void CloseWaitWindow();

// What the splash timer shows: the main window (set by the process entry).
extern std::function<void()> ShowMainWindowHook;
