// A real web server for tests: nginx (Debian's nginx-light,
// /usr/sbin/nginx) serving a directory on a free port of 127.0.0.1, with its
// own configuration, logs and temporary files in a fresh directory, run in
// the foreground as one process and stopped when the object goes.
//
// Its access log has one line per request, written when the request ends:
//   METHOD URI STATUS BODY_BYTES PROTOCOL "RANGE" "IF_RANGE" CONNECTION END SECONDS
// CONNECTION numbers the client's connection (the streams of one HTTP/2
// connection share it), END is when the request ended (seconds since the
// epoch, to the millisecond) and SECONDS how long it took.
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
  // With TLS: false offers HTTP/1.1 alone.
  bool http2 = true;
};

// A self-signed certificate for 127.0.0.1 and its key, made with the
// openssl program (kOpenssl) as dir/cert.pem and dir/key.pem: the
// certificate is its own authority, for a client's CA file.  false, with
// `error`, when the program fails.
constexpr const char* kOpenssl = "/usr/bin/openssl";
bool MakeLoopbackCertificate(const std::string& dir, std::string& certificate, std::string& key, std::string& error);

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
