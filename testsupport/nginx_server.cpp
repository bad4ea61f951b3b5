#include "testsupport/nginx_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace mapgrid::test {

namespace {

std::string Config(const std::string& dir, const std::string& root, int port, const NginxOptions& options) {
  const bool tls = !options.certificate.empty();
  std::ostringstream c;
  c << "master_process off;\n"
    << "daemon off;\n"
    << "pid " << dir << "/nginx.pid;\n"
    << "error_log " << dir << "/error.log warn;\n"
    << "events { worker_connections 256; }\n"
    << "http {\n"
    << "  default_type application/octet-stream;\n"
    << "  log_format mapgrid '$request_method $uri $status $body_bytes_sent $server_protocol "
       "\"$http_range\" \"$http_if_range\" $connection $msec $request_time';\n"
    << "  access_log " << dir << "/access.log mapgrid;\n"
    << "  client_body_temp_path " << dir << "/body;\n"
    << "  proxy_temp_path " << dir << "/proxy;\n"
    << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
    << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
    << "  scgi_temp_path " << dir << "/scgi;\n"
    << "  keepalive_requests 100000;\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << (tls ? (options.http2 ? " ssl http2" : " ssl") : "") << ";\n";
  if (tls)
    c << "    ssl_certificate " << options.certificate << ";\n"
      << "    ssl_certificate_key " << options.key << ";\n";
  c << "    root " << root << ";\n"
    << options.serverConfig << "\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

}  // namespace

bool MakeLoopbackCertificate(const std::string& dir, std::string& certificate, std::string& key, std::string& error) {
  certificate = dir + "/cert.pem";
  key = dir + "/key.pem";
  const std::string log = dir + "/openssl.log";
  // The test's own directory: no quote in the paths.
  const std::string command = std::string(kOpenssl) +
                              " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + key +
                              "' -out '" + certificate +
                              "' -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >'" + log +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  if (status == 0) return true;
  error = "openssl failed (" + std::to_string(status) + "): " + ReadFile(log);
  return false;
}

bool NginxServer::Available() { return access(kProgram, X_OK) == 0; }

bool NginxServer::Start(const std::string& root, const NginxOptions& options, std::string& error) {
  tls_ = !options.certificate.empty();
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    const std::string config = dir_.File("nginx.conf");
    WriteFile(config, Config(dir_.path(), root, port_, options));
    WriteFile(dir_.File("error.log"), "");
    if (!process_.Start({kProgram, "-p", dir_.path(), "-e", dir_.File("error.log"), "-c", config})) {
      error = "cannot run " + std::string(kProgram);
      return false;
    }
    for (int wait = 0; wait < 1000 && process_.Running(); ++wait) {
      if (AcceptsConnections(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    process_.Stop();
    error = ReadFile(dir_.File("error.log"));
    if (error.find("Address already in use") == std::string::npos) break;  // another port may do
  }
  if (error.empty()) error = "nginx did not start";
  return false;
}

std::string NginxServer::Url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_.File("access.log")));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace mapgrid::test
