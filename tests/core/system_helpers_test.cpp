/*
 * Tests helpers for files, folders, browser lookup, shell requests, settings and event waits. The
 * shell tests look at requests instead of a desktop: a fixture installs a recorder that stores
 * each request in a shared vector and returns an answer the test can choose. File and settings
 * tests work in temporary folders. Tests that change an environment variable or the wait scale put
 * it back, because a later test in the same process would otherwise see the change.
 */
#include "core/system_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <vector>

#include "platform/shell.h"
#include "support/temp_data_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<platform::ShellRequest> requests;
bool desktop_answer = true;

// Program starts succeed whatever desktop_answer says, so a test can have the desktop refuse a URL
// while the browser started in its place still works.
bool Record(const platform::ShellRequest& request) {
  requests.push_back(request);
  return request.start_program ? true : desktop_answer;
}

// The two globals outlive a test, so SetUp resets them before it installs Record, and no test sees
// the requests or the refusal of the one before.
class ShellRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    requests.clear();
    desktop_answer = true;
    platform::SetShellRecorder(&Record);
  }
  void TearDown() override { platform::SetShellRecorder(nullptr); }
};

TEST(SystemHelpersFiles, ReadWriteAndSize) {
  TempDataFolder folder;
  const fs::path file = folder.path() / "photo.jpg";
  // The explicit length keeps the zero byte and what follows it: four binary bytes and the five of
  // " dati" make 9. Without it the string would end after two bytes.
  const std::string bytes("\xFF\xD8\x00\x10 dati", 9);
  // A missing file has size -1 and an empty one 0, so callers can tell them apart by size.
  EXPECT_EQ(GetFileSize64(file), -1);
  EXPECT_EQ(ReadFileToString(file), "");
  ASSERT_TRUE(WriteStringToFile(file, bytes));
  EXPECT_EQ(ReadFileToString(file), bytes);
  EXPECT_EQ(GetFileSize64(file), 9);
  ASSERT_TRUE(WriteStringToFile(file, ""));
  EXPECT_EQ(GetFileSize64(file), 0);
  // A path that cannot be written reports the failure.
  EXPECT_FALSE(WriteStringToFile(folder.path() / "missing" / "x.txt", "x"));
  EXPECT_FALSE(WriteStringToFile(folder.path(), "x"));
  EXPECT_EQ(ReadFileToString(folder.path()), "");
}

TEST(SystemHelpersFiles, TimeStampOfFileOrPattern) {
  TempDataFolder folder;
  EXPECT_EQ(GetFileTimeStamp(folder.path() / "Archive.opt"), 0);
  EXPECT_EQ(GetFileTimeStamp(folder.path() / "*.opt"), 0);
  const fs::path a = folder.Write("Archive.opt", "a");
  const fs::path b = folder.Write("Reference.db", "b");
  // Two days back puts the stamps clearly in order, even where the file system stores times
  // coarsely.
  fs::last_write_time(a, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const auto stamp_a = GetFileTimeStamp(a);
  const auto stamp_b = GetFileTimeStamp(b);
  EXPECT_GT(stamp_a, 0);
  EXPECT_LT(stamp_a, stamp_b);
  EXPECT_EQ(GetFileTimeStamp(folder.path() / "*.opt"), stamp_a);
  EXPECT_EQ(GetFileTimeStamp(folder.path() / "Ref?rence.*"), stamp_b);
}

TEST(SystemHelpersFolders, LocalAppDataHasNoTrailingSeparator) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  const std::string long_path = "/tmp/" + std::string(150, 'x') + "/";
  setenv("XDG_DATA_HOME", long_path.c_str(), 1);
  EXPECT_EQ(GetLocalAppDataFolder().string(), long_path.substr(0, long_path.size() - 1));
  if (old != nullptr)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST(SystemHelpersBrowser, ExtractBrowserPath) {
  EXPECT_EQ(ExtractBrowserPath(R"("C:\Program Files\Google\Chrome\Application\chrome.exe" -- "%1")"),
            R"(C:\Program Files\Google\Chrome\Application\chrome.exe)");
  EXPECT_EQ(ExtractBrowserPath(R"(C:\IE\IEXPLORE.EXE -nohome)"), R"(C:\IE\IEXPLORE.EXE)");
  EXPECT_EQ(ExtractBrowserPath("/usr/bin/firefox %u"), "/usr/bin/firefox");
  EXPECT_EQ(ExtractBrowserPath(R"("/opt/my browser/run" %u)"), "/opt/my browser/run");
  EXPECT_EQ(ExtractBrowserPath(""), "");
}

TEST_F(ShellRecording, HttpsAndFilesGoToTheDesktop) {
  EXPECT_TRUE(OpenUrl("https://www.example.it/a?b=c"));
  // ASSERT ends the test here if nothing was recorded, so requests[0] is not read from an empty
  // vector.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].start_program);
  EXPECT_EQ(requests[0].target, "https://www.example.it/a?b=c");

  TempDataFolder folder;
  const std::string log = folder.Write("log.txt", "x");
  EXPECT_TRUE(OpenUrl(log));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, log);
  EXPECT_FALSE(requests[1].start_program);
}

TEST_F(ShellRecording, RefusedHttpFallsBackToTheBrowserProgram) {
  desktop_answer = false;
  const char* old = std::getenv("BROWSER");
  const std::string saved = old != nullptr ? old : "";
  // The first entry names no program, so the search moves on to sh. The %s is not passed on: the
  // URL is the only argument expected below.
  setenv("BROWSER", "nobrowser-here:sh %s", 1);  // the first program found wins
  const std::string browser = GetDefaultBrowserPath();
  EXPECT_TRUE(OpenUrl("HTTP://www.example.it/"));
  // Restored before the assertions, since a failing ASSERT returns at once and would leave BROWSER
  // changed.
  if (old != nullptr)
    setenv("BROWSER", saved.c_str(), 1);
  else
    unsetenv("BROWSER");
  EXPECT_EQ(fs::path(browser).filename(), "sh");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].start_program);
  EXPECT_TRUE(requests[1].start_program);
  EXPECT_EQ(requests[1].target, browser);
  EXPECT_EQ(requests[1].arguments, (std::vector<std::string>{"HTTP://www.example.it/"}));
}

TEST_F(ShellRecording, ProgramsGetTheirArgumentsAsAList) {
  TempDataFolder folder;
  const std::string program = folder.Write("assist.sh", "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_TRUE(OpenUrl(program, R"(--id 42 "due parole" ;rm -rf x)"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].start_program);
  EXPECT_EQ(requests[0].target, program);
  // Quotes group words and are dropped, while ";rm" stays an ordinary argument because no shell
  // reads the line.
  EXPECT_EQ(requests[0].arguments, (std::vector<std::string>{"--id", "42", "due parole", ";rm", "-rf", "x"}));
  EXPECT_EQ(requests[0].working_folder, folder.path().string());
}

TEST(SystemHelpersSettings, ReadDatabaseFolder) {
  TempDataFolder folder;
  // ReadDatabaseFolder takes no path, so the test relies on the temporary folder being where it
  // looks.
  EXPECT_EQ(ReadDatabaseFolder(), "");
  folder.Write("Brivolampex.INI", "[GENERALE]\r\nPercorsoDatabase=/mnt/rete/Brivolampex\r\n");
  EXPECT_EQ(ReadDatabaseFolder(), "/mnt/rete/Brivolampex");
}

TEST(SystemHelpersMisc, UserAgentAndLocalAddress) {
  EXPECT_EQ(GetUserAgent(),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/148.0.0.0 Safari/537.36");
  const std::string ip = GetLocalIpAddress();
  if (!ip.empty()) {
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ip;
    // rfind with position 0 can match only at the start, so this refuses loopback addresses.
    EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
  }
}

TEST(SystemHelpersMisc, WaitHandlesPendingEvents) {
  bool ran = false;
  QTimer::singleShot(0, [&ran] { ran = true; });
  WaitWithMessages(0);
  EXPECT_TRUE(ran);
  // Tests shrink waits: a long wait then makes one turn only.
  SetWaitScale(0);
  bool later = false;
  QTimer::singleShot(0, [&later] { later = true; });
  WaitWithMessages(60000);
  EXPECT_TRUE(later);
  SetWaitScale(1);
}

}  // namespace
