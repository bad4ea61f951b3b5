// A real web server for tests: nginx (Debian's nginx-light,
// /usr/sbin/nginx) serving a directory on a free port of 127.0.0.1, with its
// own configuration, logs and temporary files in a fresh directory, run in
// the foreground as one process and stopped when the object goes.
//
// Its access log has one line per request:
//   METHOD URI STATUS BODY_BYTES PROTOCOL "RANGE" "IF_RANGE"
#pragma once

#include <string>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/test_files.h"

namespace mapgrid::test {

struct NginxOptions {
  // TLS with this certificate and key (PEM files); HTTP/2 is offered then.
  std::string certificate, key;
  // Lines added to the server block (locations, headers).
  std::string serverConfig;
};

class NginxServer {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nginx";
  // true when the program is there to run.
  static bool Available();

  NginxServer() = default;
  ~NginxServer() { Stop(); }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Serves `root`.  false, with `error` saying why (its error log), when it
  // does not start.
  bool Start(const std::string& root, const NginxOptions& options, std::string& error);
  void Stop() { process_.Stop(); }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/" (https with a certificate).
  std::string Url() const;
  // The access log's lines so far.
  std::vector<std::string> AccessLog() const;

 private:
  TempDir dir_;
  ChildProcess process_;
  int port_ = -1;
  bool tls_ = false;
};

}  // namespace mapgrid::test
