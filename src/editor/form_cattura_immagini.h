#pragma once
// TForm_CatturaImmagini: photos from a phone, through the local server or the vendor's relay.
// Created once and reused; the last opener decides where the photos go.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "editor/phone_capture.h"

class TForm_NuovoArticolo;

// The QR code of the text: one pixel per module, quiet zone of 4 modules; null on failure.
QImage MakeQrImage(const std::string& text);

class TForm_CatturaImmagini : public QWidget {
  Q_OBJECT
 public:
  explicit TForm_CatturaImmagini(QWidget* owner = nullptr);
  ~TForm_CatturaImmagini() override;

  std::string RandomCode;
  std::string Code;
  std::string Address;
  CaptureTarget Target;
  // Where the local server listens: "" = this PC's local IPv4 address.
  std::string ListenHost;
  int ListenPort = kPhoneCapturePort;

  QPushButton* BtAttiva = nullptr;
  QPushButton* BtDisattiva = nullptr;
  QRadioButton* ModalitaLocale = nullptr;
  QRadioButton* ModalitaRemota = nullptr;
  QComboBox* GruppoAlbum = nullptr;
  QLabel* ImageQR = nullptr;
  QWidget* PanelWeb = nullptr;
  QLabel* LabelUrl = nullptr;
  QProgressBar* Gauge1 = nullptr;
  QLabel* LabelStatus = nullptr;
  QTimer* AutoStart = nullptr;
  QImage QrCode;

  PhoneCaptureServer& Server() { return server_; }
  bool Listening() const;

  void OpenForCollection(QObject* collection_window);
  void OpenForEditor(TForm_NuovoArticolo* editor, const std::string& photo_id);
  void CaricaGruppi();
  void BtAttivaClick();
  void BtDisattivaClick();
  void ModeClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Opened();
  void UpdateServerTarget();
  std::string Album() const;
  bool RemoteMode() const;

  PhoneCaptureServer server_;
  bool stopping_ = false;  // inside BtDisattivaClick
  std::shared_ptr<CaptureEvents> events_;
  std::shared_ptr<TDownloader> downloader_;
};

extern TForm_CatturaImmagini* Form_CatturaImmagini;
// The one capture window, created at first use.
TForm_CatturaImmagini* CaptureWindow();
