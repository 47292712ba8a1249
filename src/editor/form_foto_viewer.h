#pragma once
// TForm_FotoViewer: every photo of one ad, one below the other, as the portal would publish
// them; the "Modifica immagine" strip of a photo opens the photo editor on it.
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <string>
#include <vector>

class TForm_FotoViewer : public QWidget {
  Q_OBJECT
 public:
  // photo_ids[i] is the dbfoto.table_foto id of photos[i] ("" when unknown).
  TForm_FotoViewer(const std::string& ad_id, const std::string& title, const std::vector<QImage>& photos,
                   const std::vector<std::string>& photo_ids, QWidget* owner = nullptr);

  const std::string& AdId() const { return ad_id_; }
  QScrollArea* ScrollBox = nullptr;
  std::vector<QLabel*> Pictures;  // named "MD" + photo row id

  // A press at (x, y) of a picture: opens the photo editor when inside the top strip.
  // Returns the editor opened or shown, nullptr otherwise.
  QWidget* PictureMouseDown(QLabel* picture, const QPoint& point);
  static bool InEditStrip(const QPoint& point);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string ad_id_;
};

// The viewer for the main window: the ids are read in the photos' order (ORDER BY indice).
QWidget* MakeFotoViewer(const std::string& ad_id, const std::string& title, const std::vector<QImage>& photos);
