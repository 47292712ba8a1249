// Every window of the editor room fits the available screen area, however large it was made.
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

#include "core/ini_file.h"
#include "core/settings_values.h"
#include "editor/form_auto_optional.h"
#include "editor/form_cattura_immagini.h"
#include "editor/form_colore_nome.h"
#include "editor/form_foto_viewer.h"
#include "editor/form_logo.h"
#include "editor/form_modifica_immagine.h"
#include "editor/form_multititolo.h"
#include "editor/form_raccolta.h"
#include "editor_test_support.h"
#include "platform/window_fit.h"

namespace {

// Fixture with one helper, so that the editor and the windows made later in the test go through
// the same two checks.
class EditorWindowsFit : public EditorTest {
 protected:
  // Shows the window, then shows it again after it was made larger than any screen.
  void ExpectFits(QWidget& window, const char* name) {
    // The same checks run for many windows, so the name in the trace tells which one failed.
    SCOPED_TRACE(name);
    window.show();
    // A failed ASSERT returns from this helper and not from the test, so the loop below goes on to
    // its next window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect area = platform::AvailableArea(window);
    ASSERT_FALSE(area.isEmpty());
    // frameGeometry counts the title bar and borders too, so a window whose content fits but whose
    // frame sticks out fails here.
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().width() << "x"
                                                       << window.frameGeometry().height();
    // Hidden first, so the oversize and the bad position are met by a fresh show.
    window.hide();
    window.resize(3000, 2400);
    // The top left corner goes 50 pixels inside the bottom right one, so shrinking alone is not
    // enough and the window must be moved too.
    window.move(area.right() - 50, area.bottom() - 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().width() << "x"
                                                       << window.frameGeometry().height();
    window.hide();
  }
};

}  // namespace

TEST_F(EditorWindowsFit, EveryEditorWindowFitsTheScreen) {
  // An editor size kept from a larger screen.
  ASSERT_TRUE(UpdateIniFile(SettingsFilePath(), [](IniFile& ini) {
    // Written before the editor is opened, so the stored 2400 x 1600 is there when it looks for
    // its size.
    ini.WriteInteger("NuovoArticolo", "larghezza", 2400);
    ini.WriteInteger("NuovoArticolo", "altezza", 1600);
  }));
  TForm_NuovoArticolo* editor = OpenNewAdEditor();
  ExpectFits(*editor, "Form_NuovoArticolo");
  // The editor opens centred on the screen.
  editor->show();
  // ExpectFits had pushed the editor to the corner, so a centred position here was set by a show
  // after that.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
  // manhattanLength adds the distances on both axes, which leaves one pixel on each for halving
  // odd sizes.
  EXPECT_LE((editor->frameGeometry().center() - platform::AvailableArea(*editor).center()).manhattanLength(), 2);

  QImage photo(3000, 2000, QImage::Format_RGB32);
  photo.fill(Qt::gray);
  // The table holds makers instead of windows, so each window is built in its own round of the
  // loop and destroyed before the next.
  const struct {
    const char* name;
    std::function<QWidget*()> make;
  } windows[] = {
      {"Form_MultiTitolo", [] { return new TForm_MultiTitolo(nullptr, "1", "Titolo di prova"); }},
      {"Form_Logo", [] { return new TForm_Logo; }},
      {"Form_ColoreNome", [] { return new TForm_ColoreNome; }},
      {"Form_FotoViewer", [&] { return new TForm_FotoViewer("1", "Titolo", {photo, photo}, {"1", "2"}); }},
      {"Form_ModificaImage", [] { return new TForm_ModificaImage; }},
      {"Form_RaccoltaImmagini", [] { return new TForm_RaccoltaImmagini; }},
      {"Form_CatturaImmagini", [] { return new TForm_CatturaImmagini; }},
      {"Form_Auto_Optional", [editor] { return new TForm_Auto_Optional(editor); }},
  };
  for (const auto& w : windows) {
    std::unique_ptr<QWidget> window(w.make());
    // The unique_ptr owns the window, so a close must not delete it as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    ExpectFits(*window, w.name);
  }
}
