/*
 * Checks the two ways a log window comes up: ShowLogText opens a separate window for each text,
 * while ShowFormLog keeps its window in Form_Log. Closing takes effect through the event loop, so
 * each test pumps it before looking at what remains.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>

#include "core/log.h"
#include "publishing/form_log.h"
#include "support/connector_kit.h"

namespace {

TEST(FormLogTest, AnyNumberOfWindowsEachFreedWhenClosed) {
  QPointer<TForm_Log> first = ShowLogText("Errore : riga uno\r\nriga due");
  QPointer<TForm_Log> second = ShowLogText("altro");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.data(), second.data());
  EXPECT_EQ(first->windowTitle().toStdString(), "Log - Brivolampex");
  EXPECT_EQ(first->Memolog->objectName(), "Memolog");
  EXPECT_TRUE(first->Memolog->isReadOnly());
  EXPECT_EQ(first->Memolog->lineWrapMode(), QPlainTextEdit::NoWrap);
  // The editor returns its text with plain \n between lines, so the \r\n given above does not come
  // back.
  EXPECT_EQ(first->Memolog->toPlainText().toStdString(), "Errore : riga uno\nriga due");
  // With no parent, no other widget frees the window: its own close has to.
  EXPECT_EQ(first->parent(), nullptr);
  first->close();
  PumpPending();
  EXPECT_TRUE(first.isNull());
  EXPECT_FALSE(second.isNull());
  second->close();
  PumpPending();
  EXPECT_TRUE(second.isNull());
}

TEST(FormLogTest, MostraLogShowsTheProgramsLogAndComesBackAfterClosing) {
  TempDataFolder folder;
  ClearLog();
  AddLog("Pubblicazione avviata");
  TForm_Log* log = ShowFormLog();
  EXPECT_EQ(log, Form_Log);
  EXPECT_TRUE(log->isVisible());
  EXPECT_NE(log->Memolog->toPlainText().toStdString().find("Pubblicazione avviata"), std::string::npos);
  log->close();
  PumpPending();
  // A pointer left over here would make the next ShowFormLog work on a closed window.
  EXPECT_EQ(Form_Log, nullptr);
  AddLog("Seconda riga");
  TForm_Log* again = ShowFormLog();
  EXPECT_NE(again->Memolog->toPlainText().toStdString().find("Seconda riga"), std::string::npos);
  again->close();
  PumpPending();
  ClearLog();
}

}  // namespace
