#include "baseutil/cb_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
  unsigned code;
  int value;
  std::string text;
  bool hadText;
};
std::vector<Call> calls;
int answer = 0;

int Recorder(unsigned code, int value, char* text) {
  calls.push_back({code, value, text ? text : "", text != nullptr});
  return answer;
}

TEST(CB_Dialog, EachSenderCallsWithItsCode) {
  calls.clear();
  CB_Dialog dialog(Recorder);
  char status[] = "Level 1";
  dialog.Step();
  dialog.SendInt1(11);
  dialog.SetRange(42);
  dialog.SendInt3(33);
  dialog.SetText(status);
  dialog.SendText5(status);
  dialog.SendText6(status);
  dialog.IsCancelled();
  dialog.SendInt8(8);
  dialog.SendInt9(9);
  dialog.SendInt10(10);
  dialog.SendInt11(-11);
  const std::vector<Call> expected = {
      {0, 0, "", false},         {1, 11, "", false},        {2, 42, "", false},
      {3, 33, "", false},        {4, 0, "Level 1", true},   {5, 0, "Level 1", true},
      {6, 0, "Level 1", true},   {7, 0, "", false},         {8, 8, "", false},
      {9, 9, "", false},         {10, 10, "", false},       {11, -11, "", false},
  };
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].code, expected[i].code) << i;
    EXPECT_EQ(calls[i].value, expected[i].value) << i;
    EXPECT_EQ(calls[i].text, expected[i].text) << i;
    EXPECT_EQ(calls[i].hadText, expected[i].hadText) << i;
  }
}

TEST(CB_Dialog, OnlyAnAnswerOfOneCancels) {
  CB_Dialog dialog(Recorder);
  for (int a : {2, -1, 0, 100}) {
    answer = a;
    EXPECT_FALSE(dialog.IsCancelled()) << a;
  }
  answer = 1;
  EXPECT_TRUE(dialog.IsCancelled());
  dialog.Step();  // an answer to any other code has no effect
  answer = 0;
}

TEST(CB_Dialog, NullCallbackDoesNothing) {
  CB_Dialog dialog(nullptr);
  EXPECT_EQ(dialog.callback, nullptr);
  dialog.Step();
  dialog.SetRange(3);
  EXPECT_FALSE(dialog.IsCancelled());
}

}  // namespace
