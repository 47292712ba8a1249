// The program's log: dated lines in memory and in log.txt; an oversized text is dropped.
#include "core/log.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <string>

#include "support/temp_data_folder.h"

TEST(Log, LinesAreDatedKeptAndWrittenAndAnOversizedTextIsDropped) {
  TempDataFolder folder;
  ClearLog();
  AddLog("prima riga");
  AddLog(std::string(9999, 'a'));
  AddLog(std::string(10000, 'b'));  // dropped without a trace
  AddLog("ultima riga");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  const QRegularExpression dated("^\\d\\d/\\d\\d/\\d{4} \\d\\d\\.\\d\\d\\.\\d\\d : ");
  for (const std::string& line : lines) EXPECT_TRUE(dated.match(QString::fromStdString(line)).hasMatch()) << line;
  EXPECT_EQ(lines[0].substr(22), "prima riga");
  EXPECT_EQ(lines[1].substr(22), std::string(9999, 'a'));
  EXPECT_EQ(lines[2].substr(22), "ultima riga");
  EXPECT_EQ(TempDataFolder::Read(folder.file("log.txt")), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
  ClearLog();
}
