// CB_Dialog: progress and cancel reporting from long-running library calls.
//
// A program builds the object around a callback of its own and passes a
// pointer (possibly null) into the library call; each sender below is one
// call of the callback with its message code.  Only the answer to code 7
// (IsCancelled) is used: 1 means stop.  The class is defined whole here, so
// every library and program carries its own copy; no library exports it.
// An object built with a null callback reports nothing and is never
// cancelled.
#pragma once

typedef int (*CB_Callback)(unsigned int code, int value, char* text);

class CB_Dialog {
 public:
  enum Code : unsigned int {
    kStep = 0,
    kInt1 = 1,
    kSetRange = 2,
    kInt3 = 3,
    kSetText = 4,
    kText5 = 5,
    kText6 = 6,
    kIsCancelled = 7,
    kInt8 = 8,
    kInt9 = 9,
    kInt10 = 10,
    kInt11 = 11,
  };

  explicit CB_Dialog(CB_Callback fn) {
    if (fn) callback = fn;
  }
  virtual ~CB_Dialog() {}

  void Step() { Send(kStep, 0, nullptr); }
  void SendInt1(int v) { Send(kInt1, v, nullptr); }
  void SetRange(int steps) { Send(kSetRange, steps, nullptr); }
  void SendInt3(int v) { Send(kInt3, v, nullptr); }
  void SetText(char* text) { Send(kSetText, 0, text); }
  void SendText5(char* text) { Send(kText5, 0, text); }
  void SendText6(char* text) { Send(kText6, 0, text); }
  bool IsCancelled() { return Send(kIsCancelled, 0, nullptr) == 1; }
  void SendInt8(int v) { Send(kInt8, v, nullptr); }
  void SendInt9(int v) { Send(kInt9, v, nullptr); }
  void SendInt10(int v) { Send(kInt10, v, nullptr); }
  void SendInt11(int v) { Send(kInt11, v, nullptr); }

  CB_Callback callback = nullptr;

 private:
  int Send(unsigned int code, int value, char* text) {
    return callback ? callback(code, value, text) : 0;
  }
};
