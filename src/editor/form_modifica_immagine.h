#pragma once
// TForm_ModificaImage: paints on one photo (brush, rectangle, triangle, four-point shape,
// colour picker), rotates it, keeps an undo history and writes photo and thumbnail back.
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

// The colour dialog; tests replace the chooser. True when a colour was chosen.
using ColourChooserFn = std::function<bool(const QColor& current, QColor& chosen)>;
void SetColourChooser(ColourChooserFn chooser);
bool PickColour(const QColor& current, QColor& chosen);

// Full image and thumbnail in their stored forms (base64 JPEGs); false when encoding failed.
bool EncodeStoredPhoto(const QImage& picture, std::string& full, std::string& thumbnail);
// Writes an ad photo row and rebuilds its thumbnail row (found by thumbnail_id, else by the
// photo's idannuncio and indice), in one transaction. Throws on failure.
void WriteAdPhoto(const std::string& photo_id, const std::string& thumbnail_id, const std::string& full,
                  const std::string& thumbnail);

class TForm_ModificaImage : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { AdPhoto, Collection };
  enum class Tool { ColorPicker, Brush, Rectangle, Triangle, Rombo };

  explicit TForm_ModificaImage(QWidget* owner = nullptr);
  ~TForm_ModificaImage() override;

  // --- state ---
  Mode EditMode = Mode::AdPhoto;
  std::string PhotoId;
  std::string ThumbnailId;
  long long CurrentId = 0;
  QPointer<QLabel> SlotPicture;
  std::function<void()> OnSaved;  // the collection window's page reload
  QImage Picture;                 // working picture
  QImage InitialCopy;
  std::vector<QImage> History;
  int HistoryIndex = -1;
  int BrushSize = 10;
  bool Drawing = false;
  QColor Colour = Qt::black;
  QPoint Anchor;
  std::array<QPoint, 4> Points;
  bool Modified = false;
  Tool CurrentTool = Tool::Brush;

  // --- controls ---
  QScrollArea* ListaFoto = nullptr;
  QLabel* Canvas = nullptr;
  QComboBox* Dimensione = nullptr;
  QPushButton* PanelColore = nullptr;
  QPushButton *BtColorPicker = nullptr, *BtPunto = nullptr, *BtRettangolo = nullptr, *btTriangolo = nullptr,
              *BtRombo = nullptr;
  QPushButton *BtBack = nullptr, *BtFw = nullptr, *BtRotateLeft = nullptr, *BtRotateRight = nullptr,
              *BtReset = nullptr, *BtSalva = nullptr;
  QWidget* PanelDbNavigator = nullptr;
  QLabel* LabelID = nullptr;
  QPushButton *BtNext = nullptr, *BtPrev = nullptr, *BtSaveAndNext = nullptr;

  // --- operations ---
  bool CaricaFoto(const std::string& photo_id, QLabel* slot_picture);
  void DimensioneChange();
  void PanelColoreClick();
  void SetColour(const QColor& colour);
  void SetTool(Tool tool);
  void MouseDown(Qt::MouseButton button, const QPoint& point);
  void MouseMove(const QPoint& point);
  void MouseUp();
  void TakeSnapshot(bool initial);
  void BtBackClick();
  void BtFwClick();
  void Rotate(const std::string& direction);
  void BtResetClick();
  // False when the save failed (the window stays open).
  bool BtSalvaClick();
  void BtNextClick();
  void BtPrevClick();
  void BtSaveAndNextClick();
  // Shows the walk panel; nothing is loaded until the first step.
  void StartWalk(long long start_id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowPicture();
  void LoadImage(const QImage& image);
  void DiscardPicture();
  void ClearPoints();
  void PaintDot(const QPoint& point);
  bool LoadWalkRow(const std::string& sql);
  void UpdateLabelId();
};

// The open photo editors; an editor leaves the list when it closes.
extern std::vector<TForm_ModificaImage*> OpenPhotoEditors;
// Ad photo: the open editor of that photo row, or a new one on it (thumbnail id and slot may
// be empty / null).
TForm_ModificaImage* OpenAdPhotoEditor(const std::string& photo_id, const std::string& thumbnail_id,
                                       QLabel* slot_picture);
// Collection image: always a new editor; on_saved runs after a save.
TForm_ModificaImage* OpenCollectionPhotoEditor(const std::string& row_id, std::function<void()> on_saved);
// The walk through the whole photo table from start_id (options dialog's "Modify images").
TForm_ModificaImage* OpenPhotoTableWalk(long long start_id);
