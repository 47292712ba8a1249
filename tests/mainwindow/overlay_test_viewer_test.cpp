// "Mostra un Test" of the logo window and "Test Anteprima" of the name window open the ad's
// photo viewer through the main window's own opener, every time they are pressed.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "editor/form_colore_nome.h"
#include "editor/form_foto_viewer.h"
#include "editor/form_logo.h"
#include "main_window_fixture.h"

namespace {

class OverlayTestViewerTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    FotoViewerFactory = MakeFotoViewer;
    SetAdPhotosOpener([this](const std::string& id, const std::string& title) {
      return form->MostraImmaginiAnnuncio(id, title);
    });
    const std::string id = AddAd({{"titolo", "Divano"}});
    AddPhoto(id, 1);
  }
  void TearDown() override {
    SetAdPhotosOpener(nullptr);
    FotoViewerFactory = nullptr;
    MainWindowTest::TearDown();
  }
  static void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
};

TEST_F(OverlayTestViewerTest, EachPressShowsAViewer) {
  TForm_Logo logo;
  TForm_ColoreNome name;
  const struct {
    const char* window;
    QPushButton* button;
    QPointer<QWidget>* viewer;
  } cases[] = {{"logo", logo.BtTest, &logo.TestViewer}, {"name", name.BtTest, &name.TestViewer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    for (int press = 1; press <= 3; ++press) {
      SCOPED_TRACE(press);
      QTest::mouseClick(c.button, Qt::LeftButton);
      Flush();
      ASSERT_FALSE(c.viewer->isNull());
      EXPECT_TRUE((*c.viewer)->isVisible());
    }
    (*c.viewer)->close();
    Flush();
  }
}

}  // namespace
