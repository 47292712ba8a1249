// The main window's portal images and group filter.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "mainwindow/portal_images.h"

TEST(PortalImages, PortalImagesAndGroupFilterOfTheMainWindow) {
  QWidget window;
  const char* names[] = {"Portale_Subito",      "Portale_Marketplace",           "Portale_aaannunci",
                         "Portale_Multipubblicatore", "Portale_Instagram",     "Portale_Tessivarno",
                         "Portale_Autoscout24", "Portale_MultigestionaleMotori", "Portale_Idealista",
                         "Portale_SitoWeb",     "Portale_Ebay"};
  std::map<std::string, QLabel*> images;
  for (const char* name : names) {
    auto* label = new QLabel(&window);
    label->setObjectName(name);
    QPixmap pixmap(4, 4);
    // Each label gets its own shade of red, from 0 for the first to 200 for the eleventh, so a
    // logo taken from the wrong label would not compare equal.
    pixmap.fill(QColor(static_cast<int>(images.size()) * 20, 0, 0));
    label->setPixmap(pixmap);
    images[name] = label;
  }
  // A child widget counts as visible only while its window is shown, so without this the
  // visibility checks would fail.
  window.show();

  ShowPortalPanel(&window, "aaannunci");
  // Exactly one image may be visible, so the ten others are checked as hidden too.
  for (const auto& [name, label] : images) EXPECT_EQ(label->isVisible(), name == "Portale_aaannunci") << name;
  ShowPortalPanel(&window, "ebay");
  EXPECT_TRUE(images["Portale_Ebay"]->isVisible());
  EXPECT_FALSE(images["Portale_aaannunci"]->isVisible());

  EXPECT_EQ(GetPortalLogo(&window, "idealista").toImage(), images["Portale_Idealista"]->pixmap().toImage());
  // This portal has an image label, yet no logo is returned for it; an unknown tag gives the same
  // null pixmap.
  EXPECT_TRUE(GetPortalLogo(&window, "aaannunci").isNull());
  EXPECT_TRUE(GetPortalLogo(&window, "sconosciuto").isNull());

  auto* filter = new QComboBox(&window);
  filter->setObjectName("Filtra_Gruppo");
  filter->addItems({"Tutti", "Subito", "Marketplace"});
  auto* button = new QPushButton(&window);
  button->setObjectName("BtFiltra");
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });

  // With the last argument false, the filter button is not pressed and the result is false.
  EXPECT_FALSE(ApplyPortalGroupFilter(&window, "MARKETPLACE", false));
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(ApplyPortalGroupFilter(&window, "MARKETPLACE", true));
  // The group is matched without regard to case: MARKETPLACE finds Marketplace at index 2, and the
  // button is clicked once.
  EXPECT_EQ(filter->currentIndex(), 2);
  EXPECT_EQ(clicks, 1);
  // A group missing from the list returns false and puts the filter back on the first entry,
  // without another click.
  EXPECT_FALSE(ApplyPortalGroupFilter(&window, "EBAY", true));
  EXPECT_EQ(filter->currentIndex(), 0);
  EXPECT_EQ(clicks, 1);
}
