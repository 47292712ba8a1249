// The single-instance socket between two starts.
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ui_thread.h"

namespace {

// The process id keeps runs going on at the same time off each other's sockets, and the suffix
// separates the tests within one run.
std::string TestName(const char* what) {
  return platform::SingleInstanceName(std::string("BrivolampexTest") + what + std::to_string(getpid()));
}

// Gives up silently after five seconds; the expectation after each call is what reports a message
// that never came.
void PumpUntil(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < give_up) platform::SleepPumping(5);
}

}  // namespace

TEST(SingleInstance, ClassNameIs43LettersAndDigits) {
  const std::string name = platform::kMainWindowClassName;
  EXPECT_EQ(name.size(), 43u);
  // The cast matters because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

TEST(SingleInstance, SecondStartSendsOpenToTheFirst) {
  const std::string name = TestName("Open");
  EXPECT_FALSE(platform::NotifyRunningInstance(name, "Open", 200));  // nobody runs yet
  platform::SingleInstanceServer first;
  std::vector<std::string> received;
  // Set before Listen, so no message can arrive while there is no handler.
  first.OnMessage = [&](const std::string& text) { received.push_back(text); };
  ASSERT_TRUE(first.Listen(name));
  EXPECT_TRUE(platform::NotifyRunningInstance(name, "Open"));
  PumpUntil([&] { return !received.empty(); });
  // Comparing the whole list also fails if the message was delivered twice by then.
  EXPECT_EQ(received, std::vector<std::string>{"Open"});
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsTakenOver) {
  const std::string name = TestName("Stale");
  // A bound socket file nobody accepts on, as a crashed instance leaves it.
  QLocalServer probe;
  ASSERT_TRUE(probe.listen(QString::fromStdString(name)));
  // Qt turns the short name into a full path; the probe is opened only to learn it.
  const std::string file = probe.fullServerName().toStdString();
  // Closing removes the probe's socket file. Were it still there, the bind below would fail with
  // the address in use.
  probe.close();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the copy stops one byte short, so the path always ends in a
  // null.
  std::strncpy(address.sun_path, file.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);  // the file stays, nobody listens

  // The file exists but refuses connections, which has to count as nobody running.
  EXPECT_FALSE(platform::NotifyRunningInstance(name, "Open", 200));
  platform::SingleInstanceServer first;
  std::string received;
  first.OnMessage = [&](const std::string& text) { received = text; };
  // The leftover file occupies the very path the server needs, so listening succeeds only if it is
  // cleared away first.
  ASSERT_TRUE(first.Listen(name));
  EXPECT_TRUE(platform::NotifyRunningInstance(name, "Open"));
  PumpUntil([&] { return !received.empty(); });
  EXPECT_EQ(received, "Open");
}

TEST(SingleInstance, BringToFrontRestoresAMinimisedWindow) {
  QWidget window;
  window.showMinimized();
  // The window starts out minimised, so raising it alone would not be enough; the minimised state
  // must go too.
  platform::BringToFront(&window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
}
