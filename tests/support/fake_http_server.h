#pragma once
// A real HTTP server on 127.0.0.1 with an ephemeral port, standing in for a remote service.
#include <httplib.h>

#include <string>
#include <thread>

class FakeHttpServer {
 public:
  // Binds the loopback address (127.0.0.1 unless told) on a free port; add handlers on
  // server(), then Start().
  explicit FakeHttpServer(std::string host = "127.0.0.1");
  ~FakeHttpServer();  // stops the server

  httplib::Server& server() { return server_; }
  void Start();
  int port() const { return port_; }
  // "http://<host>:<port>"
  std::string base_url() const;

 private:
  std::string host_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};
