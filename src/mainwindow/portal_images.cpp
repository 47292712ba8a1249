/*
 * Links portal tags to the names of image widgets in the main window, to hand out a portal's logo
 * and to switch which portal image is visible. Widgets are looked up by name at each call and a
 * missing one is skipped. The group filter does not use this table: it compares its tag with the
 * texts of a combo box.
 */
#include "mainwindow/portal_images.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

#include <array>

namespace {

struct PortalImage {
  const char* tag;
  const char* name;
};

constexpr std::array<PortalImage, 11> kPortalImages = {{
    {"subito", "Portale_Subito"},
    {"marketplace", "Portale_Marketplace"},
    {"aaannunci", "Portale_aaannunci"},
    {"multipubblicatore", "Portale_Multipubblicatore"},
    {"instagram", "Portale_Instagram"},
    {"tessivarno", "Portale_Tessivarno"},
    {"autoscout24", "Portale_Autoscout24"},
    {"multigestionalemotori", "Portale_MultigestionaleMotori"},
    {"idealista", "Portale_Idealista"},
    {"sitoweb", "Portale_SitoWeb"},
    {"ebay", "Portale_Ebay"},
}};

const char* PortalImageName(const std::string& tag) {
  for (const auto& image : kPortalImages)
    if (tag == image.tag) return image.name;
  return nullptr;
}

}  // namespace

QPixmap GetPortalLogo(const QWidget* main_window, const std::string& tag) {
  // This tag has a row in the table, so ShowPortalPanel can show its image, but no logo is handed
  // out for it.
  if (!main_window || tag == "aaannunci") return {};
  const char* name = PortalImageName(tag);
  if (!name) return {};
  auto* image = main_window->findChild<QLabel*>(name);
  return image ? image->pixmap() : QPixmap();
}

void ShowPortalPanel(QWidget* main_window, const std::string& tag) {
  if (!main_window) return;
  // Hiding comes first, so an unknown tag leaves no portal image visible.
  for (const auto& image : kPortalImages)
    if (auto* widget = main_window->findChild<QWidget*>(image.name)) widget->hide();
  if (const char* name = PortalImageName(tag))
    if (auto* widget = main_window->findChild<QWidget*>(name)) widget->show();
}

bool ApplyPortalGroupFilter(QWidget* main_window, const std::string& tag_upper, bool gruppo_portale) {
  if (!gruppo_portale || !main_window) return false;
  auto* filter = main_window->findChild<QComboBox*>("Filtra_Gruppo");
  auto* button = main_window->findChild<QAbstractButton*>("BtFiltra");
  if (!filter || !button) return false;
  QString tag = QString::fromStdString(tag_upper);
  for (int i = 0; i < filter->count(); ++i) {
    // Just the item text is upper-cased, so the caller must pass the tag in upper case: "Subito"
    // would never match.
    if (filter->itemText(i).toUpper() == tag) {
      filter->setCurrentIndex(i);
      // The click comes after the selection, so its handlers see the new item.
      button->click();
      return true;
    }
  }
  if (filter->count() > 0) filter->setCurrentIndex(0);
  return false;
}
