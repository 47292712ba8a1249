#include <ZXing/ReadBarcode.h>

#include <QElapsedTimer>

#include <future>

#include "core/form_opzioni.h"
#include "core/settings_values.h"
#include "editor/editor.h"
#include "editor/form_cattura_immagini.h"
#include "editor/form_nuovo_articolo.h"
#include "platform/http_client.h"
#include "support/fake_http_server.h"
#include "tools_test_support.h"

namespace {
// Runs a request on another thread while the UI thread keeps handling events.
template <class Fn>
platform::HttpResponse Pumped(Fn fn) {
  auto done = std::async(std::launch::async, fn);
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QCoreApplication::processEvents();
  return done.get();
}
}  // namespace

class PhoneCaptureTest : public ToolsTest {
 protected:
  PhoneCaptureTest() {
    window.ListenHost = "127.0.0.1";
    window.ListenPort = 0;
  }
  ~PhoneCaptureTest() override {
    window.BtDisattivaClick();
    for (TForm_NuovoArticolo* e : std::vector<TForm_NuovoArticolo*>(OpenEditors)) delete e;
    OpenEditors.clear();
  }
  std::string Url() const { return window.Address; }
  static platform::HttpResponse Post(const std::string& url, const platform::MultipartForm& form) {
    return Pumped([&] {
      platform::HttpClient http;
      return http.PostMultipart(url, form);
    });
  }
  static platform::HttpResponse Get(const std::string& url) {
    return Pumped([&] {
      platform::HttpClient http;
      return http.Get(url);
    });
  }
  TForm_CatturaImmagini window;
};

TEST_F(PhoneCaptureTest, ServesTheUploadPageOnlyForTheCode) {
  window.OpenForCollection(nullptr);
  window.BtAttivaClick();
  ASSERT_TRUE(window.Listening());
  const std::string base = "http://127.0.0.1:" + std::to_string(window.Server().Port());
  ASSERT_EQ(Url().rfind(base + "/", 0), 0u);
  ASSERT_EQ(Url().size(), base.size() + 11);
  EXPECT_EQ(window.LabelUrl->text().toStdString(), Url());

  platform::HttpResponse page = Get(Url());
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Carica Foto</title>"), std::string::npos);
  EXPECT_NE(page.body.find("action=\"" + Url() + "\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"files[]\""), std::string::npos);
  EXPECT_EQ(page.body.find("imageok\"><img"), std::string::npos);
  for (const std::string& wrong : {base + "/", base + "/favicon.ico", base + "/1234567890"})
    EXPECT_EQ(Get(wrong).status, 401) << wrong;

  // The QR code reads back as the address.
  ASSERT_FALSE(window.QrCode.isNull());
  const QImage gray = window.QrCode.scaled(window.QrCode.size() * 4).convertToFormat(QImage::Format_Grayscale8);
  ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                        static_cast<int>(gray.bytesPerLine()));
  const std::string url = Url();
  EXPECT_EQ(ZXing::ReadBarcode(view).text(), std::wstring(url.begin(), url.end()));
}

TEST_F(PhoneCaptureTest, UploadIntoEditorFillsOnlyTheFreeSlot) {
  TForm_NuovoArticolo* editor = OpenNewAdEditor();
  for (int n = 0; n < 29; ++n) editor->Foto[n]->Tag = 1;
  window.OpenForEditor(editor, "4242");
  window.BtAttivaClick();
  platform::MultipartForm form;
  form.AddBytes("files[]", "a.jpg", Jpeg(640, 480, Qt::green), "image/jpeg");
  form.AddBytes("files[]", "", "", "application/octet-stream");
  form.AddBytes("files[]", "../../etc/passwd", "not a picture", "image/jpeg");
  form.AddBytes("files[]", "b.jpg", Jpeg(320, 240), "image/jpeg");
  form.AddBytes("files[]", "c.jpg", Jpeg(320, 240), "image/jpeg");
  platform::HttpResponse answer = Post(Url(), form);
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("id=\"imageok\""), std::string::npos);
  ResultTable rows = Database->Query("SELECT indice, data FROM dbfoto.table_foto WHERE idannuncio = '4242'");
  ASSERT_EQ(rows.RowCount(), 1);
  EXPECT_EQ(rows.Field(0, "indice"), "30");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_fotosmall2 WHERE idannuncio = '4242' AND indice = 30"), 1);
  QImage stored;
  ASSERT_TRUE(DecodeJpegImage(Base64Decode(rows.Field(0, "data")), stored));
  EXPECT_EQ(stored.size(), QSize(640, 480));
  EXPECT_EQ(editor->Foto[29]->Tag, 1);
  EXPECT_EQ(window.LabelStatus->text().toStdString(), "Operazione completata! Scaricate 1 immagini");
}

TEST_F(PhoneCaptureTest, UploadIntoCollectionUsesUpperCaseAlbum) {
  window.OpenForCollection(nullptr);
  window.GruppoAlbum->setEditText("vacanze");
  EXPECT_EQ(window.GruppoAlbum->currentText().toStdString(), "VACANZE");
  window.BtAttivaClick();
  platform::MultipartForm form;
  form.AddBytes("files[]", "a.jpg", Jpeg(100, 80), "image/jpeg");
  form.AddBytes("files[]", "b.jpg", Jpeg(100, 80), "image/jpeg");
  EXPECT_EQ(Post(Url(), form).status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta WHERE album = 'VACANZE' AND dataimagesmall <> ''"), 2);
  EXPECT_EQ(window.GruppoAlbum->findText("VACANZE"), 0);
  EXPECT_TRUE(window.GruppoAlbum->isEnabled());

  // A post without the code stores nothing.
  const std::string base = "http://127.0.0.1:" + std::to_string(window.Server().Port());
  EXPECT_EQ(Post(base + "/", form).status, 401);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta"), 2);

  window.BtDisattivaClick();
  EXPECT_FALSE(window.Listening());
  EXPECT_EQ(window.windowTitle().toStdString(), "disconnesso");
  EXPECT_EQ(Get(Url()).status, 0);
}

TEST_F(PhoneCaptureTest, FixedCodeUnlessRemoteMode) {
  window.BtAttivaClick();
  const std::string first = window.Code;
  window.BtDisattivaClick();
  window.BtAttivaClick();
  EXPECT_EQ(window.Code, first);
  EXPECT_NE(window.Code, window.RandomCode);
  window.BtDisattivaClick();
  FakeHttpServer relay;
  relay.server().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  relay.Start();
  setenv("BRIVOLAMPEX_VENDOR_URL", relay.base_url().c_str(), 1);
  window.ModalitaRemota->setChecked(true);
  RelayPollIntervalMs = 10;
  window.BtAttivaClick();
  EXPECT_EQ(window.Code, window.RandomCode);
  EXPECT_NE(window.Address.find("/imageuploader/" + window.RandomCode), std::string::npos);
  window.BtDisattivaClick();
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  RelayPollIntervalMs = 1000;
}

// The fixed code is a setting of the options dialog, with its default when unset or unfit.
TEST_F(PhoneCaptureTest, FixedCodeComesFromTheSettings) {
  EXPECT_EQ(SettingDefault("Generale", "codicefoto"), "4718253690");
  window.BtAttivaClick();
  EXPECT_EQ(window.Code, "4718253690");
  window.BtDisattivaClick();
  {
    TForm_Opzioni options;
    struct Case {
      const char* typed;
      const char* used;
    } cases[] = {{"8AB7700123", "8AB7700123"}, {"", "4718253690"}, {"../x y", "4718253690"}};
    for (const Case& c : cases) {
      options.FotoCodice->setText(c.typed);
      window.BtAttivaClick();
      EXPECT_EQ(window.Code, c.used) << c.typed;
      EXPECT_EQ(Get(Url()).status, 200) << c.typed;
      window.BtDisattivaClick();
    }
  }
  EXPECT_EQ(Form_Opzioni, nullptr);
}

TEST_F(PhoneCaptureTest, RelayPollerStoresListedPictures) {
  FakeHttpServer relay;
  const std::string jpeg = Jpeg(200, 100, Qt::blue);
  std::atomic<int> lists{0};
  relay.server().Get("/imageuploader/download.php", [&](const httplib::Request& req, httplib::Response& res) {
    EXPECT_EQ(req.get_param_value("id"), "5551234567");
    res.set_content(lists++ == 0 ? relay.base_url() + "/p/1.jpg\r\nfile:///etc/hosts\r\n" + relay.base_url() +
                                       "/p/bad.jpg\r\n"
                                 : "",
                    "text/plain");
  });
  relay.server().Get("/p/1.jpg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg, "image/jpeg");
  });
  relay.server().Get("/p/bad.jpg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("garbage", "image/jpeg");
  });
  relay.Start();
  setenv("BRIVOLAMPEX_VENDOR_URL", relay.base_url().c_str(), 1);
  RelayPollIntervalMs = 5;
  auto events = std::make_shared<CaptureEvents>();
  int completed = 0;
  events->completed = [&](const CaptureTarget&) { ++completed; };
  CaptureTarget target;
  auto poller = std::make_shared<TDownloader>("5551234567", target, events);
  poller->Start();
  QElapsedTimer waited;
  waited.start();
  while (poller->Rounds() < 3 && waited.elapsed() < 5000) QCoreApplication::processEvents();
  poller->Terminate();
  EXPECT_TRUE(poller->WaitFor(5000));
  EXPECT_GE(poller->Rounds(), 3);
  unsetenv("BRIVOLAMPEX_VENDOR_URL");
  RelayPollIntervalMs = 1000;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM table_raccolta WHERE album = ''"), 1);
  EXPECT_EQ(completed, 1);
}
