#include "baseutil/message_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/test_files.h"

using mapgrid::test::WholeLine;

namespace {

struct Recorded {
  std::string text, caption;
  unsigned style = 0;
  int answer = 0;
} recorded;

int RecordingHandler(const char* text, const char* caption, unsigned style) {
  recorded.text = text;
  recorded.caption = caption;
  recorded.style = style;
  return recorded.answer;
}

class MessageScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = MessageScreen_SetHandler(RecordingHandler); }
  void TearDown() override { MessageScreen_SetHandler(previous_); }
  MessageHandler previous_ = nullptr;
};

TEST_F(MessageScreenTest, ReturnsTheHandlersButton) {
  for (int answer : {int(eMessageOK), int(eMessageCancel), int(eMessageRetry), 0}) {
    recorded.answer = answer;
    EXPECT_EQ(MessageScreen("Data file missing", false, "Message", 53), answer);
    EXPECT_EQ(recorded.text, "Data file missing");
    EXPECT_EQ(recorded.caption, "Message");
    EXPECT_EQ(recorded.style, 53u);
  }
  recorded.answer = eMessageOK;
  EXPECT_EQ(MessageScreen(nullptr, false, nullptr, 48), eMessageOK);
  EXPECT_EQ(recorded.text, "");
  EXPECT_EQ(recorded.caption, MESSAGE_DEFAULT_CAPTION);
}

TEST_F(MessageScreenTest, SetHandlerReturnsThePreviousOne) {
  EXPECT_EQ(MessageScreen_SetHandler(nullptr), RecordingHandler);
  EXPECT_EQ(MessageScreen_SetHandler(RecordingHandler), nullptr);
}

TEST(MessageScreenDeath, EndFlagExitsWith255AfterTheBox) {
  EXPECT_EXIT(MessageScreen("Unable to locate grid directory", true, "Message", 48),
              ::testing::ExitedWithCode(255), WholeLine("Message: Unable to locate grid directory"));
}

TEST(MessageScreenDeath, ConsoleRetryCancelAnswersCancelWithoutTerminal) {
  EXPECT_EXIT(
      {
        std::freopen("/dev/null", "r", stdin);
        std::exit(MessageScreen("Insert the data disc", false, "Message", 53));
      },
      ::testing::ExitedWithCode(eMessageCancel), WholeLine("Message: Insert the data disc"));
}

TEST(MessageScreenDeath, ConsoleRetryCancelAsksOnATerminal) {
  auto answerOnTerminal = [](const char* typed) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::_Exit(100);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0 || ::write(master, typed, std::strlen(typed)) < 0) std::_Exit(101);
    ::dup2(slave, STDIN_FILENO);
    std::exit(MessageScreen("Insert the data disc", false, "Message", 53));
  };
  EXPECT_EXIT(answerOnTerminal("what\nr\n"), ::testing::ExitedWithCode(eMessageRetry), "Retry or Cancel");
  EXPECT_EXIT(answerOnTerminal("C\n"), ::testing::ExitedWithCode(eMessageCancel), "Retry or Cancel");
  // OK boxes ask nothing.
  EXPECT_EXIT(std::exit(MessageScreen("Done", false, "Message", 0x40)),
              ::testing::ExitedWithCode(eMessageOK), WholeLine("Message: Done"));
}

}  // namespace
