// A program started by a test (a web server, a test server) and ended with
// the test: started with fork and exec, its standard output optionally read
// line by line, stopped with SIGTERM (SIGKILL when it lingers) by its
// process id when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mapgrid::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path) with `argv`; its standard error goes to the
  // test's, its standard output too unless `readOutput`, in which case
  // ReadLine reads it.  false when it cannot be started.
  bool Start(const std::vector<std::string>& argv, bool readOutput = false);
  // The next line of its output (without the line end), waiting at most
  // `timeoutMs`; false at its end or the time limit.
  bool ReadLine(std::string& line, int timeoutMs);
  // true while it runs (false also once it has been reaped).
  bool Running();
  // Ends it and waits for it; does nothing when it is not running.
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

// A port of 127.0.0.1 that was free a moment ago (bound and let go), for a
// server that takes its port from its configuration.
int FreeLoopbackPort();

// true once something accepts connections on 127.0.0.1:port.
bool AcceptsConnections(int port);

}  // namespace mapgrid::test
